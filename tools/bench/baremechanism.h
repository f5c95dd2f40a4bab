#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

class BareWorker;

// Runs the patcher's thread-per-file mechanism `count` times with no file work: per file,
// start the one thread, move a new worker to it whose started() slot creates a network
// manager and quits the thread, wait for finished() and for the thread to end, delete the
// worker. Its cost per file is the floor that the patcher's per-file overhead is compared with.
class BareMechanism : public QObject {
    Q_OBJECT
public:
    explicit BareMechanism(int count, QObject *parent = nullptr);
    ~BareMechanism() override;

    void start();
    int completed() const { return m_completed; }

signals:
    void allDone();

private slots:
    void workerDone();

private:
    void startNext();

    int m_count;
    int m_completed = 0;
    QPointer<BareWorker> m_worker;
    QThread m_thread;
};
