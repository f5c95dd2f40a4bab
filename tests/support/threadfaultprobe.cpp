// The program tst_threadfaultguard runs: each test function makes one thread fault (or, for
// clean(), none), which the guard must turn into a failed run. Not a suite of its own: every
// run of it but clean() fails on purpose.
#include "tests/support/messagecapture.h"
#include "tests/support/testmain.h"
#include "tests/support/threadfaultguard.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QReadWriteLock>
#include <QSocketNotifier>
#include <QThread>
#include <QtTest>

#include <functional>
#include <thread>

#include <unistd.h>

// The main thread runs the tests while m_worker runs a second event loop, reached through
// onWorker, that creates objects the main thread then misuses.
class ThreadFaultProbe : public QObject {
    Q_OBJECT

public:
    ~ThreadFaultProbe() override {
        // After the run, from the main thread: what faultAfterTheLastTest() left.
        delete m_leftover;
        // The worker is stopped after that delete, and before the QThread member is destroyed
        // while it still runs.
        m_worker.quit();
        m_worker.wait();
    }

private slots:
    void initTestCase() {
        m_context = new QObject;
        // m_context is moved before the thread starts, so every onWorker call runs its work on the
        // worker.
        m_context->moveToThread(&m_worker);
        m_worker.start();
    }
    void cleanupTestCase() { m_context->deleteLater(); }

    // Control case: an ordinary warning, and a timer created, started and deleted all on the
    // worker, must pass through the guard without ending the run.
    void clean() {
        qWarning("an ordinary warning");
        QObject *object = nullptr;
        onWorker([&object] {
            object = new QObject;
            object->startTimer(60000);
        });
        onWorker([object] { delete object; });
    }

    void timerStoppedFromAnotherThread() {
        QObject *object = nullptr;
        int id = 0;
        onWorker([&] {
            object = new QObject;
            id = object->startTimer(60000);
        });
        // The object belongs to the worker, so stopping its timer from the test's thread is the
        // fault.
        object->killTimer(id);
    }
    void objectWithTimerDestroyedFromAnotherThread() {
        QObject *object = nullptr;
        onWorker([&object] {
            object = new QObject;
            object->startTimer(60000);
        });
        delete object;
    }
    void timerStartedFromAnotherThread() { workerObject()->startTimer(60000); }
    void basicTimerStartedFromAnotherThread() {
        QBasicTimer timer;
        timer.start(60000, workerObject());
    }
    void basicTimerStoppedFromAnotherThread() {
        QObject *object = workerObject();
        QBasicTimer timer;
        onWorker([&] { timer.start(60000, object); });
        // Started on the worker for a worker-owned object, the timer is stopped from the main
        // thread.
        timer.stop();
    }
    // A std::thread is a thread Qt does not run, so starting a timer on it is a fault.
    void timerOnThreadNotStartedWithQThread() {
        std::thread([] {
            QObject object;
            object.startTimer(60000);
        }).join();
    }
    void socketNotifierOnThreadNotStartedWithQThread() {
        int ends[2];
        QCOMPARE(pipe(ends), 0);
        std::thread([&ends] { QSocketNotifier notifier(ends[0], QSocketNotifier::Read); }).join();
    }
    void socketNotifierFromAnotherThread() {
        int ends[2];
        QCOMPARE(pipe(ends), 0);
        QSocketNotifier *notifier = nullptr;
        onWorker([&] { notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read); });
        // The notifier belongs to the worker; disabling it from the main thread is the fault.
        notifier->setEnabled(false);
    }
    void childForParentInAnotherThread() { new QObject(workerObject()); }
    void parentSetAcrossThreads() {
        auto *child = new QObject;
        child->setParent(workerObject());
    }
    // Only the owning thread may push an object away; here the main thread tries to pull a worker
    // object to itself.
    void movedByThreadThatDoesNotOwnIt() { workerObject()->moveToThread(QThread::currentThread()); }
    void childMovedToThread() {
        QObject parent;
        auto *child = new QObject(&parent);
        child->moveToThread(&m_worker);
    }
    void eventFilterInAnotherThread() {
        QObject object;
        object.installEventFilter(workerObject());
    }
    void objectEventFilterMovedAway() {
        QObject object;
        QObject filter;
        object.installEventFilter(&filter);
        filter.moveToThread(&m_worker);
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&object, &event);
    }
    void postedEventsOfAnotherThread() {
        QCoreApplication::sendPostedEvents(workerObject(), QEvent::User);
    }
    void applicationLoopOnWorkerThread() {
        onWorker([] { QCoreApplication::exec(); });
    }
    void threadWaitsOnItself() {
        onWorker([] { QThread::currentThread()->wait(); });
    }
    void blockingCallIntoOwnThread() {
        QObject object;
        // The object lives on the calling thread, so a blocking queued call into it would wait on
        // itself.
        QMetaObject::invokeMethod(
            &object, [] {}, Qt::BlockingQueuedConnection);
    }
    void lockReleasedByAnotherThread() {
        QReadWriteLock lock(QReadWriteLock::Recursive);
        // Read-locked on the worker and unlocked from the main thread.
        onWorker([&lock] { lock.lockForRead(); });
        lock.unlock();
    }

    // Written by the worker thread while the test's thread waits for it.
    void faultWrittenByWorkerThread() {
        QObject object;
        const int id = object.startTimer(60000);
        // The object is the main thread's and the worker stops its timer, so the guard runs on the
        // worker while the main thread is blocked in onWorker.
        onWorker([&] { object.killTimer(id); });
    }
    // A test's own handler on top passes the warning down to the guard.
    void faultUnderMessageCapture() {
        testsupport::MessageCapture messages;
        timerStoppedFromAnotherThread();
    }
    void faultTheTestIgnores() {
        QTest::ignoreMessage(QtWarningMsg,
                             "QObject::killTimer: Timers cannot be stopped from another thread");
        timerStoppedFromAnotherThread();
    }
    // The test passes; the fault comes as the program ends.
    void faultAfterTheLastTest() {
        // Kept in m_leftover and only destroyed by the destructor, after QtTest's run.
        onWorker([this] {
            m_leftover = new QObject;
            m_leftover->startTimer(60000);
        });
    }

private:
    // Runs the work on the worker and blocks until it returns, so lambdas may capture locals by
    // reference; a call from the worker itself would wait forever.
    void onWorker(const std::function<void()> &work) {
        QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
    }
    QObject *workerObject() {
        QObject *object = nullptr;
        // Created on the worker, the object belongs to it; the main thread holds only the pointer.
        onWorker([&object] { object = new QObject; });
        return object;
    }

    QThread m_worker;
    QObject *m_context = nullptr;
    QObject *m_leftover = nullptr;
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // As the fuzz targets' replays run: over Qt's own handler, without QtTest.
    if (argc == 2 && qstrcmp(argv[1], "--without-qtest") == 0) {
        testsupport::ThreadFaultGuard::install();
        QThread worker;
        QObject context;
        context.moveToThread(&worker);
        worker.start();
        QObject *object = nullptr;
        int id = 0;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                object = new QObject;
                id = object->startTimer(60000);
            },
            Qt::BlockingQueuedConnection);
        object->killTimer(id);
        QMetaObject::invokeMethod(
            &context, [object] { delete object; }, Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
        return 0;
    }
    ThreadFaultProbe probe;
    return testsupport::runTests(&probe, argc, argv);
}

#include "threadfaultprobe.moc"
