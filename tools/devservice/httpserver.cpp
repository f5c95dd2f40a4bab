/*
 * Takes over the HTTP library's per-socket handling. Each accepted socket gets timeouts, an
 * optional TLS handshake and a ConnectionStream. It then serves requests up to a fixed count,
 * waiting while idle in short slices that notice stopServing. For that time the stream sits in a
 * thread-local pointer, so handlers on the same worker thread reach it through currentStream. The
 * SSL context built by useTls is owned here and freed with the server.
 */
#include "tools/devservice/httpserver.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devservice {
namespace {

// Set only while process_and_close_socket runs on this thread, and null otherwise.
thread_local ConnectionStream *t_currentStream = nullptr;

// Each keep-alive connection holds one worker thread; the launcher and its tests open several
// managers at once, so the library's default of a handful would make requests wait in line.
constexpr size_t kWorkerThreads = 64;
// An idle connection is kept up to 5000 ms, checked in 50 ms slices, so a stop is noticed within
// about one slice rather than after the whole wait.
constexpr int kKeepAliveMs = 5000;
constexpr int kIdleSliceMs = 50;
constexpr int kMaxRequestsPerConnection = 100;

void setTimeouts(int sock) {
    // A socket read blocked for 10 seconds, or a write blocked for 60, fails instead of holding
    // the worker.
    timeval receive{10, 0};
    timeval send{60, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
}

} // namespace

HttpServer::HttpServer() {
    new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    set_keep_alive_max_count(kMaxRequestsPerConnection);
}

HttpServer::~HttpServer() {
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

bool HttpServer::useTls(const QByteArray &certificatePem, const QByteArray &keyPem) {
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return false;
    // Handshakes offering less than TLS 1.2 are refused.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    BIO *certBio = BIO_new_mem_buf(certificatePem.constData(), certificatePem.size());
    X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO *keyBio = BIO_new_mem_buf(keyPem.constData(), keyPem.size());
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    // The context takes its own references to the certificate and key, so they are freed below
    // whether or not they were accepted.
    const bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        SSL_CTX_free(ctx);
        return false;
    }
    m_ctx = ctx;
    return true;
}

void HttpServer::stopServing() {
    // The flag is set before the library's stop so that connection loops waiting for data see it
    // and end.
    m_stopping = true;
    stop();
}

ConnectionStream *HttpServer::currentStream() {
    return t_currentStream;
}

bool HttpServer::process_and_close_socket(int sock) {
    setTimeouts(sock);
    SSL *ssl = nullptr;
    if (m_ctx) {
        ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, sock);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ::close(sock);
            return false;
        }
    }

    ConnectionStream stream(sock, ssl);
    t_currentStream = &stream;
    bool ok = true;
    for (int served = 0; served < kMaxRequestsPerConnection && ok; ++served) {
        bool ready = false;
        // Polls in slices until data arrives, the keep-alive time runs out or the server is
        // stopping.
        for (int waited = 0; waited < kKeepAliveMs && !m_stopping && !ready; waited += kIdleSliceMs)
            ready = stream.waitForData(kIdleSliceMs);
        if (!ready)
            break;
        stream.markRequestStart();
        bool closed = false;
        // Asks the library to close after this request when it is the last one allowed on the
        // connection, or when the server is stopping.
        ok = process_request(stream, served + 1 == kMaxRequestsPerConnection || m_stopping, closed,
                             nullptr);
        if (closed || !stream.is_writable())
            break;
    }
    t_currentStream = nullptr;

    if (ssl) {
        // A TLS close notice is sent only while the socket can still be written.
        if (stream.is_writable())
            SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    // A reset asked for by a fault is carried out before the descriptor is closed.
    if (stream.resetRequested())
        stream.closeAbruptly();
    ::close(sock);
    return ok;
}

} // namespace devservice
