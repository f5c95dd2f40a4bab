#include "patcher/patcherworker.h"

#include "app/config/transferrequest.h"
#include "patcher/mirrors.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <memory>
#include <utility>

namespace {
// Caps what a reply holds in memory when the disk is slower than the network. Measured on a
// 1 GiB download: at 4 MiB the reply's pieces grow large enough for the C library to hand them
// back to the kernel and map them again, some 50,000 page faults and a second of system time
// per GiB; at 1 MiB the download runs fastest with peak memory under 30 MB, and smaller
// buffers cost more in signals per byte.
constexpr qint64 kReadBufferSize = 1024 * 1024;
// The piece of an existing file that the hash takes at a time.
constexpr qint64 kHashPieceSize = 8192;
// An existing file is read in blocks of up to this many bytes, fed to the hash piece by piece:
// the system calls of 8192-byte reads cost a tenth of the hashing rate.
constexpr qint64 kFileBlockSize = 256 * 1024;
// What readChunk takes from the reply at a time, into a buffer kept for the whole download:
// a piece this size is still in the processor's cache when it is written after hashing, which
// measured a fifth less system time than 256 KiB pieces.
constexpr int kChunkSize = 64 * 1024;

// The owner asks the thread to stop when the launcher closes; a hash of a large file looks for
// that between blocks rather than keeping the closed launcher alive until the file's end.
bool stopRequested() {
    return QThread::currentThread()->isInterruptionRequested();
}
} // namespace

PatcherWorker::PatcherWorker(ManifestEntry entry, QObject *parent)
    : QObject(parent)
    , m_manager(nullptr)
    , m_entry(std::move(entry))
    , m_file(m_entry.path) {}

PatcherWorker::~PatcherWorker() {
    if (m_file.isOpen())
        m_file.close();
    // Normally the manager went with the thread that ran this worker; it is left only when
    // run() was called on a thread that has not ended, which is then the current one.
    delete m_manager;
}

void PatcherWorker::run() {
    qDebug() << "Patching" << m_entry.path << "...";
    emit fileProgress(0);

    if (!needsUpdate()) {
        qDebug() << "File " << m_entry.path << " is up to date.";
        finished();
        return;
    }
    // Stopped part-way through a hash: the file may well be current, so it is left untouched.
    if (stopRequested())
        return;

    // Only a file that is missing can lack its folder.
    QDir folder = QFileInfo(m_file).absoluteDir();
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        qDebug() << "Failed to make directories!";
        emit errorOccured(MakeDirFailed);
    }

    m_hash.reset();
    m_received = 0;
    m_writeFailed = false;
    m_overBound = false;
    // Unbuffered, so that a write the disk refuses shows at the chunk that caused it rather than
    // at a later flush.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qDebug() << "Failed to open file!";
        emit errorOccured(WriteOpenFailed);
        return;
    }

    const QUrl url(currentMirrorBaseUrl() + m_entry.remoteName(), QUrl::TolerantMode);
    QNetworkRequest request(url);
    prepareTransfer(request);
    m_reply = manager()->get(request);
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QNetworkReply::readyRead, this, &PatcherWorker::readChunk);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &PatcherWorker::downloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &PatcherWorker::finished);
}

QNetworkAccessManager *PatcherWorker::manager() {
    // Made only for a download, which most files of a check do not need: creating a manager
    // costs about as much as the rest of checking a small file.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager();
        // The manager and its replies belong to this thread and are destroyed on it as it
        // ends, whatever ended it: a deleteLater() posted to a thread that has stopped is never
        // carried out.
        connect(QThread::currentThread(), &QThread::finished, this, &PatcherWorker::releaseManager,
                static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    }
    return m_manager;
}

void PatcherWorker::releaseManager() {
    delete m_manager;
    m_manager = nullptr;
}

bool PatcherWorker::needsUpdate() {
    if (m_entry.sha384.isEmpty()) {
        const QFileInfo info(m_file);
        // Only a file can be current: a folder of the same size is not the file.
        return !info.isFile() || info.size() != m_entry.size;
    }

    // Open first and ask the open file for its size: one path lookup and one stat (besides the
    // one Qt makes on opening), where looking the path up before opening costs another of each.
    // Unbuffered: the blocks go from the file straight into the buffer.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const QFileInfo info(m_file);
        if (!info.exists() || info.size() != m_entry.size)
            return true;
        qDebug() << "Failed to open file for reading!";
        emit errorOccured(ReadOpenFailed);
        return true;
    }
    if (m_file.size() != m_entry.size) {
        m_file.close();
        return true;
    }
    // Sized for the file, so that a small one costs no large allocation. Reading exactly the
    // size spares the read that would only find the end of the file.
    const qint64 blockSize = qBound(qint64(1), m_entry.size, kFileBlockSize);
    const std::unique_ptr<char[]> block(new char[static_cast<size_t>(blockSize)]);
    for (qint64 left = m_entry.size; left > 0;) {
        if (stopRequested()) {
            m_file.close();
            return true;
        }
        const qint64 length = m_file.read(block.get(), qMin(left, blockSize));
        if (length <= 0)
            break; // the file shrank meanwhile: its digest cannot match
        for (qint64 at = 0; at < length; at += kHashPieceSize)
            m_hash.addData(block.get() + at, qMin(kHashPieceSize, length - at));
        left -= length;
    }
    m_file.close();

    const QByteArray digest = m_hash.result().toHex();
    if (digestMatches(digest))
        return false;
    qDebug() << "hash mismatch:" << QString::fromLatin1(digest) << "!=" << m_entry.sha384;
    return true;
}

bool PatcherWorker::digestMatches(const QByteArray &digestHex) const {
    return QLatin1String(digestHex) == m_entry.sha384;
}

void PatcherWorker::readChunk() {
    if (!m_reply || m_writeFailed || m_overBound)
        return;
    if (m_chunk.size() != kChunkSize)
        m_chunk.resize(kChunkSize);
    char *const chunk = m_chunk.data();
    qint64 length;
    // Everything the reply holds, a buffer at a time.
    while ((length = m_reply->read(chunk, kChunkSize)) > 0) {
        if (length > m_entry.size - m_received) {
            // More than the manifest announced: not the file, however much more would come.
            // Nothing beyond the announced size is written.
            m_overBound = true;
            m_reply->abort();
            return;
        }
        m_hash.addData(chunk, length);
        const qint64 written = m_file.write(chunk, length);
        if (written > 0)
            m_received += written;
        if (written != length) {
            // A full disk or a lost device: the file is not what the server sent, whatever its
            // digest says. abort() ends the reply at once, through finished().
            m_writeFailed = true;
            m_reply->abort();
            return;
        }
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

    if (m_overBound) {
        qDebug() << "Hash mismatch post download";
        qDebug() << "more than" << m_entry.size << "bytes";
        if (m_reply)
            m_reply->deleteLater();
        m_reply = nullptr;
        emit errorOccured(HashMismatch);
        return;
    }

    if (!m_entry.sha384.isEmpty()) {
        const QByteArray digest = m_hash.result().toHex();
        if (!digestMatches(digest)) {
            qDebug() << "Hash mismatch post download";
            qDebug() << QString::fromLatin1(digest) << ":::" << m_entry.sha384;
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
