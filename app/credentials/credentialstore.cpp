/*
 * Turns the saved user name and password into a blob and back. The JSON is compressed, then
 * encrypted with AES-256-CBC under a key that PBKDF2-HMAC-SHA256 derives from the installation's
 * salt and a password built from the installation's prefix, a fresh nonce per blob and the machine
 * value. A blob therefore opens only where both the key material and the network address match.
 * The blob is the 4-byte nonce, then the 16-byte IV, then the ciphertext, and decryption reads
 * them back at those offsets.
 */
#include "app/credentials/credentialstore.h"
#include "app/credentials/credentialstore_p.h"

#include "app/config/configvalue.h"
#include "app/credentials/macaddress.h"

#include <QJsonDocument>
#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Both are read from the installed configuration on first use, so encrypting or decrypting before
// install() aborts the process.
const ConfigValue<QByteArray> kCredentialPasswordPrefix{
    [](const LauncherConfig &c) { return c.credentialPasswordPrefix; }};
const ConfigValue<QByteArray> kCredentialSalt{
    [](const LauncherConfig &c) { return c.credentialSalt; }};

constexpr int kPbkdf2Iterations = 1337;
constexpr int kPrefixSize = 128;
constexpr int kNonceSize = 4;
constexpr int kIvSize = 16;
constexpr int kKeySize = 32;
constexpr int kBlockSize = 16;
constexpr int kHeaderSize = kNonceSize + kIvSize;
// 128 prefix bytes, 4 nonce bytes and 8 machine-value bytes: 140 bytes in all.
constexpr int kKdfPasswordSize = kPrefixSize + kNonceSize + sizeof(quint64);
// The decompressor allocates what the plaintext's size field asks for before it reads a byte.
// Two line edits' worth of JSON stays far below this, escapes and all.
constexpr quint32 kMaxPlaintextSize = 1024 * 1024;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The key-derivation password is the installation's prefix, the blob's nonce and the machine
// value, least significant byte first.
bool deriveKey(const unsigned char *nonce, quint64 machineValue, unsigned char *key) {
    const QByteArray &prefix = kCredentialPasswordPrefix.get();
    const QByteArray &salt = kCredentialSalt.get();
    Q_ASSERT(prefix.size() == kPrefixSize);

    unsigned char password[kKdfPasswordSize] = {};
    // The configuration check holds the prefix at exactly 128 bytes; qMin keeps the copy inside
    // the buffer.
    std::memcpy(password, prefix.constData(), qMin(prefix.size(), kPrefixSize));
    std::memcpy(password + kPrefixSize, nonce, kNonceSize);
    qToLittleEndian(machineValue, password + kPrefixSize + kNonceSize);

    const int result =
        PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(password), kKdfPasswordSize,
                          reinterpret_cast<const unsigned char *>(salt.constData()), salt.size(),
                          kPbkdf2Iterations, EVP_sha256(), kKeySize, key);
    // The password carries key material, so it is wiped whether the derivation succeeded or not.
    OPENSSL_cleanse(password, sizeof password);
    return result == 1;
}

bool encrypt(const unsigned char *key, const unsigned char *iv, const QByteArray &plain,
             QByteArray *cipher) {
    const CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        return false;
    // Padding adds 1 to 16 bytes: 100 plaintext bytes become 112, and 96 become 112 as well, a
    // whole block of padding.
    cipher->resize(plain.size() + kBlockSize);
    auto *out = reinterpret_cast<unsigned char *>(cipher->data());
    int updateLength = 0;
    int finalLength = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
        EVP_EncryptUpdate(context.get(), out, &updateLength,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          plain.size()) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + updateLength, &finalLength) != 1)
        return false;
    cipher->resize(updateLength + finalLength);
    return true;
}

bool decrypt(const unsigned char *key, const unsigned char *iv, const unsigned char *cipher,
             int cipherLength, QByteArray *plain) {
    const CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        return false;
    // With padding, one update over the whole input holds back the last block for the final
    // step, so the input's length is room enough for both.
    plain->resize(cipherLength);
    auto *out = reinterpret_cast<unsigned char *>(plain->data());
    int updateLength = 0;
    int finalLength = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &updateLength, cipher, cipherLength) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + updateLength, &finalLength) != 1)
        return false;
    // Drops the room the stripped padding leaves: 112 ciphertext bytes with 12 bytes of padding
    // leave 100.
    plain->resize(updateLength + finalLength);
    return true;
}

} // namespace

QByteArray *encryptCredentials(const QJsonObject &credentials, quint64 machineValue) {
    // qCompress puts the uncompressed size, four bytes big-endian, in front of the zlib data;
    // decryption checks that header.
    const QByteArray plain =
        qCompress(QJsonDocument(credentials).toJson(QJsonDocument::Indented), -1);

    // Drawn before the key, which it feeds, so a failure here throws before there is anything to
    // wipe.
    unsigned char nonce[kNonceSize];
    if (RAND_bytes(nonce, kNonceSize) != 1)
        throw std::runtime_error("urandom failed");

    unsigned char key[kKeySize];
    unsigned char iv[kIvSize] = {};
    // The key and IV are wiped on every way out, failures included.
    const auto fail = [&](const char *what) {
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(iv, sizeof iv);
        throw std::runtime_error(what);
    };
    if (!deriveKey(nonce, machineValue, key))
        fail("encryption failed");
    if (RAND_bytes(iv, kIvSize) != 1)
        fail("urandom failed");
    QByteArray cipher;
    if (!encrypt(key, iv, plain, &cipher))
        fail("encryption failed");

    // Ownership passes to the caller, who deletes it.
    auto *blob = new QByteArray;
    blob->reserve(kHeaderSize + cipher.size());
    blob->append(reinterpret_cast<const char *>(nonce), kNonceSize);
    blob->append(reinterpret_cast<const char *>(iv), kIvSize);
    blob->append(cipher);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
    return blob;
}

// The address is looked up anew; with no qualifying interface the machine value is 0, which still
// yields a key.
QByteArray *encryptCredentials(const QJsonObject &credentials) {
    return encryptCredentials(credentials, macAddressValue());
}

QJsonObject decryptCredentials(const QByteArray &blob, quint64 machineValue) {
    if (blob.size() < kHeaderSize)
        throw std::runtime_error("decryption failed");
    const auto *bytes = reinterpret_cast<const unsigned char *>(blob.constData());

    unsigned char key[kKeySize];
    QByteArray plain;
    // The nonce is the first 4 bytes, the IV the next 16, the ciphertext the rest.
    const bool decrypted =
        deriveKey(bytes, machineValue, key) &&
        decrypt(key, bytes + kNonceSize, bytes + kHeaderSize, blob.size() - kHeaderSize, &plain);
    // Wiped before the result is checked, so success and failure both clear it.
    OPENSSL_cleanse(key, sizeof key);
    if (!decrypted)
        throw std::runtime_error("decryption failed");

    // qUncompress would allocate what that header asks for; a header of 0x00100001, one byte over
    // a mebibyte, is refused first.
    if (plain.size() >= 4 && qFromBigEndian<quint32>(plain.constData()) > kMaxPlaintextSize)
        throw std::runtime_error("parsing post decryption failed");
    // Data that is not compressed uncompresses to nothing, which is no document either.
    const QJsonDocument document = QJsonDocument::fromJson(qUncompress(plain));
    if (document.isNull())
        throw std::runtime_error("parsing post decryption failed");
    // A JSON array rather than an object comes back as an empty object, not as an error.
    return document.object();
}

QJsonObject decryptCredentials(const QByteArray &blob) {
    // A blob written while another adapter qualified yields a different key; the padding check
    // then fails as a rule, and a chance pass ends in the parsing error.
    return decryptCredentials(blob, macAddressValue());
}
