#pragma once

#include "tools/devservice/connectionstream.h"

#include <QByteArray>

#include <atomic>
#include <httplib.h>
#include <openssl/ssl.h>

namespace devservice {

// The HTTP library's server with connection handling of our own: TLS through OpenSSL with a
// certificate given as PEM, the raw request bytes kept for the request record, abortive closes
// for fault injection, and idle connections that let go as soon as the server stops.
class HttpServer : public httplib::Server {
public:
    HttpServer();
    ~HttpServer() override;

    // Serves HTTPS with this certificate and key; without a call the server speaks plain HTTP.
    bool useTls(const QByteArray &certificatePem, const QByteArray &keyPem);

    void stopServing();
    bool isStopping() const { return m_stopping; }

    // The connection whose request the calling handler thread is answering.
    static ConnectionStream *currentStream();

private:
    bool process_and_close_socket(int sock) override;

    SSL_CTX *m_ctx = nullptr;
    std::atomic<bool> m_stopping{false};
};

} // namespace devservice
