/*
 * Runs `count` empty worker cycles one after another on one reused QThread. startNext() creates a
 * worker, moves it to the thread and starts the thread. The thread's started() runs the worker,
 * and the worker's done() quits the thread. finished() then calls workerDone() on this object's
 * thread, which waits, deletes the worker, and either starts the next cycle or emits allDone().
 */
#include "tools/bench/baremechanism.h"

#include "tools/bench/bareworker.h"

BareMechanism::BareMechanism(int count, QObject *parent)
    : QObject(parent)
    , m_count(count) {}

BareMechanism::~BareMechanism() {
    // Stops the thread and waits for it before deleting the worker, so the worker is never deleted
    // while its thread still runs it.
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void BareMechanism::start() {
    if (m_count <= 0) {
        emit allDone();
        return;
    }
    startNext();
}

void BareMechanism::startNext() {
    m_worker = new BareWorker;
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &BareWorker::done, &m_thread, &QThread::quit);
    connect(&m_thread, &QThread::started, m_worker, &BareWorker::run);
    connect(&m_thread, &QThread::finished, this, &BareMechanism::workerDone);
    m_thread.start();
}

void BareMechanism::workerDone() {
    // startNext() connects both again on every cycle, so without these disconnects a second
    // finished() connection would run workerDone() twice.
    disconnect(&m_thread, &QThread::started, m_worker, &BareWorker::run);
    disconnect(&m_thread, &QThread::finished, this, &BareMechanism::workerDone);
    // As the patcher does: finished() comes before the thread has wound down.
    m_thread.wait();
    delete m_worker;
    // With count 3, the third workerDone() makes m_completed 3 and emits allDone() instead of
    // starting a fourth cycle.
    if (++m_completed == m_count)
        emit allDone();
    else
        startNext();
}
