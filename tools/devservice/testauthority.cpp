#include "tools/devservice/testauthority.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace devservice {
namespace {

const char kAuthorityFile[] = "authority.pem";
const char kAuthorityKeyFile[] = "authority-key.pem";
const char kServerFile[] = "server.pem";
const char kServerKeyFile[] = "server-key.pem";

// Certificates are renewed well before they run out, so a long-lived state folder keeps working.
constexpr long kValidDays = 397;
// Seven days, 604800 seconds: a server certificate expiring sooner than this is rejected by load
// and replaced.
constexpr long kRenewBeforeSeconds = 7L * 24 * 3600;

// Adapts an OpenSSL free function to unique_ptr, so each handle below is released on every return
// path.
template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

KeyPtr newKey() {
    // Yields null when generation fails, which create reports as an error.
    return KeyPtr(EVP_EC_gen("P-256"));
}

QByteArray bioText(BIO *bio) {
    char *data = nullptr;
    // The pointer refers to the BIO's own buffer; the QByteArray copies it before the caller frees
    // the BIO.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

QByteArray certificatePem(X509 *cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return bioText(bio.get());
}

QByteArray keyPem(EVP_PKEY *key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

CertPtr readCertificate(const QByteArray &pem) {
    BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    // Empty or malformed input gives a null pointer, so a missing file shows up as a failed load
    // rather than an error.
    return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

KeyPtr readKey(const QByteArray &pem) {
    BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Passing the issuer lets extensions such as the authority key identifier read the issuer's
    // subject key identifier; no config database is available for value lookups.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores its own copy, so the local extension is freed whether or not adding
    // succeeded.
    X509_EXTENSION_free(ext);
    return ok;
}

CertPtr newCertificate(const char *commonName, EVP_PKEY *key) {
    CertPtr cert(X509_new());
    // Version numbers are zero-based, so 2 marks an X.509 v3 certificate, which the extensions
    // added later require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit serial positive as an ASN.1 INTEGER.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Validity starts an hour in the past and ends kValidDays later, 397 * 86400 = 34300800
    // seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Pebblecrest development"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // Returned unsigned and without an issuer name; create sets both after adding extensions.
    return cert;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Private key files get owner-only read and write permissions.
    if (path.endsWith(QLatin1String("-key.pem")))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file intact.
    return file.commit();
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool TestAuthority::loadOrCreate(const QString &folder, QString *error) {
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("%1: the state folder cannot be created").arg(folder);
        return false;
    }
    // create runs only when load rejects the stored files, and it then replaces all of them.
    return load(folder) || create(folder, error);
}

bool TestAuthority::load(const QString &folder) {
    const QDir dir(folder);
    const QByteArray authority = readFile(dir.filePath(QLatin1String(kAuthorityFile)));
    const QByteArray server = readFile(dir.filePath(QLatin1String(kServerFile)));
    const QByteArray serverKey = readFile(dir.filePath(QLatin1String(kServerKeyFile)));
    CertPtr authorityCert = readCertificate(authority);
    CertPtr serverCert = readCertificate(server);
    KeyPtr key = readKey(serverKey);
    if (!authorityCert || !serverCert || !key)
        return false;
    time_t renewAt = time(nullptr) + kRenewBeforeSeconds;
    // X509_cmp_time returns 0 or less when notAfter is at or before renewAt, and also on a parse
    // error, so both count as a failed load.
    if (X509_cmp_time(X509_get0_notAfter(serverCert.get()), &renewAt) <= 0 ||
        X509_check_private_key(serverCert.get(), key.get()) != 1)
        return false;
    // X509_get_pubkey returns a new reference, so KeyPtr owns and frees it.
    KeyPtr authorityKey(X509_get_pubkey(authorityCert.get()));
    if (!authorityKey || X509_verify(serverCert.get(), authorityKey.get()) != 1)
        return false;
    m_authorityPem = authority;
    m_serverCertificatePem = server;
    m_serverKeyPem = serverKey;
    return true;
}

bool TestAuthority::create(const QString &folder, QString *error) {
    KeyPtr authorityKey = newKey();
    KeyPtr serverKey = newKey();
    if (!authorityKey || !serverKey) {
        *error = QStringLiteral("cannot generate a key for the test authority");
        return false;
    }

    CertPtr authority = newCertificate("Pebblecrest development authority", authorityKey.get());
    // Self-signed: the issuer equals the subject, and pathlen:0 lets this authority sign only
    // end-entity certificates.
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    bool ok = addExtension(authority.get(), authority.get(), NID_basic_constraints,
                           "critical,CA:TRUE,pathlen:0") &&
              addExtension(authority.get(), authority.get(), NID_key_usage,
                           "critical,keyCertSign,cRLSign") &&
              addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash") &&
              X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0;

    CertPtr server = newCertificate("127.0.0.1", serverKey.get());
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    // Signed with the authority's key rather than the server's own, which is what load later
    // verifies with the authority's public key.
    ok =
        ok &&
        addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE") &&
        addExtension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature") &&
        addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth") &&
        addExtension(server.get(), authority.get(), NID_subject_alt_name,
                     "IP:127.0.0.1,DNS:localhost") &&
        addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid:always") &&
        X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0;
    if (!ok) {
        *error = QStringLiteral("cannot issue the test certificates");
        return false;
    }

    m_authorityPem = certificatePem(authority.get());
    m_serverCertificatePem = certificatePem(server.get());
    // The members are set before the files are written, so they hold the new PEMs even when a
    // write below fails.
    m_serverKeyPem = keyPem(serverKey.get());
    const QDir dir(folder);
    // The server files go last: a reader that finds them complete also finds their authority.
    if (!writeFile(dir.filePath(QLatin1String(kAuthorityKeyFile)), keyPem(authorityKey.get())) ||
        !writeFile(dir.filePath(QLatin1String(kAuthorityFile)), m_authorityPem) ||
        !writeFile(dir.filePath(QLatin1String(kServerKeyFile)), m_serverKeyPem) ||
        !writeFile(dir.filePath(QLatin1String(kServerFile)), m_serverCertificatePem)) {
        *error = QStringLiteral("%1: cannot write the test certificates").arg(folder);
        return false;
    }
    return true;
}

} // namespace devservice
