/*
 * Adapts one accepted socket, plain or wrapped in a TLS session, to the HTTP library's Stream
 * interface. Reads go through a 16 KiB buffer refilled by fill(), and every byte handed to the
 * library is also appended to m_consumed, which markRequestStart clears. Writes loop until all
 * bytes are out or the stream is marked failed, and a failure is never cleared. closeAbruptly
 * half-closes, drains what the peer still sends, then sets a zero linger so the later close of the
 * descriptor sends a reset.
 */
#include "tools/devservice/connectionstream.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace devservice {
namespace {

// Other address families leave ip empty and port as the caller set it.
void endpoint(const sockaddr_storage &address, std::string &ip, int &port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *in = reinterpret_cast<const sockaddr_in6 *>(&address);
        inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    ip = text;
}

} // namespace

bool ConnectionStream::is_readable() const {
    // Readable when buffered bytes remain, when the TLS session holds decrypted bytes not yet
    // read, or when a zero-timeout poll sees input.
    return m_begin < m_end || (m_ssl && SSL_pending(m_ssl) > 0) || waitForData(0);
}

bool ConnectionStream::is_writable() const {
    // Only a failure, including one forced by resetOnClose, stops writing.
    return !m_failed;
}

bool ConnectionStream::waitForData(int timeoutMs) const {
    if (m_begin < m_end || (m_ssl && SSL_pending(m_ssl) > 0))
        return true;
    pollfd p{m_fd, POLLIN, 0};
    // A timeout (0) and a poll error (-1) both count as no data.
    return ::poll(&p, 1, timeoutMs) > 0;
}

bool ConnectionStream::fill() {
    // The buffer is emptied first, so after a failed fill begin equals end and the next read tries
    // again.
    m_begin = m_end = 0;
    ssize_t n;
    if (m_ssl) {
        const int r = SSL_read(m_ssl, m_buffer, int(sizeof m_buffer));
        // A TLS close_notify maps to 0, like an orderly TCP close; every other TLS error maps to
        // -1.
        n = r > 0 ? r : (SSL_get_error(m_ssl, r) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    } else {
        do {
            n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
        } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
        // End of stream leaves the flag as it was; only an error sets it.
        m_failed = m_failed || n < 0;
        return false;
    }
    m_end = size_t(n);
    return true;
}

ssize_t ConnectionStream::read(char *ptr, size_t size) {
    if (m_begin == m_end && !fill())
        return m_failed ? -1 : 0;
    // Hands out no more than is buffered: asked for 100 with 40 buffered, it returns 40.
    const size_t n = std::min(size, m_end - m_begin);
    std::memcpy(ptr, m_buffer + m_begin, n);
    m_consumed.append(m_buffer + m_begin, int(n));
    m_begin += n;
    return ssize_t(n);
}

ssize_t ConnectionStream::write(const char *ptr, size_t size) {
    size_t done = 0;
    while (done < size && !m_failed) {
        ssize_t n;
        if (m_ssl) {
            // Each TLS write is capped at 1 MiB, since SSL_write takes an int length.
            const int r = SSL_write(m_ssl, ptr + done, int(std::min<size_t>(size - done, 1 << 20)));
            n = r > 0 ? r : -1;
        } else {
            // MSG_NOSIGNAL turns a write to a closed peer into -1 instead of SIGPIPE.
            n = ::send(m_fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
        }
        // Zero or an error ends the loop, and every later write returns -1 at once.
        if (n <= 0)
            m_failed = true;
        else
            done += size_t(n);
    }
    return m_failed ? -1 : ssize_t(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string &ip, int &port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // If the query fails, ip and port keep whatever the caller put in them.
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        endpoint(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string &ip, int &port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        endpoint(address, ip, port);
}

void ConnectionStream::closeAbruptly() {
    // A reset straight away may overtake the bytes in flight and the peer would see less than
    // was sent; a FIN first lets them arrive, and the peer's own close ends the wait.
    ::shutdown(m_fd, SHUT_WR);
    char sink[4096];
    pollfd p{m_fd, POLLIN, 0};
    // Each wait lasts up to 2000 ms; the loop ends when the peer closes, recv fails, or nothing
    // arrives in time, and the data read is discarded.
    while (::poll(&p, 1, 2000) > 0 && ::recv(m_fd, sink, sizeof sink, 0) > 0) {
    }
    // Linger on with a zero timeout makes the close discard unsent data and send a reset instead
    // of a FIN.
    linger option{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

} // namespace devservice
