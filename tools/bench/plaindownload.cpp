/*
 * Downloads a URL into a file while feeding every received chunk into a SHA-384 digest, then emits
 * done() for success and failure alike. start() prepares the digest and the file and issues the
 * GET; readChunk runs on each readyRead, and finished drains the remainder, closes the file,
 * checks the network error and compares the hex digest with the expected one. fail keeps the first
 * error, tears down the reply and emits done, so callers tell the outcomes apart through
 * succeeded() and error().
 */
#include "tools/bench/plaindownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <openssl/evp.h>

// The digest context is owned with EVP_MD_CTX_free as its deleter; if allocation fails it is null
// and start() fails at once.
PlainDownload::PlainDownload(const QUrl &url, const QString &path,
                             const QByteArray &expectedSha384Hex, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_file(path)
    , m_expected(expectedSha384Hex)
    , m_manager(new QNetworkAccessManager(this))
    , m_hash(EVP_MD_CTX_new(), EVP_MD_CTX_free) {}

// m_reply is a QPointer, so a reply already deleted elsewhere reads as null here and is not
// touched.
PlainDownload::~PlainDownload() {
    if (m_reply)
        m_reply->abort();
}

void PlainDownload::start() {
    // The digest must be initialised before any chunk arrives, because readChunk updates it
    // without checking.
    if (!m_hash || EVP_DigestInit_ex(m_hash.get(), EVP_sha384(), nullptr) != 1)
        return fail(QStringLiteral("cannot set up SHA-384"));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString()));
    m_reply = m_manager->get(QNetworkRequest(m_url));
    connect(m_reply, &QNetworkReply::readyRead, this, &PlainDownload::readChunk);
    connect(m_reply, &QNetworkReply::finished, this, &PlainDownload::finished);
}

void PlainDownload::readChunk() {
    // Once an error is recorded, nothing more is hashed, written or counted.
    if (!m_reply || !m_error.isEmpty())
        return;
    const QByteArray chunk = m_reply->readAll();
    // Bytes are hashed before the write is checked, but m_bytes counts only chunks written in
    // full.
    EVP_DigestUpdate(m_hash.get(), chunk.constData(), size_t(chunk.size()));
    if (m_file.write(chunk) != chunk.size())
        return fail(QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString()));
    m_bytes += chunk.size();
}

void PlainDownload::finished() {
    if (!m_reply || !m_error.isEmpty())
        return;
    // Picks up data left in the reply that no readyRead delivered before finished.
    readChunk();
    m_file.close();
    // The error code and text are copied out before the reply is scheduled for deletion and
    // cleared, so the fail call below finds no reply to abort.
    const QNetworkReply::NetworkError networkError = m_reply->error();
    const QString networkErrorText = m_reply->errorString();
    m_reply->deleteLater();
    m_reply = nullptr;
    if (networkError != QNetworkReply::NoError)
        return fail(networkErrorText);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_hash.get(), digest, &length);
    m_digestHex = QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    // An empty expected digest skips the check; toHex yields lowercase hex, so the expected value
    // must be lowercase to match.
    if (!m_expected.isEmpty() && m_digestHex != m_expected)
        return fail(
            QStringLiteral("digest mismatch: got %1").arg(QString::fromLatin1(m_digestHex)));
    m_finished = true;
    emit done();
}

void PlainDownload::fail(const QString &error) {
    // Only the first error is kept; later calls still close the file and emit done again.
    if (m_error.isEmpty())
        m_error = error;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_file.close();
    emit done();
}
