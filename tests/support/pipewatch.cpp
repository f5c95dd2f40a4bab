#include "tests/support/pipewatch.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr std::chrono::milliseconds kRetry(1);

// Zeros for as long as the reader keeps the pipe open, or until the watch stops.
void writeWithoutEnd(int fd, const std::atomic<bool> &stopping) {
    static const QByteArray zeros(64 * 1024, '\0');
    while (!stopping) {
        if (::write(fd, zeros.constData(), size_t(zeros.size())) >= 0)
            continue;
        if (errno == EAGAIN) {
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, 20);
        } else if (errno != EINTR) {
            return; // EPIPE: the reader let go
        }
    }
}

} // namespace

struct PipeWatch::Pipe {
    QByteArray path;
    Kind kind;
    std::atomic<bool> opened{false};
    std::thread watcher;

    // Opening the writing end without waiting fails while no reader holds the pipe; it
    // succeeds exactly while one does.
    void watch(const std::atomic<bool> &stopping) {
        // A write after the reader went raises SIGPIPE on this thread; blocked, it leaves EPIPE
        // and the rest of the process as it was.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

        while (!stopping) {
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::sleep_for(kRetry);
                continue;
            }
            opened = true;
            if (kind == Kind::Endless)
                writeWithoutEnd(fd, stopping);
            ::close(fd);
            std::this_thread::sleep_for(kRetry);
        }
    }
};

PipeWatch::PipeWatch() = default;

PipeWatch::~PipeWatch() {
    m_stopping = true;
    for (const std::unique_ptr<Pipe> &pipe : m_pipes)
        pipe->watcher.join();
}

QString PipeWatch::add(Kind kind) {
    if (!m_folder.isValid())
        return QString();
    const QString path = m_folder.filePath(QStringLiteral("pipe-%1").arg(m_pipes.size()));
    auto pipe = std::make_unique<Pipe>();
    pipe->path = QFile::encodeName(path);
    pipe->kind = kind;
    if (::mkfifo(pipe->path.constData(), 0600) != 0)
        return QString();
    pipe->watcher = std::thread([raw = pipe.get(), this] { raw->watch(m_stopping); });
    m_pipes.push_back(std::move(pipe));
    return path;
}

QStringList PipeWatch::opened() const {
    QStringList paths;
    for (const std::unique_ptr<Pipe> &pipe : m_pipes) {
        if (pipe->opened)
            paths << QFile::decodeName(pipe->path);
    }
    return paths;
}

} // namespace testsupport
