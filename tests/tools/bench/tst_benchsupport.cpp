/*
 * Checks the benchmark helpers one by one. It covers generated test files (their size and how the
 * seed decides their bytes), manifest.json built from a sha384sum listing, the peak resident
 * memory reading, the BareMechanism rounds, and PlainDownload against a local DevService. Each
 * test works in its own QTemporaryDir, so no files are shared between rows or tests.
 */
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"
#include "tools/bench/baremechanism.h"
#include "tools/bench/benchutil.h"
#include "tools/bench/plaindownload.h"
#include "tools/devservice/devservice.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using testsupport::readFile;

namespace {

// Lower-case hex, the form the manifest rows must carry; the "upper-case digest" row relies on
// this to build a listing that is rejected.
QByteArray sha384Hex(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha384).toHex();
}

} // namespace

class TestBenchSupport : public QObject {
    Q_OBJECT

private slots:
    void generateFileSizes_data();
    void generateFileSizes();
    void generateFileSeeds();
    void manifestListsSizesAndDigests();
    void manifestRejects_data();
    void manifestRejects();
    void peakResidentMemoryFollowsUse();
    void bareMechanismRunsEachFile_data();
    void bareMechanismRunsEachFile();
    void plainDownload_data();
    void plainDownload();
};

// An empty file, a size below a word, and three whole MiB plus three bytes, so that a partial tail
// follows whole blocks.
void TestBenchSupport::generateFileSizes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("less than a word") << qint64(5);
    QTest::newRow("several blocks and a tail") << qint64(3 * 1024 * 1024 + 3);
}

void TestBenchSupport::generateFileSizes() {
    QFETCH(qint64, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QString error;
    // The seed is arbitrary here: only the size is compared. Content is checked in
    // generateFileSeeds.
    QVERIFY2(bench::generateFile(path, bytes, 7, &error), qPrintable(error));
    QCOMPARE(QFileInfo(path).size(), bytes);
}

void TestBenchSupport::generateFileSeeds() {
    QTemporaryDir dir;
    QString error;
    const qint64 bytes = 2 * 1024 * 1024;
    // The second character of each name picks the seed: "a1" and "b1" get seed 1, "c2" gets seed
    // 2. Equal seeds must give equal bytes and different seeds different bytes. Two MiB lets the
    // halves be compared below.
    for (const char *name : {"a1", "b1", "c2"})
        QVERIFY(bench::generateFile(dir.filePath(QLatin1String(name)), bytes,
                                    name[1] == '1' ? 1 : 2, &error));
    const QByteArray a = readFile(dir.filePath(QStringLiteral("a1")));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("b1"))), a);
    QVERIFY(readFile(dir.filePath(QStringLiteral("c2"))) != a);
    // The second MiB must not repeat the first, or a server or disk could dedupe it.
    QVERIFY(a.left(1 << 20) != a.mid(1 << 20));
}

void TestBenchSupport::manifestListsSizesAndDigests() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));
    const QByteArray one = "first file";
    const QByteArray two(5000, 'x');
    QFile a(dir.filePath(QStringLiteral("a.dat")));
    QFile b(dir.filePath(QStringLiteral("data/b.dat")));
    QVERIFY(a.open(QIODevice::WriteOnly) && a.write(one) == one.size());
    QVERIFY(b.open(QIODevice::WriteOnly) && b.write(two) == two.size());
    a.close();
    b.close();

    // Both forms that sha384sum writes: text mode with a "./" prefix, and binary mode.
    const QByteArray listing = sha384Hex(one) + "  ./a.dat\n" + sha384Hex(two) + " *data/b.dat\n";
    QString error;
    QVERIFY2(bench::writeManifest(dir.path(), listing, &error), qPrintable(error));

    // writeManifest puts manifest.json into the listed folder itself, beside the files.
    const QJsonObject files =
        QJsonDocument::fromJson(readFile(dir.filePath(QStringLiteral("manifest.json"))))
            .object()
            .value(QStringLiteral("files"))
            .toObject();
    // QJsonObject keeps its keys sorted, so this also checks that no other entry was added.
    QCOMPARE(files.keys(), (QStringList{QStringLiteral("a.dat"), QStringLiteral("data/b.dat")}));
    const QJsonObject entry = files.value(QStringLiteral("data/b.dat")).toObject();
    QCOMPARE(entry.value(QStringLiteral("size")).toInt(), two.size());
    QCOMPARE(entry.value(QStringLiteral("sha384")).toString().toLatin1(), sha384Hex(two));
}

void TestBenchSupport::manifestRejects_data() {
    QTest::addColumn<QByteArray>("listing");
    // One digest, of the single byte "x", serves every row; a.dat below holds exactly that byte.
    const QByteArray digest = sha384Hex("x");
    QTest::newRow("upper-case digest") << digest.toUpper() + "  a.dat\n";
    QTest::newRow("short digest") << digest.left(64) + "  a.dat\n";
    QTest::newRow("missing file") << digest + "  nothere.dat\n";
    QTest::newRow("absolute path") << digest + "  /etc/hostname\n";
    QTest::newRow("not a listing") << QByteArray("sha384sum: a.dat: No such file\n");
    // The launcher reads sizes as 32-bit integers: a larger file would be listed as size 0.
    QTest::newRow("beyond 32 bits") << digest + "  huge.dat\n";
}

// Every row must fail. The folder holds a.dat with the byte "x" and huge.dat of 2^31 = 2147483648
// bytes, one past the largest signed 32-bit value.
void TestBenchSupport::manifestRejects() {
    QFETCH(QByteArray, listing);
    QTemporaryDir dir;
    QFile a(dir.filePath(QStringLiteral("a.dat")));
    QVERIFY(a.open(QIODevice::WriteOnly) && a.write("x") == 1);
    QFile huge(dir.filePath(QStringLiteral("huge.dat")));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 31)); // sparse
    QString error;
    // A failure must leave both an error message and no manifest.json behind.
    QVERIFY(!bench::writeManifest(dir.path(), listing, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("manifest.json"))));
}

// The vector fills 64 MiB with ones, touching every page, so the peak must rise by at least 60 *
// 1024 = 61440 KiB. The 4 MiB gap allows for pages already counted in the peak.
void TestBenchSupport::peakResidentMemoryFollowsUse() {
    const qint64 before = bench::peakResidentKiB();
    QVERIFY(before > 0);
    std::vector<char> block(64 * 1024 * 1024, 1);
    const qint64 after = bench::peakResidentKiB();
    QVERIFY2(after - before >= 60 * 1024,
             qPrintable(QStringLiteral("%1 -> %2 KiB").arg(before).arg(after)));
    // Reading the block after the second measurement keeps it in use until then.
    QCOMPARE(block[block.size() / 2], char(1));
}

void TestBenchSupport::bareMechanismRunsEachFile_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("many") << 200;
}

// Even with no files, allDone must be emitted exactly once, and completed() must equal the count.
void TestBenchSupport::bareMechanismRunsEachFile() {
    QFETCH(int, count);
    BareMechanism mechanism(count);
    QSignalSpy done(&mechanism, &BareMechanism::allDone);
    mechanism.start();
    // Two hundred thread hand-overs: generous for a loaded machine or a sanitizer build.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
    QCOMPARE(mechanism.completed(), count);
    // No further round starts after the last one.
    QTest::qWait(20);
    QCOMPARE(done.count(), 1);
    QCOMPARE(mechanism.completed(), count);
}

void TestBenchSupport::plainDownload_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("rightDigest");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("stored and verified") << 200 << true << true << true;
    QTest::newRow("wrong digest") << 200 << false << true << false;
    QTest::newRow("not found") << 404 << true << true << false;
    QTest::newRow("target not writable") << 200 << true << false << false;
}

// Each row varies one thing from the passing case: the status served, the expected digest, or
// whether the target can be written.
void TestBenchSupport::plainDownload() {
    QFETCH(int, status);
    QFETCH(bool, rightDigest);
    QFETCH(bool, writable);
    QFETCH(bool, succeeds);

    // Large enough to arrive in many readyRead rounds.
    QByteArray body;
    // About 3 MiB of decimal numbers, each followed by a space.
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
        body += QByteArray::number(i) + ' ';

    devservice::DevService server([] {
        devservice::DevService::Options options;
        options.tls = false;
        return options;
    }());
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    server.putFile(QStringLiteral("f"), body);
    // Only for the 404 row: the Status fault answers /release/f with that status instead of the
    // file. Only the kind and status in the fault carry a value.
    if (status != 200)
        server.setFault(QStringLiteral("/release/f"),
                        devservice::Fault{devservice::Fault::Kind::Status, status, 0, 0, {}});

    QTemporaryDir dir;
    // The unwritable case is a path inside a folder that does not exist.
    const QString path = writable ? dir.filePath(QStringLiteral("out.bin"))
                                  : dir.filePath(QStringLiteral("missing/out.bin"));
    const QUrl url(server.releaseBaseUrl() + QStringLiteral("f"));
    // The digest of "other" cannot match the body, so that row must fail after the download.
    PlainDownload download(url, path, rightDigest ? sha384Hex(body) : sha384Hex("other"));
    QSignalSpy done(&download, &PlainDownload::done);
    download.start();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(download.succeeded(), succeeds);
    // Success and an empty error text must always go together.
    QCOMPARE(download.error().isEmpty(), succeeds);
    if (succeeds) {
        QCOMPARE(download.bytesWritten(), qint64(body.size()));
        QCOMPARE(readFile(path), body);
    }
}

PEBBLECREST_TEST_GUILESS_MAIN(TestBenchSupport)
#include "tst_benchsupport.moc"
