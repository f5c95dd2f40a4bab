/*
 * Runs one PatcherWorker on its own QThread and turns its signals into text events on the test's
 * thread. The constructor moves the worker to the thread and connects QThread::started to run, so
 * the worker only begins when start() starts the thread. The lambdas have this object as their
 * context, so each signal is recorded here in the order it arrives. waitForEnd polls these events,
 * and progress() and errors() parse their numbers back out.
 */
#include "tests/patcher/workerrun.h"

#include "patcher/patcherworker.h"

#include <QTest>

WorkerRun::WorkerRun(const ManifestEntry &entry)
    : m_worker(new PatcherWorker(entry)) {
    // This has to happen before start(), so that run executes on m_thread while the worker's
    // signals are queued back to this object's thread.
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::started, m_worker, &PatcherWorker::run);
    connect(m_worker, &PatcherWorker::fileProgress, this,
            [this](int percent) { events << QStringLiteral("progress %1").arg(percent); });
    connect(m_worker, &PatcherWorker::errorOccured, this,
            [this](int code) { events << QStringLiteral("error %1").arg(code); });
    connect(m_worker, &PatcherWorker::fileUpdated, this,
            [this] { events << QStringLiteral("updated"); });
}

WorkerRun::~WorkerRun() {
    // wait blocks until the thread has ended, so the worker is deleted only after nothing runs on
    // its thread.
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void WorkerRun::start() {
    m_thread.start();
}

bool WorkerRun::waitForEnd(int timeoutMs) {
    // qWaitFor keeps the event loop turning while it polls, which is what lets the queued signals
    // land in events.
    return QTest::qWaitFor(
        [this] {
            const QList<int> codes = errors();
            return updated() || codes.contains(WriteOpenFailed) || codes.contains(HashMismatch) ||
                   codes.contains(DownloadFailed);
        },
        timeoutMs);
}

QList<int> WorkerRun::progress() const {
    QList<int> values;
    for (const QString &event : events) {
        // The 9 and the 6 below are the lengths of the "progress " and "error " prefixes.
        if (event.startsWith(QLatin1String("progress ")))
            values << event.mid(9).toInt();
    }
    return values;
}

QList<int> WorkerRun::errors() const {
    QList<int> codes;
    for (const QString &event : events) {
        if (event.startsWith(QLatin1String("error ")))
            codes << event.mid(6).toInt();
    }
    return codes;
}
