#include "app/config/boundedreply.h"

#include <QTimer>

#include <utility>

namespace {

// What Qt's network thread may read ahead of the reader: an endless body holds no more than the
// bound and this. As the update check's downloads, a mebibyte: at 64 KiB Qt's network thread
// waits on the reader so often that a 32 MiB body took eight times as long over loopback.
constexpr qint64 kReadBufferSize = 1024 * 1024;

} // namespace

BoundedReply::BoundedReply(QNetworkReply *reply, qint64 maxBytes, int deadlineMs)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
    , m_deadlineMs(deadlineMs) {
    reply->setReadBufferSize(kReadBufferSize);
    // A request with a body (the sign-in, the log upload) starts its transfer from a queued call,
    // and Qt's network thread hears of the limit only from a transfer under way: set before that,
    // it is lost, and the thread reads as fast as the server sends. Set once more when the call
    // has run, which was queued before this one.
    QMetaObject::invokeMethod(
        this, [reply] { reply->setReadBufferSize(kReadBufferSize); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::readyRead, this, &BoundedReply::readAvailable);
    // A reply that announces more than the bound is stopped before its body comes in.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64 total) {
        if (total > m_maxBytes)
            stop(Stop::OverBound);
    });
    if (deadlineMs > 0) {
        auto *deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this] {
            if (!m_reply->isFinished())
                stop(Stop::PastDeadline);
        });
        connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
        deadline->start(deadlineMs);
    }
}

BoundedReply *BoundedReply::of(const QNetworkReply *reply) {
    return reply->findChild<BoundedReply *>(QString(), Qt::FindDirectChildrenOnly);
}

bool BoundedReply::failed() {
    readAvailable();
    return error() != QNetworkReply::NoError;
}

QNetworkReply::NetworkError BoundedReply::error() const {
    return m_stopped == Stop::None ? m_reply->error() : QNetworkReply::OperationCanceledError;
}

QString BoundedReply::errorString() const {
    switch (m_stopped) {
    case Stop::OverBound:
        return QStringLiteral("The reply is larger than %1 bytes").arg(m_maxBytes);
    case Stop::PastDeadline:
        return QStringLiteral("The reply was not complete within %1 seconds")
            .arg(m_deadlineMs / 1000.0);
    case Stop::None:
        break;
    }
    return m_reply->errorString();
}

QByteArray BoundedReply::takeBody() {
    if (failed())
        return QByteArray();
    return std::move(m_body);
}

void BoundedReply::readAvailable() {
    // An aborted reply is closed, and its buffer went with it.
    if (m_stopped != Stop::None || !m_reply->isOpen())
        return;
    if (m_body.size() + m_reply->bytesAvailable() <= m_maxBytes) {
        m_body += m_reply->readAll();
        return;
    }
    stop(Stop::OverBound);
}

void BoundedReply::stop(Stop reason) {
    if (m_stopped != Stop::None)
        return;
    m_stopped = reason;
    m_body = QByteArray();
    // Finishes the reply here and now, through its finished() and the manager's; a reply that
    // has finished already stays as it is, and the owner learns the reason from failed().
    m_reply->abort();
}
