/*
 * The watcher thread waits up to the limit for m_disarmed; the destructor sets it under the mutex,
 * wakes and joins the thread.
 */
#include "app/exitdeadline.h"

#include <cstdio>
#include <cstdlib>

ExitDeadline::ExitDeadline(std::chrono::milliseconds limit, int status)
    : m_watch([this, limit, status] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_disarmedChanged.wait_for(lock, limit, [this] { return m_disarmed; }))
            return;
        // _Exit flushes no streams.
        std::fflush(nullptr);
        std::_Exit(status);
    }) {}

ExitDeadline::~ExitDeadline() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_disarmed = true;
    }
    m_disarmedChanged.notify_one();
    m_watch.join();
}
