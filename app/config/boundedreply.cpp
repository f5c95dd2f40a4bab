#include "app/config/boundedreply.h"

#include <QNetworkReply>

#include <utility>

namespace {

// What Qt's network thread may read ahead of the reader: an endless body holds no more than the
// bound and this. As the update check's downloads, a mebibyte: at 64 KiB Qt's network thread
// waits on the reader so often that a 32 MiB body took eight times as long over loopback.
constexpr qint64 kReadBufferSize = 1024 * 1024;

} // namespace

BoundedReply::BoundedReply(QNetworkReply *reply, qint64 maxBytes)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes) {
    reply->setReadBufferSize(kReadBufferSize);
    connect(reply, &QNetworkReply::readyRead, this, &BoundedReply::readAvailable);
    // A reply that announces more than the bound is stopped before its body comes in.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64 total) {
        if (total > m_maxBytes)
            stop();
    });
}

BoundedReply *BoundedReply::of(const QNetworkReply *reply) {
    return reply->findChild<BoundedReply *>(QString(), Qt::FindDirectChildrenOnly);
}

QByteArray BoundedReply::takeBody() {
    readAvailable();
    return std::move(m_body);
}

void BoundedReply::readAvailable() {
    if (m_overBound)
        return;
    if (m_body.size() + m_reply->bytesAvailable() <= m_maxBytes) {
        m_body += m_reply->readAll();
        return;
    }
    stop();
}

void BoundedReply::stop() {
    if (m_overBound)
        return;
    m_overBound = true;
    m_body = QByteArray();
    // Finishes the reply here and now, through its finished() and the manager's; after the
    // reply has finished it changes nothing, and the owner sees isOverBound().
    m_reply->abort();
}
