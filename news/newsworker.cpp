#include "news/newsworker.h"

#include "app/config/launcherconstants.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QStandardPaths>

namespace {

// The picture in `bytes`, or an empty pixmap when it does not decode or declares more pixels
// than a card could ever use: the size is read from the header before anything is allocated.
QPixmap decodePicture(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() ||
        qint64(declared.width()) * declared.height() > NewsWorker::kMaxPicturePixels)
        return QPixmap();
    return QPixmap::fromImage(reader.read());
}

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
    ensureManager();

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);

    connect(m_manager, &QNetworkAccessManager::finished, this, &NewsWorker::imageDownloaded);
    m_overBound = false;
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &NewsWorker::checkReceived);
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

void NewsWorker::imageDownloaded() {
    disconnect(m_manager, &QNetworkAccessManager::finished, this, &NewsWorker::imageDownloaded);

    auto *pixmap = new QPixmap;
    if (m_overBound) {
        // Over the bound: no picture, and nothing to report, as for bytes that do not decode.
    } else if (m_reply->error() != QNetworkReply::NoError) {
        qDebug() << "error downloading article image from: " << m_reply->url();
        qDebug() << "error:" << m_reply->errorString();
    } else {
        *pixmap = decodePicture(m_reply->readAll());
    }

    m_reply->deleteLater();
    m_manager->deleteLater();

    emit gotImage(pixmap);
}
