#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace testsupport {

// While it lives, no file of the process can grow past `bytes`: a write beyond that fails
// part-way, as on a full disk. The limit covers every thread and any child process started
// meanwhile, so keep it around the one call under test. isValid() is false where the platform
// has no such limit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(quint64 bytes) {
#ifdef Q_OS_UNIX
        if (getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
            return;
        // Without this the kernel's signal would end the test instead of failing the write.
        m_previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_previous;
        limited.rlim_cur = rlim_t(bytes);
        m_valid = setrlimit(RLIMIT_FSIZE, &limited) == 0;
#else
        Q_UNUSED(bytes);
#endif
    }
    ~FileSizeLimit() {
#ifdef Q_OS_UNIX
        if (m_valid)
            setrlimit(RLIMIT_FSIZE, &m_previous);
        if (m_previousSignal != SIG_ERR)
            std::signal(SIGXFSZ, m_previousSignal);
#endif
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isValid() const {
        return m_valid;
    }

private:
    bool m_valid = false;
#ifdef Q_OS_UNIX
    rlimit m_previous{};
    void (*m_previousSignal)(int) = SIG_ERR;
#endif
};

} // namespace testsupport
