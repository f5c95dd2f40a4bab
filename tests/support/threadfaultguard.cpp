#include "tests/support/threadfaultguard.h"

#include <QLatin1String>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testsupport {

namespace {

// As Qt 5.15 writes them, each provoked and checked in tst_threadfaultguard. A QThread destroyed
// while it runs is not here: Qt already ends the program for it.
const char *const kThreadFaults[] = {
    // QObject::startTimer, QObject::killTimer, QObject::~QObject, QBasicTimer
    "Timers cannot be started from another thread",
    "Timers cannot be stopped from another thread",
    "QBasicTimer::stop: Failed. Possibly trying to stop from a different thread",
    // Timers and socket notifiers on a thread that Qt does not run
    "only be used with threads started with QThread",
    "Socket notifiers cannot be enabled or disabled from another thread",
    "Cannot create children for a parent that is in a different thread",
    "Cannot set parent, new parent is in a different thread",
    // Every refusal to move leaves the object on a thread its code does not expect.
    "QObject::moveToThread: ",
    "Cannot filter events for objects in a different thread",
    "event filter cannot be in a different thread",
    "Cannot send posted events for objects in another thread",
    "::exec: Must be called from the main thread",
    "QThread::wait: Thread tried to wait on itself",
    // A blocking queued call into the caller's own thread, which then waits for good
    "Dead lock detected",
    "unlocking from a thread that did not lock",
};

std::atomic<QtMessageHandler> s_previous{nullptr};
std::atomic<bool> s_ending{false};

void forward(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (const QtMessageHandler previous = s_previous.load()) {
        previous(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        std::fflush(stderr);
    }
}

} // namespace

void ThreadFaultGuard::install() {
    const QtMessageHandler previous = qInstallMessageHandler(&ThreadFaultGuard::handle);
    if (previous != &ThreadFaultGuard::handle)
        s_previous = previous;
}

bool ThreadFaultGuard::isThreadFault(const QString &message) {
    for (const char *fault : kThreadFaults) {
        if (message.contains(QLatin1String(fault)))
            return true;
    }
    return false;
}

void ThreadFaultGuard::handle(QtMsgType type, const QMessageLogContext &context,
                              const QString &message) {
    forward(type, context, message);
    if ((type != QtWarningMsg && type != QtCriticalMsg) || !isThreadFault(message))
        return;
    // QtTest closes its log on a fatal message, once: a fault that another thread writes
    // meanwhile waits for the abort.
    if (s_ending.exchange(true)) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Even a test that expects the warning through QTest::ignoreMessage ends here: no test can
    // want such a fault.
    forward(QtFatalMsg, context, QStringLiteral("Thread fault, the run ends: ") + message);
    std::abort();
}

} // namespace testsupport
