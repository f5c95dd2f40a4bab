#include "tests/logupload/fileopenhook.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

std::atomic<bool> s_armed{false};
std::atomic<bool> s_grew{false};
std::atomic<bool> s_deny{false};
std::string s_suffix;
QByteArray s_bytes;

bool endsWith(const char *path, const std::string &suffix) {
    const size_t length = std::strlen(path);
    return length >= suffix.size() &&
           suffix.compare(0, suffix.size(), path + length - suffix.size(), suffix.size()) == 0;
}

} // namespace

namespace logtest {

void growOnNextOpen(const char *suffix, const QByteArray &bytes) {
    s_suffix = suffix;
    s_bytes = bytes;
    s_grew = false;
    s_deny = false;
    s_armed = true;
}

void denyNextOpen(const char *suffix) {
    s_suffix = suffix;
    s_deny = true;
    s_armed = true;
}

bool grewOnOpen() {
    return s_grew;
}

} // namespace logtest

// Found before the C library's own when Qt opens a file, as the program comes first in the
// dynamic linker's search order. The C library's fopen below does not come back here.
extern "C" int open64(const char *path, int flags, ...) {
    using Open = int (*)(const char *, int, ...);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open64"));

    unsigned mode = 0;
    if (flags & 0100 /* O_CREAT */ || (flags & 020200000) == 020200000 /* O_TMPFILE */) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned);
        va_end(args);
    }
    if (s_armed && endsWith(path, s_suffix) && s_armed.exchange(false)) {
        if (s_deny) {
            errno = EACCES;
            return -1;
        }
        if (FILE *file = std::fopen(path, "ab")) {
            std::fwrite(s_bytes.constData(), 1, size_t(s_bytes.size()), file);
            std::fclose(file);
            s_grew = true;
        }
    }
    return next(path, flags, mode);
}
