/*
 * Serves HTTP on a kernel-chosen loopback port for tests that need exact bytes on the wire: every
 * complete request gets the head set by setAnswer(), then optionally a body piece repeated until
 * the client stops reading. start() binds and launches an acceptor thread, which gives each
 * connection its own thread that reads one request, answers it with the answer set at that moment,
 * and closes. Request and byte counts are atomics the test thread may read at any time. The
 * destructor stops accepting, shuts down open connections to wake blocked senders, and joins every
 * thread.
 */
#include "tests/support/rawhttpresponder.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

// A request head longer than this is none the launcher sends; the connection is dropped.
constexpr int kMaxRequestHeadBytes = 1024 * 1024;
// What one send() is handed when the answer repeats: short pieces would cost a system call for
// every few bytes and fall far short of what the loopback takes.
constexpr int kRepeatPieceBytes = 64 * 1024;

// send() may take only part of the buffer, so it loops; MSG_NOSIGNAL turns a vanished peer into an
// error instead of SIGPIPE.
bool sendAll(int fd, const QByteArray &bytes) {
    qint64 sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Matches the header name in any case; absent or unparsable gives 0, so a request is taken as
// having no body. "content-length: 12" gives 12.
qint64 contentLength(const QByteArray &head) {
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            return line.mid(colon + 1).trimmed().toLongLong();
    }
    return 0;
}

} // namespace

class RawHttpResponder::Private {
public:
    void acceptLoop();
    void serve(int fd);
    bool readRequest(int fd);
    void forget(int fd);

    int listenFd = -1;
    quint16 port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> requests{0};
    std::atomic<qint64> sent{0};

    std::mutex mutex; // guards what follows
    QByteArray head;
    QByteArray repeat;
    // Sockets still being served, so that the destructor can shut them down.
    std::set<int> open;
    std::vector<std::thread> threads;
    std::thread acceptor;
};

RawHttpResponder::RawHttpResponder()
    : d(std::make_unique<Private>()) {}

RawHttpResponder::~RawHttpResponder() {
    d->stopping = true;
    // Wakes an acceptor blocked in accept4(), which then fails and returns, so the join cannot
    // hang.
    if (d->listenFd >= 0)
        ::shutdown(d->listenFd, SHUT_RDWR);
    if (d->acceptor.joinable())
        d->acceptor.join();
    if (d->listenFd >= 0)
        ::close(d->listenFd);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // A thread blocked in a send to a client that reads no more wakes up with an error.
        for (int fd : d->open)
            ::shutdown(fd, SHUT_RDWR);
        // Joined outside the lock because serving threads take it in forget() before they end.
        threads.swap(d->threads);
    }
    for (std::thread &thread : threads)
        thread.join();
}

bool RawHttpResponder::start(QString *error) {
    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port left at zero, so the kernel picks a free one; getsockname() reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (d->listenFd < 0 ||
        ::bind(d->listenFd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(d->listenFd, 16) != 0 ||
        ::getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        *error = QStringLiteral("raw responder: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    d->port = ntohs(address.sin_port);
    d->acceptor = std::thread([this] { d->acceptLoop(); });
    return true;
}

quint16 RawHttpResponder::port() const {
    return d->port;
}

QString RawHttpResponder::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

void RawHttpResponder::setAnswer(const QByteArray &head, const QByteArray &repeat) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->head = head;
    d->repeat = repeat;
}

int RawHttpResponder::requestCount() const {
    return d->requests;
}

qint64 RawHttpResponder::bytesSent() const {
    return d->sent;
}

void RawHttpResponder::Private::acceptLoop() {
    while (!stopping) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        // A connection accepted after stopping was set is closed unserved, so no thread is added
        // that the destructor would miss.
        if (stopping) {
            ::close(fd);
            return;
        }
        open.insert(fd);
        threads.emplace_back([this, fd] { serve(fd); });
    }
}

void RawHttpResponder::Private::serve(int fd) {
    // One answer a connection: the answers are written to tell the client that the connection
    // ends with them ("Connection: close"), or never end.
    if (readRequest(fd)) {
        ++requests;
        QByteArray answerHead;
        QByteArray piece;
        {
            std::lock_guard<std::mutex> lock(mutex);
            answerHead = head;
            piece = repeat;
        }
        if (sendAll(fd, answerHead)) {
            sent += answerHead.size();
            if (!piece.isEmpty()) {
                // Repeated to about 64 KiB per send: a 10-byte piece becomes 6553 copies (65530
                // bytes); a piece larger than 64 KiB is sent once per call.
                const QByteArray whole = piece.repeated(qMax(1, kRepeatPieceBytes / piece.size()));
                // Runs until stopping or until the client stops taking bytes; only fully sent
                // pieces are counted.
                while (!stopping && sendAll(fd, whole))
                    sent += whole.size();
            }
        }
    }
    forget(fd);
}

bool RawHttpResponder::Private::readRequest(int fd) {
    QByteArray received;
    char buffer[16 * 1024];
    int headEnd = -1;
    qint64 wanted = -1;
    for (;;) {
        if (headEnd < 0) {
            headEnd = received.indexOf("\r\n\r\n");
            if (headEnd >= 0)
                wanted = headEnd + 4 + contentLength(received.left(headEnd));
            else if (received.size() > kMaxRequestHeadBytes)
                return false;
        }
        // Bytes beyond the request are ignored, as only one answer is given per connection.
        if (headEnd >= 0 && received.size() >= wanted)
            return true;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A client that closes or errs before the request is whole gets no answer and is not
        // counted.
        if (n <= 0)
            return false;
        received.append(buffer, int(n));
    }
}

void RawHttpResponder::Private::forget(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    // Erased and closed under one lock, so the destructor never shuts down a number that was
    // already closed and perhaps reused.
    open.erase(fd);
    ::close(fd);
}

} // namespace testsupport
