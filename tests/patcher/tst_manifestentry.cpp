/*
 * Tests three parts of the patcher on their own. The first part is the name a manifest entry is
 * fetched under. The second is whether the incremental SHA-384 hasher agrees with Qt's one-shot
 * hash however the input is split. The third is that a single configured mirror cannot be
 * advanced. QtTest runs initTestCase first, so the offline configuration is in place before the
 * mirror test relies on its single base URL and its mirror count of one.
 */
#include "patcher/manifestentry.h"
#include "patcher/mirrors.h"
#include "patcher/sha384.h"
#include "tests/support/offlineconfig.h"
#include "tests/support/testmain.h"

#include <QCryptographicHash>
#include <QTest>

class TestManifestEntry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void remoteName_data();
    void remoteName();
    void sha384_data();
    void sha384();
    void singleBaseUrlNeverAdvances();
};

void TestManifestEntry::initTestCase() {
    testsupport::installOfflineConfig();
}

void TestManifestEntry::remoteName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("x86");
    QTest::addColumn<QString>("expected");

    // These rows show "_x86" going before the first dot of the file name, not the last
    // ("pack.tar.gz" becomes "pack_x86.tar.gz"). A dot in a folder name is ignored.
    QTest::newRow("dll") << "bin/client.dll" << true << "bin/client_x86.dll";
    QTest::newRow("double suffix") << "data/pack.tar.gz" << true << "data/pack_x86.tar.gz";
    QTest::newRow("no suffix") << "bin/tool" << true << "bin/tool_x86";
    QTest::newRow("dot in folder") << "data.old/readme" << true << "data.old/readme_x86";
    QTest::newRow("top level") << "game.exe" << true << "game_x86.exe";
    // When x86 is false the path comes back unchanged, with or without a suffix.
    QTest::newRow("not x86") << "bin/client.dll" << false << "bin/client.dll";
    QTest::newRow("not x86, no suffix") << "data.old/readme" << false << "data.old/readme";
}

void TestManifestEntry::remoteName() {
    QFETCH(QString, path);
    QFETCH(bool, x86);
    QFETCH(QString, expected);

    ManifestEntry entry;
    entry.path = path;
    entry.x86 = x86;
    QCOMPARE(entry.remoteName(), expected);
}

void TestManifestEntry::sha384_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("piece");

    // 3 * 8192 + 17 = 24593 bytes: three whole 8192-byte spans and 17 bytes more. The i >> 9 term
    // shifts the byte pattern every 512 bytes.
    QByteArray large(3 * 8192 + 17, Qt::Uninitialized);
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + (i >> 9));
    // With no data the loop body never runs, so the result must be the digest of nothing.
    QTest::newRow("empty") << QByteArray() << 1;
    QTest::newRow("abc") << QByteArray("abc") << 3;
    QTest::newRow("large in one piece") << large << large.size();
    // At 8191 a piece, 24593 bytes go in as three pieces of 8191 and a last one of 20.
    QTest::newRow("large in uneven pieces") << large << 8191;
}

void TestManifestEntry::sha384() {
    QFETCH(QByteArray, data);
    QFETCH(int, piece);

    Sha384 hash;
    // Thirty bytes fed and then reset: the digest must show none of them.
    hash.addData("left over from an earlier file", 30);
    hash.reset();
    for (int at = 0; at < data.size(); at += piece)
        hash.addData(data.constData() + at, qMin<qint64>(piece, data.size() - at));

    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha384);
    QCOMPARE(hash.result(), expected);
    // Asking twice must not disturb the running digest.
    QCOMPARE(hash.result(), expected);
    // One more byte after result() must yield the digest of data plus 'x', so result() leaves the
    // running state able to continue.
    hash.addData("x", 1);
    QCOMPARE(hash.result(), QCryptographicHash::hash(data + 'x', QCryptographicHash::Sha384));
}

void TestManifestEntry::singleBaseUrlNeverAdvances() {
    // With exactly one mirror, advanceMirror returns false every time and the base URL stays the
    // same.
    QCOMPARE(kMirrorCount.get(), 1);
    QCOMPARE(currentMirrorBaseUrl(), testsupport::kOfflineReleaseBaseUrl);
    QVERIFY(!advanceMirror());
    QVERIFY(!advanceMirror());
    QCOMPARE(currentMirrorBaseUrl(), testsupport::kOfflineReleaseBaseUrl);
}

PEBBLECREST_TEST_GUILESS_MAIN(TestManifestEntry)
#include "tst_manifestentry.moc"
