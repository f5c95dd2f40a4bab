/*
 * Checks how ReleaseManifest::fromJson turns a manifest body into its readable flag, removal list,
 * launcher-outdated fields and file entries. Each test builds a JSON body, parses it with a 32-bit
 * flag and compares the parts of the result. described() flattens the file entries into one text
 * line each, so a whole list compares in a single QCOMPARE. document covers the top-level shape,
 * launcherVersion covers the version check that empties both lists, and fileEntry covers the size,
 * digest, platform and 32-bit variant rules for each file.
 */
#include "patcher/releasemanifest.h"
#include "tests/support/testmain.h"

#include <QTest>

namespace {

// Each file as "path size sha384 x86", for one comparison of the whole list.
QStringList described(const QList<ManifestEntry> &files) {
    // An empty digest prints as "-" so that a missing sha384 stays visible as its own column, and
    // a file not marked x86 prints "own". For example, a.dat with size 0, no digest and x86 false
    // gives "a.dat 0 - own".
    QStringList lines;
    for (const ManifestEntry &file : files)
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(file.path)
                     .arg(file.size)
                     .arg(file.sha384.isEmpty() ? QStringLiteral("-") : file.sha384)
                     .arg(file.x86 ? QStringLiteral("x86") : QStringLiteral("own"));
    return lines;
}

} // namespace

class TestReleaseManifest : public QObject {
    Q_OBJECT
private slots:
    void document_data();
    void document();
    void launcherVersion_data();
    void launcherVersion();
    void fileEntry_data();
    void fileEntry();
};

void TestReleaseManifest::document_data() {
    // Each row gives the body bytes, whether fromJson should call it readable, the expected
    // removal list and the expected described file lines.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("files");

    // Bodies that are not a complete JSON document come back unreadable with both lists empty.
    // This includes an empty body, markup, a bare number and an object cut off mid-way.
    QTest::newRow("empty") << QByteArray() << false << QStringList() << QStringList();
    QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>") << false << QStringList()
                              << QStringList();
    QTest::newRow("top-level number")
        << QByteArray("42") << false << QStringList() << QStringList();
    QTest::newRow("cut short") << QByteArray(R"({"files": {"a.dat": {"size": 1)") << false
                               << QStringList() << QStringList();
    // A well-formed document whose top level is an array is still readable but yields nothing,
    // just as {} does.
    QTest::newRow("top-level array")
        << QByteArray(R"(["a.dat"])") << true << QStringList() << QStringList();
    QTest::newRow("empty object") << QByteArray("{}") << true << QStringList() << QStringList();
    // Entries of removedFiles that are not strings keep their place as empty strings rather than
    // being dropped. Paths pass through as written, so "../x" comes back unchanged.
    QTest::newRow("removals in order, other kinds as empty text")
        << QByteArray(R"({"removedFiles": ["b.dat", 7, "a.dat", null, "../x"]})") << true
        << QStringList{"b.dat", "", "a.dat", "", "../x"} << QStringList();
    QTest::newRow("removals not an array")
        << QByteArray(R"({"removedFiles": "a.dat"})") << true << QStringList() << QStringList();
    // Entries come back sorted by key in code unit order, so "../out.dll" ('.') comes before
    // "A.dat", which comes before "a.dat". An entry with no members gets size 0, no digest and the
    // entry's own build.
    QTest::newRow("files in code unit order, paths as written")
        << QByteArray(R"({"files": {"b.dat": {}, "a.dat": {}, "A.dat": {}, "../out.dll": {}}})")
        << true << QStringList()
        << QStringList{"../out.dll 0 - own", "A.dat 0 - own", "a.dat 0 - own", "b.dat 0 - own"};
    QTest::newRow("files not an object")
        << QByteArray(R"({"files": ["a.dat"]})") << true << QStringList() << QStringList();
    // An entry value that is not an object still yields a file line, with the same defaults as {}.
    QTest::newRow("entry not an object") << QByteArray(R"({"files": {"a.dat": 12}})") << true
                                         << QStringList() << QStringList{"a.dat 0 - own"};
}

void TestReleaseManifest::document() {
    QFETCH(QByteArray, body);
    QFETCH(bool, readable);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, files);

    // The 32-bit flag is false here, and none of these bodies has launcherVersions, so
    // launcherOutdated is expected false on every row.
    const ReleaseManifest manifest = ReleaseManifest::fromJson(body, false);
    QCOMPARE(manifest.readable, readable);
    QVERIFY(!manifest.launcherOutdated);
    QCOMPARE(manifest.removedFiles, removed);
    QCOMPARE(described(manifest.files), files);
}

void TestReleaseManifest::launcherVersion_data() {
    QTest::addColumn<QByteArray>("versions"); // the member's JSON, or empty: no member
    QTest::addColumn<bool>("outdated");

    // Only the exact string "2.0.1" under win32 counts as current. A missing member, an empty
    // object or a non-object value also count as current.
    QTest::newRow("equal") << QByteArray(R"({"win32": "2.0.1", "linux": "1.0"})") << false;
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("not an object") << QByteArray(R"("1.0.0")") << false;
    // The comparison is on text, not on order, so a higher version is just as outdated as a lower
    // one.
    QTest::newRow("higher") << QByteArray(R"({"win32": "2.0.2"})") << true;
    QTest::newRow("lower") << QByteArray(R"({"win32": "1.9.9"})") << true;
    QTest::newRow("trailing blank") << QByteArray(R"({"win32": "2.0.1 "})") << true;
    // An object without win32 counts as outdated once it has any key, yet {} does not, so an empty
    // object is treated like a missing member.
    QTest::newRow("other platforms only") << QByteArray(R"({"linux": "2.0.1"})") << true;
    QTest::newRow("version as number") << QByteArray(R"({"win32": 2.01})") << true;
}

void TestReleaseManifest::launcherVersion() {
    QFETCH(QByteArray, versions);
    QFETCH(bool, outdated);

    // The other members are fixed, so each row shows what an outdated result throws away: the
    // removal, the file, and whether the message and link are filled.
    QByteArray body = R"({"removedFiles": ["old.dat"], "files": {"a.dat": {"size": 1}},
                          "outdatedMessage": {"message": "Get the new one.",
                                              "link": "https://example.org/get"})";
    // The member is spliced in before the closing brace, and an empty column leaves
    // launcherVersions out entirely.
    if (!versions.isEmpty())
        body += ", \"launcherVersions\": " + versions;
    body += '}';

    const ReleaseManifest manifest = ReleaseManifest::fromJson(body, false);
    QVERIFY(manifest.readable);
    QCOMPARE(manifest.launcherOutdated, outdated);
    // An outdated launcher hears why and goes no further; a current one never needs the text.
    QCOMPARE(manifest.outdatedMessage, outdated ? QStringLiteral("Get the new one.") : QString());
    QCOMPARE(manifest.outdatedLink,
             outdated ? QStringLiteral("https://example.org/get") : QString());
    // When the launcher is outdated, both lists are expected empty even though the body has one
    // removal and one file.
    QCOMPARE(manifest.removedFiles, outdated ? QStringList() : QStringList{"old.dat"});
    QCOMPARE(manifest.files.size(), outdated ? 0 : 1);
}

void TestReleaseManifest::fileEntry_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("is32Bit");
    QTest::addColumn<QString>("expected"); // "size sha384 x86", or empty: left out

    // Sizes: an integer within the signed 32-bit range, anything else 0.
    QTest::newRow("size") << QByteArray(R"({"size": 12, "sha384": "ab"})") << false << "12 ab own";
    // A negative size such as -1 passes through unchanged; the signed 32-bit range is the only
    // check.
    QTest::newRow("minus one") << QByteArray(R"({"size": -1})") << false << "-1 - own";
    QTest::newRow("largest") << QByteArray(R"({"size": 2147483647})") << false
                             << "2147483647 - own";
    QTest::newRow("smallest") << QByteArray(R"({"size": -2147483648})") << false
                              << "-2147483648 - own";
    // 7.0 is a whole number and is kept as 7. 3e9 is out of range and 1.5 is not whole, so both
    // fall to 0.
    QTest::newRow("seven, written 7.0") << QByteArray(R"({"size": 7.0})") << false << "7 - own";
    QTest::newRow("three billion") << QByteArray(R"({"size": 3e9})") << false << "0 - own";
    // 2147483648 is one above the largest int and -2147483649 is one below the smallest, so each
    // gives 0.
    QTest::newRow("just above range")
        << QByteArray(R"({"size": 2147483648})") << false << "0 - own";
    QTest::newRow("just below range")
        << QByteArray(R"({"size": -2147483649})") << false << "0 - own";
    QTest::newRow("fractional") << QByteArray(R"({"size": 1.5})") << false << "0 - own";
    // A size or digest of the wrong JSON type is treated as absent, giving 0 or "-".
    QTest::newRow("size as text") << QByteArray(R"({"size": "7"})") << false << "0 - own";
    QTest::newRow("digest not text")
        << QByteArray(R"({"size": 1, "sha384": 5})") << false << "1 - own";

    // Platforms: without the member the file is everyone's; with it, only a list naming win32.
    QTest::newRow("among others") << QByteArray(
                                         R"({"size": 1, "distributions": ["linux", "win32"]})")
                                  << false << "1 - own";
    // Once distributions is present, the entry is kept only if it is an array holding the exact,
    // case-sensitive "win32". Another platform, an empty array, null or a plain string all drop
    // it.
    QTest::newRow("others only") << QByteArray(R"({"size": 1, "distributions": ["linux"]})")
                                 << false << QString();
    QTest::newRow("empty list") << QByteArray(R"({"size": 1, "distributions": []})") << false
                                << QString();
    QTest::newRow("null list") << QByteArray(R"({"size": 1, "distributions": null})") << false
                               << QString();
    QTest::newRow("platform as text")
        << QByteArray(R"({"size": 1, "distributions": "win32"})") << false << QString();
    QTest::newRow("other case") << QByteArray(R"({"size": 1, "distributions": ["WIN32"]})") << false
                                << QString();

    // The 32-bit variant takes the entry's place on a 32-bit system only.
    const QByteArray withVariant = R"({"size": 3000, "sha384": "own",
                                       "x86": {"size": 10, "sha384": "variant"}})";
    // On a 32-bit system an object x86 member replaces the entry's size and digest with its own,
    // and the line is marked x86.
    QTest::newRow("32-bit, variant") << withVariant << true << "10 variant x86";
    QTest::newRow("64-bit, variant") << withVariant << false << "3000 own own";
    // A null x86 member still marks the file x86 on a 32-bit system, but neither the entry's size
    // nor its digest is carried over, so it reads "0 -".
    QTest::newRow("32-bit, null variant")
        << QByteArray(R"({"size": 3000, "sha384": "own", "x86": null})") << true << "0 - x86";
    // With no x86 member, a 32-bit system keeps the entry's own values.
    QTest::newRow("32-bit, no variant")
        << QByteArray(R"({"size": 3000, "sha384": "own"})") << true << "3000 own own";
    // An entry for another platform is dropped even when it carries an x86 variant.
    QTest::newRow("32-bit, variant of another platform")
        << QByteArray(R"({"distributions": ["linux"], "x86": {"size": 10}})") << true << QString();
}

void TestReleaseManifest::fileEntry() {
    QFETCH(QByteArray, entry);
    QFETCH(bool, is32Bit);
    QFETCH(QString, expected);

    // Each entry is wrapped as the only file under "bin/client.dll", so described() yields zero or
    // one line.
    const ReleaseManifest manifest =
        ReleaseManifest::fromJson(R"({"files": {"bin/client.dll": )" + entry + "}}", is32Bit);
    QVERIFY(manifest.readable);
    // An empty expected value means the entry must be missing from the list altogether.
    QCOMPARE(described(manifest.files),
             expected.isEmpty() ? QStringList()
                                : QStringList{QStringLiteral("bin/client.dll ") + expected});
}

PEBBLECREST_TEST_GUILESS_MAIN(TestReleaseManifest)
#include "tst_releasemanifest.moc"
