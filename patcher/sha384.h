#pragma once

#include <QByteArray>
#include <QtGlobal>

typedef struct evp_md_ctx_st EVP_MD_CTX;

// A running SHA-384 digest on OpenSSL's EVP interface. result() may be called any number of
// times and does not end the running digest.
class Sha384 {
public:
    Sha384();
    ~Sha384();
    Sha384(const Sha384 &) = delete;
    Sha384 &operator=(const Sha384 &) = delete;

    void reset();
    void addData(const char *data, qint64 length);
    // The 48 raw bytes; empty when the crypto library failed, which no digest text can match.
    QByteArray result() const;

private:
    EVP_MD_CTX *m_context;
    // Made on the first result() only: a check that never asks for a digest needs one context.
    mutable EVP_MD_CTX *m_scratch = nullptr;
    // The digest of the data so far, kept until more data or a reset changes it.
    mutable QByteArray m_result;
    mutable bool m_resultValid = false;
    bool m_ok = false;
};
