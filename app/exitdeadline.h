#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// How long the program may take to end once its window has closed and gone from the screen. Its
// own threads stop within a few hundredths of a second, whatever they are doing; what can take
// longer is Qt's: the destructor of a network manager waits up to five seconds for the manager's
// network thread, and a server that sends without pause (a header line without end, a chunk
// announced as exabytes, an authentication challenge with an endless body) keeps that thread
// reading, away from its event loop, for good. Qt gives up on it after those five seconds and
// leaves it running all the same; the player, who has closed the launcher, need not wait for that.
inline constexpr std::chrono::milliseconds kTeardownLimit{1000};

// Ends the process with `status` unless it is destroyed within `limit`: made before a teardown
// that should not wait on anything outside the program, destroyed after it. The end skips what a
// return from main would still do (static destructors, the libraries' own teardown), which could
// pull state from under a thread of Qt's that is still reading; nothing of the launcher's own is
// written at that point.
class ExitDeadline {
public:
    ExitDeadline(std::chrono::milliseconds limit, int status);
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline &) = delete;
    ExitDeadline &operator=(const ExitDeadline &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_disarmedChanged;
    bool m_disarmed = false;
    std::thread m_watch; // last: it starts once the members it uses exist
};
