#include "news/newsworker.h"

#include "app/config/launcherconstants.h"
#include "app/config/transfertimeout.h"
#include "news/picturedecoder.h"

#include <QDebug>
#include <QDir>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QStandardPaths>
#include <QThread>

namespace {
// What Qt's network thread may read ahead of the news thread: without a limit it keeps reading
// while the news thread has yet to see that the picture is over its bound.
constexpr qint64 kReadBufferSize = 1024 * 1024;
} // namespace

NewsWorker::NewsWorker(QObject *parent)
    : QObject(parent) {}

NewsWorker::~NewsWorker() {
    if (m_manager)
        delete m_manager.data();
    if (m_cache)
        delete m_cache.data();
    if (m_reply)
        delete m_reply.data();
}

void NewsWorker::fetchImage(QUrl url) {
    // Only the web: a file: address would have the news thread open files of the machine (a
    // named pipe blocks it for good, a share on another host may never answer), and a data:
    // address is a picture the service could have served itself. Refused like an address Qt
    // cannot fetch.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        qDebug() << "error downloading article image from: " << url;
        qDebug() << "error:" << QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme());
        emit gotImage(new QPixmap);
        return;
    }

    ensureManager();

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(transferTimeoutMs());

    connect(m_manager, &QNetworkAccessManager::finished, this, &NewsWorker::imageDownloaded);
    m_overBound = false;
    m_received.clear();
    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &NewsWorker::checkReceived);
    connect(m_reply, &QNetworkReply::readyRead, this, &NewsWorker::readReceived);
}

void NewsWorker::ensureManager() {
    if (m_manager)
        return;
    m_cache = new QNetworkDiskCache;
    m_manager = new QNetworkAccessManager;
    m_cache->setCacheDirectory(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                   .filePath(QStringLiteral("news")));
    m_manager->setCache(m_cache);
}

void NewsWorker::checkReceived(qint64 received, qint64 total) {
    if (m_overBound || (received <= kMaxPictureBytes && total <= kMaxPictureBytes))
        return;
    // Aborting finishes the reply at once; imageDownloaded takes it like a picture that does
    // not decode.
    m_overBound = true;
    m_reply->abort();
}

void NewsWorker::readReceived() {
    if (m_overBound || !m_reply)
        return;
    if (m_received.size() + m_reply->bytesAvailable() > kMaxPictureBytes) {
        m_overBound = true;
        m_reply->abort();
        return;
    }
    m_received += m_reply->readAll();
}

void NewsWorker::imageDownloaded() {
    disconnect(m_manager, &QNetworkAccessManager::finished, this, &NewsWorker::imageDownloaded);

    auto *pixmap = new QPixmap;
    if (m_overBound) {
        // Over the bound: no picture, and nothing to report, as for bytes that do not decode.
    } else if (m_reply->error() != QNetworkReply::NoError) {
        qDebug() << "error downloading article image from: " << m_reply->url();
        qDebug() << "error:" << m_reply->errorString();
    } else {
        readReceived();
        if (!m_overBound)
            *pixmap = QPixmap::fromImage(decodeNewsPicture(m_received));
    }
    m_received.clear();

    m_reply->deleteLater();
    m_manager->deleteLater();

    if (QThread::currentThread()->isInterruptionRequested()) {
        // The window is closing and waits for this thread: nobody is left to take the picture,
        // and a queued one would be dropped with its pixmap.
        delete pixmap;
        return;
    }
    emit gotImage(pixmap);
}
