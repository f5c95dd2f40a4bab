#include "tests/support/testmain.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

// The guard seen from outside: each row runs the probe program, which makes one thread fault,
// and the run must fail with the fault in its output, whichever thread wrote it and whatever
// handler sat on top.
class TestThreadFaultGuard : public QObject {
    Q_OBJECT

private slots:
    void faultFailsTheRun_data();
    void faultFailsTheRun();
    void cleanRunPasses();
};

namespace {

struct ProbeRun {
    bool passed;
    QString output;
};

ProbeRun runProbe(const QStringList &arguments) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A stack of every thread is of no use here and takes long.
    environment.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(PEBBLECREST_THREADFAULTPROBE), arguments);
    // Only a hang fails here: a probe whose fault did not end it may wait for good (a blocking
    // call into its own thread), and QtTest gives a test function five minutes.
    if (!probe.waitForFinished(120000)) {
        probe.kill();
        probe.waitForFinished(-1);
        return {true, QStringLiteral("the probe did not end")};
    }
    return {probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
            QString::fromLocal8Bit(probe.readAll())};
}

} // namespace

void TestThreadFaultGuard::faultFailsTheRun_data() {
    QTest::addColumn<QString>("function"); // the probe's test function, or a probe argument
    QTest::addColumn<QString>("message");  // how Qt's warning begins
    QTest::addColumn<bool>("warned");      // the warning itself in QtTest's log
    QTest::addColumn<bool>("failed");      // the test function failed in QtTest's log

    const auto fault = [](const char *function, const char *message, bool warned = true,
                          bool failed = true) {
        QTest::newRow(function) << QString::fromLatin1(function) << QString::fromLatin1(message)
                                << warned << failed;
    };
    fault("timerStoppedFromAnotherThread",
          "QObject::killTimer: Timers cannot be stopped from another thread");
    fault("objectWithTimerDestroyedFromAnotherThread",
          "QObject::~QObject: Timers cannot be stopped from another thread");
    fault("timerStartedFromAnotherThread",
          "QObject::startTimer: Timers cannot be started from another thread");
    fault("basicTimerStartedFromAnotherThread",
          "QBasicTimer::start: Timers cannot be started from another thread");
    fault("basicTimerStoppedFromAnotherThread",
          "QBasicTimer::stop: Failed. Possibly trying to stop from a different thread");
    fault("timerOnThreadNotStartedWithQThread",
          "QObject::startTimer: Timers can only be used with threads started with QThread");
    fault("socketNotifierOnThreadNotStartedWithQThread",
          "QSocketNotifier: Can only be used with threads started with QThread");
    fault("socketNotifierFromAnotherThread",
          "QSocketNotifier: Socket notifiers cannot be enabled or disabled from another thread");
    fault("childForParentInAnotherThread",
          "QObject: Cannot create children for a parent that is in a different thread.");
    fault("parentSetAcrossThreads",
          "QObject::setParent: Cannot set parent, new parent is in a different thread");
    fault("movedByThreadThatDoesNotOwnIt", "QObject::moveToThread: Current thread (");
    fault("childMovedToThread", "QObject::moveToThread: Cannot move objects with a parent");
    fault("eventFilterInAnotherThread",
          "QObject::installEventFilter(): Cannot filter events for objects in a different thread.");
    fault("objectEventFilterMovedAway",
          "QCoreApplication: Object event filter cannot be in a different thread.");
    fault("postedEventsOfAnotherThread",
          "QCoreApplication::sendPostedEvents: Cannot send posted events for objects in another "
          "thread");
    fault("applicationLoopOnWorkerThread",
          "QCoreApplication::exec: Must be called from the main thread");
    fault("threadWaitsOnItself", "QThread::wait: Thread tried to wait on itself");
    fault("blockingCallIntoOwnThread", "QMetaObject::invokeMethod: Dead lock detected");
    fault("lockReleasedByAnotherThread",
          "QReadWriteLock::unlock: unlocking from a thread that did not lock");

    const char *killTimer = "QObject::killTimer: Timers cannot be stopped from another thread";
    fault("faultWrittenByWorkerThread", killTimer);
    fault("faultUnderMessageCapture", killTimer);
    // An expected warning is not logged, and still ends the run.
    fault("faultTheTestIgnores", killTimer, false);
    // After QtTest has put its predecessor back: Qt's own output.
    fault("faultAfterTheLastTest",
          "QObject::~QObject: Timers cannot be stopped from another thread", false, false);
    fault("--without-qtest", killTimer, false, false);
}

void TestThreadFaultGuard::faultFailsTheRun() {
    QFETCH(QString, function);
    QFETCH(QString, message);
    QFETCH(bool, warned);
    QFETCH(bool, failed);

    const ProbeRun run = runProbe({function});

    QVERIFY2(!run.passed, qPrintable(run.output));
    QVERIFY2(run.output.contains("Thread fault, the run ends: " + message), qPrintable(run.output));
    const QString test = "ThreadFaultProbe::" + function + "()";
    QVERIFY2(run.output.contains("QWARN  : " + test + " " + message) == warned,
             qPrintable(run.output));
    QVERIFY2(run.output.contains("FAIL!  : " + test + " Received a fatal error.") == failed,
             qPrintable(run.output));
}

void TestThreadFaultGuard::cleanRunPasses() {
    const ProbeRun run = runProbe({QStringLiteral("clean")});

    QVERIFY2(run.passed, qPrintable(run.output));
    QVERIFY2(run.output.contains("QWARN  : ThreadFaultProbe::clean() an ordinary warning"),
             qPrintable(run.output));
}

PEBBLECREST_TEST_GUILESS_MAIN(TestThreadFaultGuard)
#include "tst_threadfaultguard.moc"
