#include "patcher/sha384.h"

#include <openssl/evp.h>

namespace {

// Looked up once for the process: an implicit lookup on every initialisation costs about as
// much as hashing a small file.
const EVP_MD *sha384Digest() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
    static EVP_MD *const fetched = EVP_MD_fetch(nullptr, "SHA384", nullptr);
    if (fetched)
        return fetched;
#endif
    return EVP_sha384();
}

} // namespace

Sha384::Sha384()
    : m_context(EVP_MD_CTX_new()) {
    reset();
}

Sha384::~Sha384() {
    EVP_MD_CTX_free(m_scratch);
    EVP_MD_CTX_free(m_context);
}

void Sha384::reset() {
    m_resultValid = false;
    m_ok = m_context && EVP_DigestInit_ex(m_context, sha384Digest(), nullptr) == 1;
}

void Sha384::addData(const char *data, qint64 length) {
    if (!m_ok || length <= 0)
        return;
    m_resultValid = false;
    m_ok = EVP_DigestUpdate(m_context, data, static_cast<size_t>(length)) == 1;
}

QByteArray Sha384::result() const {
    if (!m_ok)
        return QByteArray();
    if (m_resultValid)
        return m_result;
    if (!m_scratch && !(m_scratch = EVP_MD_CTX_new()))
        return QByteArray();
    // Finish a copy so that the running digest can go on.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_MD_CTX_copy_ex(m_scratch, m_context) != 1 ||
        EVP_DigestFinal_ex(m_scratch, digest, &length) != 1)
        return QByteArray();
    m_result = QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length));
    m_resultValid = true;
    return m_result;
}
