#pragma once

#include "logupload/logworker.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <memory>

namespace logtest {

// A session header, then the given lines, each ending in a line feed.
inline QByteArray gameLog(const QByteArray &body, const QByteArray &sessionId = "3f2a-0001") {
    return "Pebblecrest 2.0.1 Session: " + sessionId + "\n" + body;
}

inline const QByteArray kTraceback = "Traceback (most recent call last):\n"
                                     "  File \"harbour.py\", line 42, in sail\n"
                                     "ValueError: the pebble sank\n";
inline const QByteArray kHardwareMarker =
    "The application requested hardware acceleration, but your OpenGL driver is too old\n";
inline const QByteArray kSoftwareMarker =
    "The application requested a software renderer, but your OpenGL driver is missing\n";

// A crash log of exactly `size` bytes: header, traceback, then printable filler that differs
// from one offset to the next.
inline QByteArray crashLogOfSize(int size, char seed = 'a') {
    QByteArray log = gameLog(kTraceback);
    log.reserve(size);
    for (int i = 0; log.size() < size; ++i)
        log += (i % 97 == 96) ? '\n' : char(' ' + (i * 7 + seed) % 95);
    return log;
}

// What the stand-in receives for these logs: each log's field in order, then the key.
inline QByteArray uploadBody(const QList<QByteArray> &logs, const QByteArray &key) {
    QByteArray body;
    for (const QByteArray &log : logs)
        body += "&logs=" + log.toPercentEncoding();
    return body + "&key=" + key.toPercentEncoding();
}

// A log worker on a thread of its own, set up and taken down as the main window does it.
class WorkerOnThread {
public:
    WorkerOnThread()
        : m_worker(new LogWorker) {
        m_worker->moveToThread(&m_thread);
        m_thread.start();
    }
    ~WorkerOnThread() {
        m_thread.quit();
        m_thread.wait();
        delete m_worker;
    }
    WorkerOnThread(const WorkerOnThread &) = delete;
    WorkerOnThread &operator=(const WorkerOnThread &) = delete;

    LogWorker *operator->() const { return m_worker; }
    LogWorker *get() const { return m_worker; }
    QThread *thread() { return &m_thread; }

private:
    QThread m_thread;
    LogWorker *m_worker;
};

} // namespace logtest
