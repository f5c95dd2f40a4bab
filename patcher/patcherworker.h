#pragma once

#include "patcher/manifestentry.h"
#include "patcher/sha384.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

// The codes of PatcherWorker::errorOccured; 0 is not used.
enum PatchError {
    MakeDirFailed = 1,
    ReadOpenFailed = 2,
    WriteOpenFailed = 3, // also: the file took only part of a chunk
    HashMismatch = 4,    // also: a download of the wrong size, or one stopped past it
    DownloadFailed = 5,
};

// Brings one file of the release up to date on the patcher thread: checks it by size and
// digest, and when needed streams it from the content server into place, hashing as it arrives.
class PatcherWorker : public QObject {
    Q_OBJECT
public:
    explicit PatcherWorker(ManifestEntry entry, QObject *parent = nullptr);
    ~PatcherWorker() override;

    bool needsUpdate();

signals:
    void fileProgress(int percent);
    void errorOccured(int error);
    void fileUpdated();

public slots:
    void run();
    void readChunk();
    void downloadProgress(qulonglong bytes_received, qulonglong bytes_total);
    void finished();

private:
    QNetworkAccessManager *manager();
    void releaseManager();
    bool digestMatches(const QByteArray &digestHex) const;

    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    ManifestEntry m_entry;
    QFile m_file;
    Sha384 m_hash;
    qint64 m_received = 0;
    bool m_writeFailed = false;
    bool m_overBound = false; // the reply went beyond the announced size and was stopped
    QByteArray m_chunk;       // reused by readChunk for every piece of the download
};
