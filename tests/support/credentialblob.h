#pragma once

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>

// Blobs of the saved-credential store made without the store: the layout it must read, with
// the key material that tests install.
namespace testsupport {

inline QByteArray credentialTestPrefix() {
    QByteArray prefix(128, '\0');
    for (int i = 0; i < prefix.size(); ++i)
        prefix[i] = char(i * 7 + 3);
    return prefix;
}

inline QByteArray credentialTestSalt() {
    return QByteArrayLiteral("pebblecrest test salt, 32 bytes.");
}

// The machine value as it goes into the key-derivation password: least significant byte first.
inline QByteArray littleEndianBytes(quint64 value) {
    QByteArray bytes;
    for (int i = 0; i < 8; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
    return bytes;
}

inline QByteArray deriveCredentialKey(const QByteArray &nonce, const QByteArray &machineBytes) {
    const QByteArray password = credentialTestPrefix() + nonce + machineBytes;
    const QByteArray salt = credentialTestSalt();
    Q_ASSERT(password.size() == 140);
    QByteArray key(32, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                                     reinterpret_cast<const unsigned char *>(salt.constData()),
                                     salt.size(), 1337, EVP_sha256(), key.size(),
                                     reinterpret_cast<unsigned char *>(key.data()));
    Q_ASSERT(ok == 1);
    Q_UNUSED(ok)
    return key;
}

// AES-256-CBC in one direction; a null result when OpenSSL refuses (bad padding, bad length).
inline QByteArray runCipher(bool encrypt, const QByteArray &key, const QByteArray &iv,
                            const QByteArray &input, bool padding = true) {
    using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
    const CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    QByteArray output(input.size() + 32, '\0');
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    const auto *in = reinterpret_cast<const unsigned char *>(input.constData());
    int length = 0;
    int finalLength = 0;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), padding ? 1 : 0) != 1 ||
        EVP_CipherUpdate(context.get(), out, &length, in, input.size()) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + length, &finalLength) != 1)
        return QByteArray();
    output.resize(length + finalLength);
    return output;
}

// A blob whose ciphertext opens, under the test key material and the machine value, to the
// payload: the compressed plaintext the store decompresses.
inline QByteArray sealBlob(const QByteArray &payload, quint64 machineValue,
                           const QByteArray &nonce = QByteArrayLiteral("\x11\x22\x33\x44"),
                           const QByteArray &iv = QByteArrayLiteral("0123456789abcdef"),
                           bool padding = true) {
    const QByteArray key = deriveCredentialKey(nonce, littleEndianBytes(machineValue));
    const QByteArray cipher = runCipher(true, key, iv, payload, padding);
    Q_ASSERT(!cipher.isEmpty());
    return nonce + iv + cipher;
}

} // namespace testsupport
