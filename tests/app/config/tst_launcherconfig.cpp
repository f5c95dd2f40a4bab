/*
 * Tests LauncherConfig::fromFile against launcher ini files written into a temporary directory: a
 * valid file, loopback http addresses, a table of faulty files, a missing file and the example
 * kept with the sources. Each row starts from an Ini whose defaults make a valid file and changes
 * one value through changed(). write() then saves it under a fresh name, and the test reads it
 * back. An accepted file is checked field by field. A refused one must yield no config and one
 * line of error that begins with the path, names the offending key and shows no secret.
 */
#include "app/config/launcherconfig.h"
#include "tests/support/testmain.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Sixty-four characters: the rows below refuse 63 and 65, so this exact length is the accepted
// one.
const QByteArray kKey =
    QByteArray("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!?");
// The loader accepts 128 prefix bytes and 32 salt bytes; rows with 127, 129 and 31 bytes are
// refused. Both are written to the file as Base64.
const QByteArray kPrefix = QByteArray(128, '\x5a');
const QByteArray kSalt = QByteArray(32, '\x07');

// Every default makes a valid file, so a row that changes one member tests that member alone.
// Members hold the raw text of the ini line, so quotes and escapes reach the parser exactly as
// written here.
struct Ini {
    QByteArray baseUrl = "https://service.example.net";
    QByteArray releaseUrls = "https://cdn.example.net/release/";
    QByteArray helpUrl = "https://help.example.net/issues/ch001192.htm";
    // Quoted, because QSettings reads an unquoted comma as a list separator; the "unquoted commas"
    // row relies on that.
    QByteArray uploadKey = '"' + kKey + '"';
    QByteArray prefix = kPrefix.toBase64();
    QByteArray salt = kSalt.toBase64();

    // A null value leaves the line out.
    QByteArray text() const {
        QByteArray out;
        // A null value (default-constructed) drops the line and makes the "missing" rows. An empty
        // but non-null "" still writes "BaseUrl=", as the "base empty" row needs.
        const auto line = [&out](const char *key, const QByteArray &value) {
            if (!value.isNull())
                out += key + QByteArray("=") + value + "\n";
        };
        // Section headers are written even when all their lines are left out, so a missing key is
        // never a missing section.
        out += "[WebService]\n";
        line("BaseUrl", baseUrl);
        out += "[Release]\n";
        line("BaseUrls", releaseUrls);
        out += "[Help]\n";
        line("DriverHelpUrl", helpUrl);
        out += "[Secrets]\n";
        line("LogUploadKey", uploadKey);
        line("CredentialPasswordPrefix", prefix);
        line("CredentialSalt", salt);
        return out;
    }
};

// Copies the valid defaults and applies one edit, so each data row reads as a single change.
template <typename Change> Ini changed(Change change) {
    Ini ini;
    change(ini);
    return ini;
}

} // namespace

// Needed for QTest::addColumn<Ini> and QFETCH to carry the struct through the data table.
Q_DECLARE_METATYPE(Ini)

class TestLauncherConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void validFile();
    void loopbackHttpIsAccepted_data();
    void loopbackHttpIsAccepted();
    void faultyFileIsRefused_data();
    void faultyFileIsRefused();
    void missingFileIsRefused();
    void shippedExampleIsValid();

private:
    QString write(const Ini &ini);

    QTemporaryDir m_dir;
    // Counts files written so far; write() numbers each new file from it.
    int m_written = 0;
};

void TestLauncherConfig::initTestCase() {
    QVERIFY(m_dir.isValid());
}

QString TestLauncherConfig::write(const Ini &ini) {
    // A file of its own each time: QSettings keeps what it read of a path and reads it again
    // only when size or time changed, which two rows of equal length written within one clock
    // tick do not.
    const QString path = m_dir.filePath(QStringLiteral("launcher-%1.ini").arg(++m_written));
    QFile file(path);
    // An empty path reports a failed write; every caller checks for it before reading.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ini.text()) < 0)
        return QString();
    return path;
}

void TestLauncherConfig::validFile() {
    Ini ini;
    // The base ends in a slash and the joined path begins with one, yet serviceUrl below must give
    // exactly one slash between them.
    ini.baseUrl = "https://service.example.net:8443/";
    // Entries are comma-separated with spaces, in a chosen order. The first lacks a trailing
    // slash, and the third is http to a loopback address among https ones.
    ini.releaseUrls = "https://cdn-b.example.net/release, https://cdn-a.example.net/release/, "
                      "http://127.0.0.1:9000/release/";
    const QString path = write(ini);
    QVERIFY(!path.isEmpty());

    QString error;
    const auto config = LauncherConfig::fromFile(path, &error);

    QVERIFY2(config, qPrintable(error));
    QCOMPARE(config->serviceUrl(QStringLiteral("/api/login")),
             QUrl(QStringLiteral("https://service.example.net:8443/api/login")));
    // The order is kept, spaces are trimmed, and the first entry gains the trailing slash it
    // lacked.
    QCOMPARE(config->releaseBaseUrls,
             QStringList({"https://cdn-b.example.net/release/",
                          "https://cdn-a.example.net/release/", "http://127.0.0.1:9000/release/"}));
    QCOMPARE(config->driverHelpUrl,
             QUrl(QStringLiteral("https://help.example.net/issues/ch001192.htm")));
    // The key comes back without its quotes, and the prefix and salt come back decoded from Base64
    // to their raw bytes.
    QCOMPARE(config->logUploadKey, kKey);
    QCOMPARE(config->credentialPasswordPrefix, kPrefix);
    QCOMPARE(config->credentialSalt, kSalt);
}

void TestLauncherConfig::loopbackHttpIsAccepted_data() {
    QTest::addColumn<QByteArray>("url");
    // Plain http is accepted only for these hosts. The match ignores case ("LOCALHOST"), takes
    // IPv6 in brackets, and works with or without a port.
    QTest::newRow("127.0.0.1") << QByteArray("http://127.0.0.1:8080");
    QTest::newRow("localhost") << QByteArray("http://localhost:8080");
    QTest::newRow("LOCALHOST") << QByteArray("http://LOCALHOST");
    QTest::newRow("::1") << QByteArray("http://[::1]:8080");
}

void TestLauncherConfig::loopbackHttpIsAccepted() {
    QFETCH(QByteArray, url);
    // All three addresses move to the same loopback origin, so no other line is the one refused.
    const QString path = write(changed([&](Ini &ini) {
        ini.baseUrl = url;
        ini.releaseUrls = url + "/release/";
        ini.helpUrl = url + "/issues/ch001192.htm";
    }));

    QString error;
    const auto config = LauncherConfig::fromFile(path, &error);

    QVERIFY2(config, qPrintable(error));
    // This base has no trailing slash, and the path is still joined with one slash: url plus
    // "/forgotpass".
    QCOMPARE(config->serviceUrl(QStringLiteral("/forgotpass")),
             QUrl(QString::fromLatin1(url + "/forgotpass")));
}

void TestLauncherConfig::faultyFileIsRefused_data() {
    QTest::addColumn<Ini>("ini");
    // The key the message names, and what it says when that matters.
    QTest::addColumn<QString>("said");

    // The message names keys as QSettings does, "Section/Key".
    const QString base = QStringLiteral("WebService/BaseUrl");
    const QString release = QStringLiteral("Release/BaseUrls");
    const QString help = QStringLiteral("Help/DriverHelpUrl");
    const QString key = QStringLiteral("Secrets/LogUploadKey");
    const QString prefix = QStringLiteral("Secrets/CredentialPasswordPrefix");
    const QString salt = QStringLiteral("Secrets/CredentialSalt");

    QTest::newRow("base missing") << changed([](Ini &i) { i.baseUrl = {}; }) << base;
    QTest::newRow("base empty") << changed([](Ini &i) { i.baseUrl = ""; }) << base;
    QTest::newRow("release missing") << changed([](Ini &i) { i.releaseUrls = {}; }) << release;
    QTest::newRow("help missing") << changed([](Ini &i) { i.helpUrl = {}; }) << help;
    QTest::newRow("key missing") << changed([](Ini &i) { i.uploadKey = {}; }) << key;
    QTest::newRow("prefix missing") << changed([](Ini &i) { i.prefix = {}; }) << prefix;
    QTest::newRow("salt missing") << changed([](Ini &i) { i.salt = {}; }) << salt;

    QTest::newRow("key 63 characters")
        << changed([](Ini &i) { i.uploadKey = '"' + kKey.left(63) + '"'; }) << key;
    QTest::newRow("key 65 characters")
        << changed([](Ini &i) { i.uploadKey = '"' + kKey + "x\""; }) << key;
    // The file holds a backslash-t escape inside the quotes, which becomes a tab in the value.
    QTest::newRow("key with a tab")
        << changed([](Ini &i) { i.uploadKey = '"' + kKey.left(63) + "\\t\""; }) << key;
    // Two UTF-8 bytes after 63 ASCII characters: the value is not plain ASCII.
    QTest::newRow("key with a non-ASCII character")
        << changed([](Ini &i) { i.uploadKey = '"' + kKey.left(63) + "\xc3\xa9\""; }) << key;
    QTest::newRow("key with unquoted commas")
        << changed([](Ini &i) { i.uploadKey = kKey.left(30) + ',' + kKey.mid(31); }) << key;

    QTest::newRow("prefix not Base64")
        << changed([](Ini &i) { i.prefix = "*" + kPrefix.toBase64().mid(1); }) << prefix;
    QTest::newRow("prefix 127 bytes")
        << changed([](Ini &i) { i.prefix = kPrefix.left(127).toBase64(); }) << prefix;
    QTest::newRow("prefix 129 bytes")
        << changed([](Ini &i) { i.prefix = (kPrefix + 'x').toBase64(); }) << prefix;
    QTest::newRow("salt not Base64") << changed([](Ini &i) { i.salt = "not base64!"; }) << salt;
    QTest::newRow("salt 31 bytes")
        << changed([](Ini &i) { i.salt = kSalt.left(31).toBase64(); }) << salt;
    QTest::newRow("salt URL-safe alphabet") << changed([](Ini &i) {
        // Bytes of 0xfb encode to characters that differ between the standard and URL-safe
        // alphabets, so the length is right but the alphabet is not.
        i.salt = QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding);
    }) << salt;

    QTest::newRow("base without scheme")
        << changed([](Ini &i) { i.baseUrl = "service.example.net"; }) << base;
    QTest::newRow("base ftp") << changed([](Ini &i) { i.baseUrl = "ftp://service.example.net"; })
                              << base;
    // Three slashes leave the host empty.
    QTest::newRow("base no host") << changed([](Ini &i) { i.baseUrl = "https:///api"; }) << base;
    QTest::newRow("base plain http")
        << changed([](Ini &i) { i.baseUrl = "http://service.example.net"; }) << base;
    // A host that merely starts with a loopback name is not loopback; the whole host is compared.
    QTest::newRow("base http to a look-alike of loopback")
        << changed([](Ini &i) { i.baseUrl = "http://127.0.0.1.example.net"; }) << base;
    QTest::newRow("base http to localhost subdomain")
        << changed([](Ini &i) { i.baseUrl = "http://localhost.example.net"; }) << base;
    QTest::newRow("release plain http")
        << changed([](Ini &i) { i.releaseUrls = "http://cdn.example.net/release/"; }) << release;
    // Every entry in the list is checked, not only the first.
    QTest::newRow("second release plain http") << changed([](Ini &i) {
        i.releaseUrls = "https://cdn.example.net/release/, http://cdn2.example.net/release/";
    }) << release;
    QTest::newRow("release relative")
        << changed([](Ini &i) { i.releaseUrls = "/release/"; }) << release;
    // The endpoint paths and "manifest.json" are appended to a base address, so a query or a
    // fragment there would swallow them.
    QTest::newRow("release with a query")
        << changed([](Ini &i) { i.releaseUrls = "http://localhost:8080/x?y"; }) << release;
    // Even an empty query, a bare "?", is refused.
    QTest::newRow("release with an empty query")
        << changed([](Ini &i) { i.releaseUrls = "https://cdn.example.net/release/?"; }) << release;
    QTest::newRow("release with a fragment")
        << changed([](Ini &i) { i.releaseUrls = "https://cdn.example.net/release/#top"; })
        << release;
    QTest::newRow("second release with a query") << changed([](Ini &i) {
        i.releaseUrls = "https://cdn.example.net/release/, https://cdn2.example.net/r?a=b";
    }) << release;
    QTest::newRow("base with a query")
        << changed([](Ini &i) { i.baseUrl = "https://service.example.net/?lang=en"; }) << base;
    QTest::newRow("base with a fragment")
        << changed([](Ini &i) { i.baseUrl = "https://service.example.net/#x"; }) << base;
    // An unclosed quote runs the value on over the lines below it, the secrets among them; the
    // message says so rather than what the swallowed lines make of the value.
    const QString unclosed = QStringLiteral(" has an unclosed double quote");
    QTest::newRow("release with an unclosed quote")
        << changed([](Ini &i) { i.releaseUrls = "https://cdn.example.net/release/, \"http://"; })
        << release + unclosed;
    QTest::newRow("base with an unclosed quote after a comma")
        << changed([](Ini &i) { i.baseUrl = "https://service.example.net, \"x"; })
        << base + unclosed;
    QTest::newRow("key with an unclosed quote")
        << changed([](Ini &i) { i.uploadKey = '"' + kKey; }) << key + unclosed;
    QTest::newRow("help plain http")
        << changed([](Ini &i) { i.helpUrl = "http://help.example.net/issues/ch001192.htm"; })
        << help;
}

void TestLauncherConfig::faultyFileIsRefused() {
    QFETCH(Ini, ini);
    QFETCH(QString, said);
    const QString path = write(ini);
    // An empty path would mean the file was never written, not that fromFile refused it.
    QVERIFY(!path.isEmpty());

    QString error;
    const auto config = LauncherConfig::fromFile(path, &error);

    QVERIFY(!config);
    // The message starts with the path and a colon, so it can be told apart from other files'
    // messages.
    QVERIFY2(error.startsWith(path + QLatin1Char(':')), qPrintable(error));
    QVERIFY2(error.contains(said), qPrintable(error));
    // Exactly one line, even when an unclosed quote has run the value over the lines below.
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
    // The secrets never appear in the message.
    QVERIFY2(!error.contains(QString::fromLatin1(kKey.left(20))), qPrintable(error));
    // The salt must not appear in its Base64 form, the form in which it stands in the file.
    QVERIFY2(!error.contains(QString::fromLatin1(kSalt.toBase64())), qPrintable(error));
}

void TestLauncherConfig::missingFileIsRefused() {
    // The "absent" directory is never created, so the file cannot exist; the error still begins
    // with the path.
    const QString path = m_dir.filePath(QStringLiteral("absent/launcher.ini"));
    QString error;

    QVERIFY(!LauncherConfig::fromFile(path, &error));
    QVERIFY2(error.startsWith(path + QLatin1Char(':')), qPrintable(error));
}

void TestLauncherConfig::shippedExampleIsValid() {
    QString error;
    // The example in the source tree must stay loadable as it ships.
    const auto config = LauncherConfig::fromFile(
        QStringLiteral(PEBBLECREST_SOURCE_DIR "/launcher.ini.example"), &error);

    QVERIFY2(config, qPrintable(error));
    // The single entry comes back with its trailing slash.
    QCOMPARE(config->releaseBaseUrls, QStringList{"https://cdn.example.net/release/"});
}

PEBBLECREST_TEST_GUILESS_MAIN(TestLauncherConfig)
#include "tst_launcherconfig.moc"
