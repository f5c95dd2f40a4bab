/*
 * Replaces open, open64, read and close in the test process, so that a test can act on the next
 * open of a file picked by the end of its path (running an action such as appending bytes, or
 * refusing it with EACCES) and can cap how many bytes are read through a watched file's
 * descriptor. All of this state is file-scope: the open hooks record the watched descriptor, read
 * counts bytes against the limit, and close forgets it. watchReads must be called before the open
 * it should see.
 */
#include "tests/logupload/fileopenhook.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// No <fcntl.h> or <unistd.h>: with _FORTIFY_SOURCE they define open and read inline, which the
// definitions below take the place of.

namespace {

// The values of the flags named beside them, written out because <fcntl.h> is left out.
constexpr int kCreate = 0100;         // O_CREAT
constexpr int kTemporary = 020200000; // O_TMPFILE
constexpr int kNonBlocking = 04000;   // O_NONBLOCK

// One-shot arming shared by beforeNextOpen and denyNextOpen; the open that matches clears it.
std::atomic<bool> s_armed{false};
std::atomic<bool> s_grew{false};
std::atomic<bool> s_deny{false};
// Written before s_armed is set, and read only after an open sees it set.
std::string s_suffix;
std::function<void(const char *)> s_action;

std::atomic<bool> s_watching{false};
std::string s_watchSuffix;
qint64 s_limit = 0;
// -1 means no watched descriptor is open.
std::atomic<int> s_watchedFd{-1};
std::atomic<qint64> s_watchedBytes{0};
std::atomic<bool> s_pastLimit{false};
std::atomic<bool> s_waitingOpen{false};

// Compares bytes at the end of the path; an empty suffix matches every path.
bool endsWith(const char *path, const std::string &suffix) {
    const size_t length = std::strlen(path);
    return length >= suffix.size() &&
           suffix.compare(0, suffix.size(), path + length - suffix.size(), suffix.size()) == 0;
}

using Open = int (*)(const char *, int, ...);

int hookedOpen(Open next, const char *path, int flags, unsigned mode) {
    // exchange(false) lets only one open take the arming, even when two threads pass the first two
    // tests together.
    if (s_armed && endsWith(path, s_suffix) && s_armed.exchange(false)) {
        if (s_deny) {
            errno = EACCES;
            return -1;
        }
        s_action(path);
    }
    const bool watched = s_watching && endsWith(path, s_watchSuffix);
    struct stat info {};
    // A blocking open of a FIFO would wait for a writer, so a watched FIFO is refused with
    // EWOULDBLOCK and the attempt is recorded; non-blocking opens go through.
    if (watched && !(flags & kNonBlocking) && stat(path, &info) == 0 && S_ISFIFO(info.st_mode)) {
        s_waitingOpen = true;
        errno = EWOULDBLOCK;
        return -1;
    }
    const int fd = next(path, flags, mode);
    // Only the latest watched open's descriptor is kept.
    if (watched && fd >= 0)
        s_watchedFd = fd;
    return fd;
}

unsigned modeArgument(int flags, va_list args) {
    // The mode is read only when one is passed; O_TMPFILE counts only with all its bits set.
    return (flags & kCreate || (flags & kTemporary) == kTemporary) ? va_arg(args, unsigned) : 0;
}

} // namespace

namespace logtest {

void beforeNextOpen(const char *suffix, std::function<void(const char *path)> action) {
    s_suffix = suffix;
    s_action = std::move(action);
    s_deny = false;
    s_armed = true;
}

void growOnNextOpen(const char *suffix, const QByteArray &bytes) {
    // Cleared before arming, so grewOnOpen reports only this open's append.
    s_grew = false;
    beforeNextOpen(suffix, [bytes](const char *path) {
        if (FILE *file = std::fopen(path, "ab")) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
            std::fclose(file);
            s_grew = true;
        }
    });
}

void denyNextOpen(const char *suffix) {
    s_suffix = suffix;
    s_deny = true;
    s_armed = true;
}

bool grewOnOpen() {
    return s_grew;
}

void watchReads(const char *suffix, qint64 limit) {
    s_watchSuffix = suffix;
    s_limit = limit;
    // Counters are reset before s_watching is set, so the hooks never see the previous watch's
    // counts.
    s_watchedFd = -1;
    s_watchedBytes = 0;
    s_pastLimit = false;
    s_waitingOpen = false;
    s_watching = true;
}

void unwatchReads() {
    s_watching = false;
    s_watchedFd = -1;
}

WatchedReads watchedReads() {
    return {s_watchedBytes, s_pastLimit, s_waitingOpen};
}

} // namespace logtest

// Found before the C library's own when a file is opened, read or closed, as the program comes
// first in the dynamic linker's search order. Qt opens files through open64, the log worker
// through open; the C library's fopen and stat used here do not come back to these.
extern "C" int open64(const char *path, int flags, ...) {
    // RTLD_NEXT finds the next definition in search order, the C library's, looked up once.
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open64"));
    va_list args;
    va_start(args, flags);
    const unsigned mode = modeArgument(flags, args);
    va_end(args);
    return hookedOpen(next, path, flags, mode);
}

extern "C" int open(const char *path, int flags, ...) {
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    va_list args;
    va_start(args, flags);
    const unsigned mode = modeArgument(flags, args);
    va_end(args);
    return hookedOpen(next, path, flags, mode);
}

extern "C" ssize_t read(int fd, void *buffer, size_t size) {
    using Read = ssize_t (*)(int, void *, size_t);
    static const Read next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    if (fd < 0 || fd != s_watchedFd)
        return next(fd, buffer, size);
    // With a limit of 10 and 7 bytes read, a request for 8 reads at most 3; the following request
    // returns 0, end of file.
    const qint64 left = s_limit - s_watchedBytes;
    if (left <= 0) {
        // A zero-length read at the limit is not counted as reading past it.
        if (size > 0)
            s_pastLimit = true;
        return 0;
    }
    const ssize_t got = next(fd, buffer, size_t(qMin<qint64>(qint64(size), left)));
    if (got > 0)
        s_watchedBytes += got;
    return got;
}

extern "C" int close(int fd) {
    using Close = int (*)(int);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    int expected = fd;
    // The watch is cleared only when this is the watched descriptor, so a number reused later is
    // not counted.
    if (fd >= 0)
        s_watchedFd.compare_exchange_strong(expected, -1);
    return next(fd);
}
