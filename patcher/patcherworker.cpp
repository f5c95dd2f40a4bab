#include "patcherworker.h"

#include "mirrors.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace {
// Caps what a reply holds in memory when the disk is slower than the network.
constexpr qint64 kReadBufferSize = 4 * 1024 * 1024;
constexpr qint64 kHashReadSize = 8192;
} // namespace

PatcherWorker::PatcherWorker(ManifestEntry entry, QObject *parent)
    : QObject(parent)
    , m_manager(nullptr)
    , m_entry(std::move(entry))
    , m_file(m_entry.path) {}

PatcherWorker::~PatcherWorker() {
    if (m_file.isOpen())
        m_file.close();
    if (m_manager)
        m_manager->deleteLater();
}

void PatcherWorker::run() {
    m_manager = new QNetworkAccessManager();
    const QUrl url(currentMirrorBaseUrl() + m_entry.remoteName(), QUrl::TolerantMode);
    qDebug() << "Patching" << m_entry.path << "...";
    emit fileProgress(0);

    QDir folder = QFileInfo(m_file).absoluteDir();
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        qDebug() << "Failed to make directories!";
        emit errorOccured(MakeDirFailed);
    }

    if (!needsUpdate()) {
        qDebug() << "File " << m_entry.path << " is up to date.";
        finished();
        return;
    }

    m_hash.reset();
    m_received = 0;
    m_writeFailed = false;
    // Unbuffered, so that a write the disk refuses shows at the chunk that caused it rather than
    // at a later flush.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qDebug() << "Failed to open file!";
        emit errorOccured(WriteOpenFailed);
        return;
    }

    m_reply = m_manager->get(QNetworkRequest(url));
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QNetworkReply::readyRead, this, &PatcherWorker::readChunk);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &PatcherWorker::downloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &PatcherWorker::finished);
}

bool PatcherWorker::needsUpdate() {
    if (!m_file.exists())
        return true;
    if (m_file.size() != m_entry.size)
        return true;
    if (m_entry.sha384.isEmpty())
        return false;
    if (!m_file.open(QIODevice::ReadOnly)) {
        qDebug() << "Failed to open file for reading!";
        emit errorOccured(ReadOpenFailed);
        return true;
    }
    char buffer[kHashReadSize];
    qint64 length;
    while ((length = m_file.read(buffer, kHashReadSize)) > 0)
        m_hash.addData(buffer, length);
    m_file.close();

    const QString digest = QString::fromLatin1(m_hash.result().toHex());
    if (digest == m_entry.sha384)
        return false;
    qDebug() << "hash mismatch:" << digest << "!=" << m_entry.sha384;
    return true;
}

void PatcherWorker::readChunk() {
    if (!m_reply || m_writeFailed)
        return;
    const QByteArray chunk = m_reply->readAll();
    m_hash.addData(chunk);
    const qint64 written = m_file.write(chunk);
    if (written > 0)
        m_received += written;
    if (written != chunk.size()) {
        // A full disk or a lost device: the file is not what the server sent, whatever its
        // digest says. abort() ends the reply at once, through finished().
        m_writeFailed = true;
        m_reply->abort();
    }
}

void PatcherWorker::downloadProgress(qulonglong bytes_received, qulonglong bytes_total) {
    qDebug() << "downloading" << m_entry.path;
    const auto receivedKb = static_cast<qint32>(static_cast<quint32>(bytes_received / 1000));
    const auto totalKb = static_cast<qint32>(static_cast<quint32>(bytes_total / 1000));
    const int percent = totalKb == 0 ? 0 : qRound(double(receivedKb) / double(totalKb) * 100.0);
    qDebug() << bytes_received << "::" << bytes_total << "::" << percent;
    emit fileProgress(percent);
}

void PatcherWorker::finished() {
    qDebug() << "Finished patching file";
    if (m_file.isOpen())
        m_file.close();

    if (m_writeFailed) {
        qDebug() << "Failed to write file!";
        if (m_reply)
            m_reply->deleteLater();
        m_reply = nullptr;
        emit errorOccured(WriteOpenFailed);
        return;
    }

    if (!m_entry.sha384.isEmpty()) {
        const QString digest = QString::fromLatin1(m_hash.result().toHex());
        if (digest != m_entry.sha384) {
            qDebug() << "Hash mismatch post download";
            qDebug() << digest << ":::" << m_entry.sha384;
            emit errorOccured(HashMismatch);
            return;
        }
    }

    emit fileProgress(100);

    if (m_reply) {
        const QNetworkReply::NetworkError error = m_reply->error();
        m_reply->deleteLater();
        m_reply = nullptr;
        if (error != QNetworkReply::NoError) {
            if (advanceMirror()) {
                m_manager->deleteLater();
                m_manager = nullptr;
                run();
                return;
            }
            qDebug() << "error occured when downloading!";
            emit errorOccured(DownloadFailed);
            return;
        }
        // Without a digest only the size tells a truncated body (or an unfollowed redirect)
        // from the real file.
        if (m_received != m_entry.size) {
            qDebug() << "Hash mismatch post download";
            qDebug() << m_received << ":::" << m_entry.size;
            emit errorOccured(HashMismatch);
            return;
        }
    }

    emit fileUpdated();
}
