#pragma once

#include <QElapsedTimer>
#include <QObject>

class Patcher;

// Drives one update check of the launcher's Patcher, headless, and times it. It stands where
// the main window stands: the Patcher's parent, receiving each file's progress.
class PatcherRun : public QObject {
    Q_OBJECT
public:
    explicit PatcherRun(QObject *parent = nullptr);

    // Starts the check; finished() follows with succeeded() telling how it ended.
    void start();

    bool succeeded() const { return m_succeeded; }
    double secondsTotal() const { return m_total / 1e9; } // fetchManifest() to patcherDone()
    double secondsFiles() const { return m_files / 1e9; } // patcherStart() to patcherDone()
    qint64 filesAnnounced() const { return m_announced; }
    qint64 progressSignals() const { return m_progressSignals; }

signals:
    void finished();

private:
    void end(bool succeeded);

    Patcher *m_patcher;
    QElapsedTimer m_timer;
    qint64 m_startedAt = -1;
    qint64 m_total = 0;
    qint64 m_files = 0;
    qint64 m_announced = 0;
    qint64 m_progressSignals = 0;
    bool m_succeeded = false;
};
