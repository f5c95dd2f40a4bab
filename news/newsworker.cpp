#include "news/newsworker.h"

#include "app/config/boundedreply.h"
#include "app/config/launcherconstants.h"
#include "app/config/transferrequest.h"
#include "app/config/webaddress.h"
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

NewsWorker::NewsWorker(QObject *parent)
    : QObject(parent) {}

NewsWorker::~NewsWorker() {
    releaseManager();
}

void NewsWorker::fetchImage(QUrl url) {
    // Only the web: a file: address would have the news thread open files of the machine (a
    // named pipe blocks it for good, a share on another host may never answer), and a data:
    // address is a picture the service could have served itself. Refused like an address Qt
    // cannot fetch.
    if (!hasWebScheme(url)) {
        qDebug() << "error downloading article image from: " << url;
        qDebug() << "error:" << QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme());
        emit gotImage(new QPixmap);
        return;
    }

    ensureManager();

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    prepareTransfer(request);

    connect(m_manager, &QNetworkAccessManager::finished, this, &NewsWorker::imageDownloaded);
    m_reply = m_manager->get(request);
    new BoundedReply(m_reply, kMaxPictureBytes);
}

void NewsWorker::ensureManager() {
    if (m_manager)
        return;
    m_cache = new QNetworkDiskCache;
    m_manager = new QNetworkAccessManager;
    m_cache->setCacheDirectory(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                   .filePath(QStringLiteral("news")));
    m_manager->setCache(m_cache);
    // The manager, its cache and a reply still under way, with the reply's silence timer, belong
    // to this thread and go on it as it ends: the window deletes the worker only after the
    // thread has finished, and a timer cannot be stopped from another thread.
    connect(QThread::currentThread(), &QThread::finished, this, &NewsWorker::releaseManager,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
}

void NewsWorker::releaseManager() {
    if (m_manager)
        delete m_manager.data();
    if (m_cache)
        delete m_cache.data();
    if (m_reply)
        delete m_reply.data();
}

void NewsWorker::imageDownloaded() {
    disconnect(m_manager, &QNetworkAccessManager::finished, this, &NewsWorker::imageDownloaded);

    auto *pixmap = new QPixmap;
    BoundedReply *body = BoundedReply::of(m_reply);
    if (!body->failed()) {
        *pixmap = QPixmap::fromImage(decodeNewsPicture(body->takeBody()));
    } else if (!body->isOverBound()) {
        qDebug() << "error downloading article image from: " << m_reply->url();
        qDebug() << "error:" << m_reply->errorString();
    }
    // Over the bound: no picture, and nothing to report, as for bytes that do not decode.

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
