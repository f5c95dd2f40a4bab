#pragma once

#include "patcher/manifestentry.h"

#include <QList>
#include <QMetaObject>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstddef>

class PatcherWorker;
class QNetworkAccessManager;

// Runs the update check: fetches the release manifest, then brings the listed files up to date
// one at a time, each with a fresh PatcherWorker on the patcher thread. Each file's progress
// comes out as patcherProgress(int) while the file is handled.
class Patcher : public QObject {
    Q_OBJECT
public:
    explicit Patcher(QObject *parent);
    ~Patcher() override;

    void fetchManifest();
    void restart();

signals:
    void patcherStart();
    void patcherAborted();
    void patcherPatching(size_t index, size_t count, QString fileName);
    void patcherProgress(int percent);
    void patcherDone();

public slots:
    void gotManifest(QNetworkReply *reply);
    void workerDone();
    void workerAborted(int error);

protected:
    // For tests only: stand in for a system of the other word size.
    void setIs32BitForTesting(bool is32Bit) { m_is32Bit = is32Bit; }

private:
    void patchNext();
    void disconnectWorker();
    void stopOutdatedLauncher(const QString &message, const QString &link);
    static void removeFiles(const QStringList &removedFiles);
    void keepFilesInside(const QList<ManifestEntry> &files);

    int m_index;
    QNetworkAccessManager *m_manager;
    QList<ManifestEntry> m_files;
    QPointer<PatcherWorker> m_worker;
    QThread m_thread;
    bool m_is32Bit;
    QMetaObject::Connection m_workerConnections[5];
};
