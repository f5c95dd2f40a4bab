#pragma once

#include <QString>
#include <QtGlobal>

namespace testsupport {

// Ends the program at the first message with which Qt reports an object used from a thread that
// does not own it: timers and socket notifiers started or stopped from another thread or on a
// thread not started with QThread, children made for a parent in another thread, an object moved
// by a thread that does not own it, a blocking call into the caller's own thread. Qt only warns
// of these and goes on, so a suite would pass over a fault that breaks the launcher on a user's
// machine.
//
// The message still goes to the handler that was in place (QtTest's log, through any handler a
// test puts on top), then follows as a fatal error: QtTest fails the running test and closes its
// log, and the program aborts, from whichever thread wrote the message.
class ThreadFaultGuard {
public:
    // Goes on top of the handler in place. Called again once another handler has replaced the
    // guard (QtTest puts back its predecessor when a run ends), it chains to that one instead.
    static void install();

    static bool isThreadFault(const QString &message);

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
};

} // namespace testsupport
