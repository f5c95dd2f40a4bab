/*
 * Tests the credential blob codec. encryptCredentials turns a JSON object and a 64-bit machine
 * value into a blob made of a 4-byte nonce, a 16-byte IV and ciphertext in 16-byte blocks, and
 * decryptCredentials turns it back or throws std::runtime_error. Round trips, per-save randomness
 * and a blob opened by hand pin the format. sealBlob builds blobs with a chosen payload, nonce, IV
 * and padding, so each failure path can be reached. Failures are split by their text: "decryption
 * failed" when the blob cannot be deciphered, and "parsing post decryption failed" when the
 * deciphered bytes are not compressed JSON.
 */
#include "app/credentials/credentialstore.h"
#include "app/credentials/credentialstore_p.h"
#include "app/credentials/macaddress.h"
#include "app/credentials/macaddress_p.h"
#include "tests/support/credentialblob.h"
#include "tests/support/offlineconfig.h"
#include "tests/support/testmain.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace testsupport;

namespace {

QJsonObject credentials(const QString &username, const QString &password) {
    return QJsonObject{{QStringLiteral("username"), username},
                       {QStringLiteral("password"), password}};
}

// The text of the std::runtime_error that the call throws.
QString thrownText(const std::function<void()> &call) {
    try {
        call();
    } catch (const std::runtime_error &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        // These marker texts let a failed comparison show that a different exception, or none,
        // came back, instead of showing an empty string.
        return QStringLiteral("<not a std::runtime_error>");
    }
    return QStringLiteral("<nothing thrown>");
}

QString decryptFailure(const QByteArray &blob, quint64 machineValue) {
    return thrownText([&] { decryptCredentials(blob, machineValue); });
}

// This is the exact text that is compressed for player/hunter2: indented JSON with its keys in
// Qt's sorted order, 56 bytes long, which blobLayout compares byte for byte.
const QByteArray kJson = QByteArrayLiteral("{\n"
                                           "    \"password\": \"hunter2\",\n"
                                           "    \"username\": \"player\"\n"
                                           "}\n");
// It is a six-byte value, as a hardware address gives, so its top two bytes are zero and a row
// below can set bit 56 outside it.
constexpr quint64 kMachine = 0x0123456789ABull;

} // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void roundTripOnThisMachine();
    void twoSavesDiffer();
    void blobLayout();
    void otherMachineValue_data();
    void otherMachineValue();
    void shortBlob_data();
    void shortBlob();
    void damagedBlob_data();
    void damagedBlob();
    void notCompressedJson_data();
    void notCompressedJson();
};

void TestCredentialStore::initTestCase() {
    const LauncherConfig config = offlineConfig();
    // Checks that the offline salt is 32 bytes long, then installs the config once for every test
    // function below.
    QCOMPARE(config.credentialSalt.size(), 32);
    LauncherConfig::install(config);
}

void TestCredentialStore::roundTrip_data() {
    QTest::addColumn<QJsonObject>("saved");
    QTest::addColumn<quint64>("machineValue");

    QTest::newRow("plain") << credentials(QStringLiteral("player"), QStringLiteral("hunter2"))
                           << kMachine;
    // Zero stands for a machine with no interface and all ones for the largest value; both must
    // still round-trip.
    QTest::newRow("empty fields, no interface") << credentials(QString(), QString()) << quint64(0);
    QTest::newRow("non-ASCII and JSON escapes")
        << credentials(QStringLiteral("J\u00fcrgen \u00e9\u4e16"),
                       QStringLiteral("\"quote\" back\\slash\nnew line\t\u2713"))
        << ~quint64(0);
    // A password of 3003 characters makes the ciphertext span many blocks.
    QTest::newRow("long password, many blocks")
        << credentials(QStringLiteral("player"), QString(3000, QLatin1Char('x')) + "end")
        << kMachine;
}

void TestCredentialStore::roundTrip() {
    QFETCH(QJsonObject, saved);
    QFETCH(quint64, machineValue);

    const std::unique_ptr<QByteArray> blob(encryptCredentials(saved, machineValue));
    QVERIFY(blob);
    // There must be at least one ciphertext block after the 20 bytes of nonce and IV, and only
    // whole blocks.
    QVERIFY(blob->size() >= 20 + 16);
    QCOMPARE((blob->size() - 20) % 16, 0);
    QCOMPARE(decryptCredentials(*blob, machineValue), saved);
}

// The public functions bind to this machine's value, whatever interface it has.
void TestCredentialStore::roundTripOnThisMachine() {
    const QJsonObject saved = credentials(QStringLiteral("player"), QStringLiteral("hunter2"));
    const std::unique_ptr<QByteArray> blob(encryptCredentials(saved));
    QCOMPARE(decryptCredentials(*blob), saved);
    // The one-argument forms must match the two-argument forms given this machine's
    // macAddressValue().
    QCOMPARE(decryptCredentials(*blob, macAddressValue()), saved);
}

void TestCredentialStore::twoSavesDiffer() {
    const QJsonObject saved = credentials(QStringLiteral("player"), QStringLiteral("hunter2"));
    const std::unique_ptr<QByteArray> first(encryptCredentials(saved, kMachine));
    const std::unique_ptr<QByteArray> second(encryptCredentials(saved, kMachine));

    // Each save draws a fresh nonce and IV, so the ciphertext differs as well, yet both blobs open
    // to the same object.
    QVERIFY(first->left(4) != second->left(4));       // nonce
    QVERIFY(first->mid(4, 16) != second->mid(4, 16)); // IV
    QVERIFY(first->mid(20) != second->mid(20));
    QCOMPARE(decryptCredentials(*first, kMachine), saved);
    QCOMPARE(decryptCredentials(*second, kMachine), saved);
}

// Reads a stored blob by hand: a change in the layout, the key derivation, the byte order of the
// machine value or the compression would lock players out of what they saved before.
void TestCredentialStore::blobLayout() {
    const quint64 machineValue = macAddressValue(QStringLiteral("01:23:45:67:89:AB"));
    const std::unique_ptr<QByteArray> blob(encryptCredentials(
        credentials(QStringLiteral("player"), QStringLiteral("hunter2")), machineValue));

    const QByteArray nonce = blob->left(4);
    const QByteArray iv = blob->mid(4, 16);
    const QByteArray cipher = blob->mid(20);
    // The key input is the machine value as eight bytes, least significant first: 0x0123456789AB
    // gives AB 89 67 45 23 01 00 00.
    const QByteArray key =
        deriveCredentialKey(nonce, QByteArrayLiteral("\xAB\x89\x67\x45\x23\x01\x00\x00"));
    // Passing false deciphers; the test treats an empty result as a failed opening.
    const QByteArray plain = runCipher(false, key, iv, cipher);
    QVERIFY2(!plain.isEmpty(), "the blob does not open with the independently derived key");

    // The payload uses the default level -1, and qCompress puts the uncompressed size in front,
    // big-endian: 0x38 is 56, the length of kJson.
    QCOMPARE(plain, qCompress(kJson, -1));
    QCOMPARE(plain.left(4), QByteArrayLiteral("\x00\x00\x00\x38"));
    QCOMPARE(qUncompress(plain), kJson);
}

void TestCredentialStore::otherMachineValue_data() {
    QTest::addColumn<quint64>("otherValue");

    // Each row differs from kMachine in one way: one bit, a byte no six-byte address fills, no
    // interface at all, or the six bytes reversed, which catches a key built in the wrong byte
    // order.
    QTest::newRow("lowest bit") << (kMachine ^ 1);
    QTest::newRow("highest byte") << (kMachine | (quint64(1) << 56));
    QTest::newRow("no interface") << quint64(0);
    QTest::newRow("bytes in the other order") << quint64(0xAB8967452301ull);
}

void TestCredentialStore::otherMachineValue() {
    QFETCH(quint64, otherValue);
    // A fixed blob, so that the outcome under the other key is the same on every run.
    const QByteArray blob = sealBlob(qCompress(kJson), kMachine);
    QCOMPARE(decryptCredentials(blob, kMachine),
             credentials(QStringLiteral("player"), QStringLiteral("hunter2")));
    // A wrong key garbles the last block, so it is the padding check that must reject it, giving
    // the decryption text and not the parse text.
    QCOMPARE(decryptFailure(blob, otherValue), QStringLiteral("decryption failed"));
}

void TestCredentialStore::shortBlob_data() {
    QTest::addColumn<QByteArray>("blob");

    const QByteArray blob = sealBlob(qCompress(kJson), kMachine);
    // Every row is shorter than nonce, IV and one block (36 bytes); the 20-byte row has a nonce
    // and an IV but nothing to decipher.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << blob.left(1);
    QTest::newRow("nonce only") << blob.left(4);
    QTest::newRow("19 bytes") << blob.left(19);
    QTest::newRow("nonce and IV, no ciphertext") << blob.left(20);
}

void TestCredentialStore::shortBlob() {
    QFETCH(QByteArray, blob);
    QCOMPARE(decryptFailure(blob, kMachine), QStringLiteral("decryption failed"));
}

void TestCredentialStore::damagedBlob_data() {
    QTest::addColumn<QByteArray>("blob");

    const QByteArray payload = qCompress(kJson);
    const QByteArray blob = sealBlob(payload, kMachine);

    // Both of these rows leave the ciphertext one byte off a whole block.
    QTest::newRow("last byte missing") << blob.left(blob.size() - 1);
    QTest::newRow("one byte too many") << blob + 'x';
    // A different first nonce byte derives a different key.
    QTest::newRow("nonce changed") << QByteArray(blob).replace(0, 1, "\x12");
    {
        // In CBC the byte before the last block flips the padding byte that it covers.
        QByteArray damaged = blob;
        // Byte size-17 is the last byte of the second-to-last block; XOR with 0x80 turns any
        // padding value from 1 to 16 into 0x81 to 0x90, which a 16-byte block cannot hold.
        damaged[damaged.size() - 17] = char(damaged.at(damaged.size() - 17) ^ 0x80);
        QTest::newRow("padding byte damaged in transit") << damaged;
    }

    // Whole blocks encrypted without padding, ending in padding that PKCS#7 does not allow.
    const auto badPadding = [&](const QByteArray &tail) {
        QByteArray padded = payload;
        // Appends 0x01 bytes until payload plus tail end on a block boundary, so the tail becomes
        // the last bytes of the final block.
        while ((padded.size() + tail.size()) % 16 != 0)
            padded.append('\x01');
        return sealBlob(padded + tail, kMachine, QByteArrayLiteral("\x11\x22\x33\x44"),
                        QByteArrayLiteral("0123456789abcdef"), false);
    };
    QTest::newRow("padding byte zero") << badPadding(QByteArrayLiteral("\x00"));
    // 0x11 is 17, more than one 16-byte block can carry; in the next row the last byte claims
    // three padding bytes, but the byte before it is 2.
    QTest::newRow("padding longer than a block") << badPadding(QByteArrayLiteral("\x11"));
    QTest::newRow("padding bytes disagree") << badPadding(QByteArrayLiteral("\x03\x02\x03"));
}

void TestCredentialStore::damagedBlob() {
    QFETCH(QByteArray, blob);
    QCOMPARE(decryptFailure(blob, kMachine), QStringLiteral("decryption failed"));
}

void TestCredentialStore::notCompressedJson_data() {
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("JSON, not compressed") << kJson;
    // Two bytes cannot hold the four-byte size prefix that qCompress output begins with.
    QTest::newRow("shorter than the size field") << QByteArrayLiteral("{}");
    QTest::newRow("compressed text that is not JSON") << qCompress("player:hunter2");
    QTest::newRow("compressed nothing") << qCompress(QByteArray());
    QTest::newRow("compressed JSON cut short") << qCompress(kJson).chopped(6);
    // 0x40 claims 64 uncompressed bytes, but what follows is not compressed data.
    QTest::newRow("size field with garbage") << QByteArrayLiteral("\x00\x00\x00\x40garbage");
    // The size field is the decompressor's allocation; credentials never need a megabyte.
    QTest::newRow("size field asks for 2 GB")
        << QByteArrayLiteral("\x7f\xf0\x00\x00") + qCompress(kJson).mid(4);
    // 0x00100001 is 1,048,577, one byte past 2^20, so the test expects sizes just past 2^20 to be
    // refused, as the 0x7ff00000 request is.
    QTest::newRow("size field one byte over a megabyte")
        << QByteArrayLiteral("\x00\x10\x00\x01") + qCompress(kJson).mid(4);
}

void TestCredentialStore::notCompressedJson() {
    QFETCH(QByteArray, payload);
    const QByteArray blob = sealBlob(payload, kMachine);
    // Each payload is sealed with valid padding under the right key, so only the parse step can
    // fail.
    QCOMPARE(decryptFailure(blob, kMachine), QStringLiteral("parsing post decryption failed"));
}

PEBBLECREST_TEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"
