#pragma once

#include "patcher/manifestentry.h"

#include <QObject>
#include <QStringList>
#include <QThread>

class PatcherWorker;

// Runs one PatcherWorker on a thread of its own, as the driver does, and records what it
// reports, in order, on the test's thread: "progress <percent>", "error <code>", "updated".
class WorkerRun : public QObject {
    Q_OBJECT
public:
    explicit WorkerRun(const ManifestEntry &entry);
    ~WorkerRun() override;

    QStringList events;

    void start();
    // Waits for "updated" or a final error (3, 4 or 5); false when none came.
    bool waitForEnd(int timeoutMs = 30000);
    QList<int> progress() const;
    QList<int> errors() const;
    bool updated() const { return events.contains(QStringLiteral("updated")); }

private:
    QThread m_thread;
    PatcherWorker *m_worker;
};
