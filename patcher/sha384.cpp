#include "sha384.h"

#include <openssl/evp.h>

Sha384::Sha384()
    : m_context(EVP_MD_CTX_new())
    , m_scratch(EVP_MD_CTX_new()) {
    reset();
}

Sha384::~Sha384() {
    EVP_MD_CTX_free(m_scratch);
    EVP_MD_CTX_free(m_context);
}

void Sha384::reset() {
    m_ok = m_context && m_scratch && EVP_DigestInit_ex(m_context, EVP_sha384(), nullptr) == 1;
}

void Sha384::addData(const char *data, qint64 length) {
    if (m_ok && length > 0)
        m_ok = EVP_DigestUpdate(m_context, data, static_cast<size_t>(length)) == 1;
}

QByteArray Sha384::result() const {
    if (!m_ok)
        return QByteArray();
    // Finish a copy so that the running digest can go on.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_MD_CTX_copy_ex(m_scratch, m_context) != 1 ||
        EVP_DigestFinal_ex(m_scratch, digest, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length));
}
