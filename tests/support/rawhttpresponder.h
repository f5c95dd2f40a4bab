#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace testsupport {

// A server on 127.0.0.1, over plain HTTP, that answers every request with bytes of the test's
// own: what a well-behaved HTTP library would never send, such as a reason phrase of any text, a
// header line without end, or a body sent faster than the client reads it. Each connection is
// served on a thread of its own with blocking sends, as fast as the loopback takes them.
class RawHttpResponder {
public:
    RawHttpResponder();
    ~RawHttpResponder(); // closes every connection and joins its thread
    RawHttpResponder(const RawHttpResponder &) = delete;
    RawHttpResponder &operator=(const RawHttpResponder &) = delete;

    bool start(QString *error); // listens on a free port
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // Once a request has come in whole (its head, and as many body bytes as its Content-Length
    // says), `head` is sent; then, when `repeat` is not empty, `repeat` over and over until the
    // client closes the connection or the responder stops. Each connection serves one request
    // and is closed after its answer, so a finite answer should say "Connection: close". Takes
    // effect for the requests that come after it.
    void setAnswer(const QByteArray &head, const QByteArray &repeat = QByteArray());

    int requestCount() const; // requests that came in whole
    qint64 bytesSent() const; // over every connection

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace testsupport
