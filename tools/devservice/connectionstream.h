#pragma once

#include <QByteArray>

#include <httplib.h>
#include <openssl/ssl.h>

namespace devservice {

// One accepted connection, plain or TLS, as the HTTP library's stream. It keeps the bytes that
// the library has consumed since the last mark, so that a request can be recorded as it was
// sent (the library itself keeps the headers sorted by name).
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int fd, SSL *ssl)
        : m_fd(fd)
        , m_ssl(ssl) {}

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    int socket() const override { return m_fd; }

    // Waits up to `timeoutMs` for the next request to begin.
    bool waitForData(int timeoutMs) const;
    void markRequestStart() { m_consumed.clear(); }
    const QByteArray &consumed() const { return m_consumed; }

    // Ends the connection abruptly once the current response stops: no TLS close_notify, the
    // bytes written so far delivered, then a reset.
    void resetOnClose() { m_resetRequested = m_failed = true; }
    bool resetRequested() const { return m_resetRequested; }
    void closeAbruptly();

private:
    bool fill();

    int m_fd;
    SSL *m_ssl;
    char m_buffer[16384];
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_failed = false;
    bool m_resetRequested = false;
    QByteArray m_consumed;
};

} // namespace devservice
