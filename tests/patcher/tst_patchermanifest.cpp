/*
 * Exercises how the patcher reads its manifest, using the development service held by
 * TestEnvironment. Covered are the launcher version check and its outdated message box, unreadable
 * manifests, removals, file order, distribution filters, x86 variants, size parsing, and names or
 * links that lead outside the installation. Most tests set the manifest body and the served files,
 * start a check with startCheck and a CheckRecorder, and wait for its end. They then compare the
 * recorded signals, the request paths the service saw, and the files on disk. init clears faults,
 * recorded requests and opened URLs before every row. Message-box tests run the application's
 * event loop through runUntilExit, which answers the modal box from a timer.
 */
#include "patcher/mirrors.h"
#include "tests/patcher/checkrecorder.h"
#include "tests/patcher/patchertestutil.h"
#include "tests/patcher/testpatcher.h"
#include "tests/support/labellinks.h"
#include "tests/support/messagecapture.h"
#include "tests/support/openedurls.h"
#include "tests/support/pipewatch.h"
#include "tests/support/readabletext.h"
#include "tests/support/resourcemarkup.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"
#include "tests/support/workingfolder.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace patchertest;

namespace {

// A manifest that finds this launcher out of date, with `message` and no link to open.
QByteArray outdatedManifest(const QString &message) {
    // Any win32 version other than the launcher's own counts as outdated (the lower rows of
    // versionCheck show this), so "0" always brings up the box.
    return QJsonDocument(QJsonObject{{"launcherVersions", QJsonObject{{"win32", "0"}}},
                                     {"outdatedMessage",
                                      QJsonObject{{"message", message}, {"link", QString()}}}})
        .toJson();
}

// What a folder tree holds: each path with its type, size and digest.
QMap<QString, QString> snapshot(const QString &root) {
    QMap<QString, QString> entries;
    // Hidden and system entries are included so that no change can go unnoticed; NoDotAndDotDot
    // keeps "." and ".." out of the map.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Keys are relative to root. Folders map to "folder" and files to "size digest", for
        // example "4 " followed by the hex digest of a four-byte file. Any added, removed or
        // altered entry therefore changes the map.
        entries.insert(
            base.relativeFilePath(path),
            info.isDir() ? QStringLiteral("folder")
                         : QStringLiteral("%1 %2").arg(info.size()).arg(sha384Hex(readFile(path))));
    }
    return entries;
}

} // namespace

// Each _data slot feeds rows to the slot of the same name without the suffix.
class TestPatcherManifest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void versionCheck_data();
    void versionCheck();
    void outdatedMessageLinks_data();
    void outdatedMessageLinks();
    void outdatedMessageLoadsNothing_data();
    void outdatedMessageLoadsNothing();
    void unreadableManifest_data();
    void unreadableManifest();
    void topLevelArrayIsAnEmptyManifest();
    void removalsWithoutFiles_data();
    void removalsWithoutFiles();
    void keysAreCheckedInCodeUnitOrder();
    void distributions_data();
    void distributions();
    void x86Variant_data();
    void x86Variant();
    void sizes_data();
    void sizes();
    void hostilePathsTouchNothing();
    void linksLeadingOutside_data();
    void linksLeadingOutside();
    void controlCharactersInNames_data();
    void controlCharactersInNames();
    void removedAndListedIsDownloadedAgain();

private:
    devservice::DevService &service() { return m_env->service(); }
    // Runs one whole check against the given manifest and waits for its end.
    bool runCheck(const QByteArray &manifest, CheckRecorder &recorder, bool is32Bit = false);
    // Runs the application's event loop until something ends it, answering each modal box as
    // the player would; returns the loop's exit code, 99 when nothing ended it.
    int runUntilExit(const std::function<void(QMessageBox *)> &answer);

    // Owns the development service and the installation that every test in this class shares.
    std::unique_ptr<TestEnvironment> m_env;
    // Collects the URLs that are opened for the schemes given in initTestCase, so a test can check
    // what reached the desktop.
    std::unique_ptr<testsupport::OpenedUrls> m_opened;
};

void TestPatcherManifest::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    QCOMPARE(kMirrorCount.get(), 1);
    // The list holds every scheme a row uses, allowed or not, so an open of any of them shows up
    // in urls().
    m_opened = std::make_unique<testsupport::OpenedUrls>(
        QStringList{"http", "https", "file", "javascript", "ftp", "steam", "mailto", "gamehelper"});
}

void TestPatcherManifest::init() {
    // Faults, requests and opened URLs left over from the previous row would otherwise change this
    // row's outcome.
    service().clearFaults();
    service().clearRequests();
    m_opened->clear();
}

bool TestPatcherManifest::runCheck(const QByteArray &manifest, CheckRecorder &recorder,
                                   bool is32Bit) {
    service().setManifestBody(manifest);
    // is32Bit is passed on so the patcher runs as a 32-bit launcher, which decides whether x86
    // variants are fetched.
    startCheck(recorder, is32Bit);
    return recorder.waitForEnd();
}

int TestPatcherManifest::runUntilExit(const std::function<void(QMessageBox *)> &answer) {
    QTimer closer;
    // QMessageBox::exec blocks in a nested event loop. Timers still fire inside it, so the 10 ms
    // poll finds the box as the active modal widget and answers it.
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            answer(box);
    });
    closer.start(10);
    QTimer guard;
    guard.setSingleShot(true);
    // After 30 s the loop is ended with 99, so a check that never ends makes the test fail instead
    // of hanging.
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    return QCoreApplication::exec();
}

void TestPatcherManifest::versionCheck_data() {
    QTest::addColumn<QByteArray>("versions"); // the "launcherVersions" member, or empty: none
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("outdated");
    QTest::addColumn<QUrl>("opened"); // empty: nothing may be opened

    const QString web = QStringLiteral("https://example.invalid/update");
    // Equal to the launcher's own version: the check goes on. The other platform's entry is
    // ignored.
    QTest::newRow("equal") << QByteArray(R"({"win32": "2.0.1", "linux": "1.0"})") << web << false
                           << QUrl();
    QTest::newRow("missing") << QByteArray() << web << false << QUrl();
    QTest::newRow("empty object") << QByteArray("{}") << web << false << QUrl();
    // A launcherVersions member that is not an object is treated like a missing one.
    QTest::newRow("not an object") << QByteArray(R"("1.0.0")") << web << false << QUrl();
    QTest::newRow("higher") << QByteArray(R"({"win32": "2.0.2"})") << web << true << QUrl(web);
    QTest::newRow("lower, http link")
        << QByteArray(R"({"win32": "1.9.9"})") << "http://example.invalid/u" << true
        << QUrl("http://example.invalid/u");
    // The comparison is exact text, so a trailing blank makes the version differ.
    QTest::newRow("trailing blank")
        << QByteArray(R"({"win32": "2.0.1 "})") << web << true << QUrl(web);
    // With no win32 entry the launcher counts as outdated. The upper-case HTTPS scheme is accepted
    // and opened as a lower-case https URL.
    QTest::newRow("other platforms only")
        << QByteArray(R"({"linux": "2.0.1"})") << "HTTPS://example.invalid/x" << true
        << QUrl("https://example.invalid/x");
    // A number in place of text counts as a different version. The empty link opens nothing.
    QTest::newRow("version as number") << QByteArray(R"({"win32": 2.01})") << "" << true << QUrl();
    // The link comes from the network; only a web address may reach the desktop.
    QTest::newRow("file link") << QByteArray(R"({"win32": "0"})") << "file:///etc/passwd" << true
                               << QUrl();
    QTest::newRow("script link") << QByteArray(R"({"win32": "0"})") << "javascript:alert(1)" << true
                                 << QUrl();
    QTest::newRow("custom scheme link")
        << QByteArray(R"({"win32": "0"})") << "steam://run/1" << true << QUrl();
    QTest::newRow("relative link")
        << QByteArray(R"({"win32": "0"})") << "update.html" << true << QUrl();
}

void TestPatcherManifest::versionCheck() {
    QFETCH(QByteArray, versions);
    QFETCH(QString, link);
    QFETCH(bool, outdated);
    QFETCH(QUrl, opened);

    // This file shows whether removals ran: an outdated launcher must stop before touching any
    // file.
    QVERIFY(writeFile(QStringLiteral("version/victim.dat"), "to be removed"));
    QJsonObject manifest{
        {"outdatedMessage",
         QJsonObject{{"message", QStringLiteral("Please get the new launcher.")}, {"link", link}}},
        {"removedFiles", QJsonArray{QStringLiteral("version/victim.dat")}},
        {"files", QJsonObject{{QStringLiteral("version/listed.dat"), QJsonObject{{"size", 4}}}}},
    };
    QByteArray body = QJsonDocument(manifest).toJson();
    // The opening brace is swapped for one that begins with the row's raw JSON. For example, "{"
    // becomes "{\"launcherVersions\": {\"win32\": \"2.0.2\"},", so values such as a bare number or
    // text go in as written.
    if (!versions.isEmpty())
        body.replace(0, 1, "{\"launcherVersions\": " + versions + ",");
    service().setManifestBody(body);
    service().putFile(QStringLiteral("version/listed.dat"), "data");

    CheckRecorder recorder;
    // Nothing the check does arrives before the event loop below runs.
    auto *patcher = startCheck(recorder);
    // Exit codes tell the outcomes apart: 1 means done, 2 means aborted, 0 comes from the outdated
    // path and 99 from the guard.
    connect(patcher, &Patcher::patcherDone, qApp, [] { QCoreApplication::exit(1); });
    connect(patcher, &Patcher::patcherAborted, qApp, [] { QCoreApplication::exit(2); });

    // The box is modal: answer it as the player would.
    QString boxTitle;
    QString boxText;
    // The outdated launcher asks the application's event loop to end with 0.
    const int exitCode = runUntilExit([&](QMessageBox *box) {
        boxTitle = box->windowTitle();
        boxText = box->text();
        box->done(QMessageBox::Ok);
    });
    // 99 means nothing ended the loop within 30 seconds.
    QVERIFY(exitCode != 99);

    if (outdated) {
        QCOMPARE(exitCode, 0);
        QCOMPARE(boxTitle, QStringLiteral("Outdated Launcher"));
        QCOMPARE(boxText, QStringLiteral("Please get the new launcher."));
        // An outdated launcher sends no check signal at all, not even "start", and fetches nothing
        // beyond the manifest.
        QVERIFY(recorder.events.isEmpty());
        QVERIFY(QFile::exists(QStringLiteral("version/victim.dat")));
        QCOMPARE(requestPaths(service()), QStringList{kManifestPath});
    } else {
        QCOMPARE(exitCode, 1);
        QVERIFY(boxTitle.isEmpty());
        // When not outdated, the removal has run and the listed file has been fetched.
        QVERIFY(!QFile::exists(QStringLiteral("version/victim.dat")));
        QCOMPARE(recorder.withoutProgress(),
                 (QStringList{"start", "patching 0 1 listed.dat", "done"}));
    }
    // Exactly the row's URL was opened, or nothing was.
    QCOMPARE(m_opened->urls(), opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{opened});
}

void TestPatcherManifest::outdatedMessageLinks_data() {
    // The shared helper supplies the href and opens columns.
    testsupport::addServiceLinkRows();
}

// The message is shown as the release formats it, links included; a click on one may open only
// a web address. The manifest's own link is empty, so whatever is opened came from the click.
void TestPatcherManifest::outdatedMessageLinks() {
    QFETCH(QString, href);
    QFETCH(bool, opens);
    const QString message =
        QStringLiteral("<b>This launcher is out of date.</b><br><a href='%1'>GET THE NEW ONE</a>")
            .arg(href);
    service().setManifestBody(outdatedManifest(message));

    CheckRecorder recorder;
    startCheck(recorder);
    int boxes = 0;
    bool clicked = false;
    QString title;
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool okIsDefault = false;
    // The box's look is recorded before anything is clicked. The link is clicked before Ok because
    // Ok closes the box.
    const int exitCode = runUntilExit([&](QMessageBox *box) {
        ++boxes;
        title = box->windowTitle();
        shown = testsupport::readableText(testsupport::messageLabel(box));
        icon = box->icon();
        buttons = box->standardButtons();
        okIsDefault =
            box->defaultButton() == qobject_cast<QPushButton *>(box->button(QMessageBox::Ok));
        clicked = testsupport::clickLink(box, href);
        box->button(QMessageBox::Ok)->click();
    });

    QCOMPARE(exitCode, 0);
    QCOMPARE(boxes, 1);
    QVERIFY2(clicked, "the box shows no such link");
    // value(0) gives an empty QUrl when nothing was opened, so this compare holds in both cases.
    // The size check catches any extra opens.
    QCOMPARE(m_opened->urls().value(0), opens ? QUrl(href) : QUrl());
    QCOMPARE(m_opened->urls().size(), opens ? 1 : 0);
    QCOMPARE(title, QStringLiteral("Outdated Launcher"));
    // The expected text keeps the bold part between asterisks and the line break, which shows the
    // markup was rendered, not shown as source.
    QCOMPARE(shown, QStringLiteral("*This launcher is out of date.*\nGET THE NEW ONE"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(okIsDefault);
    QVERIFY(recorder.events.isEmpty());
}

void TestPatcherManifest::outdatedMessageLoadsNothing_data() {
    testsupport::addResourceMarkupRows();
}

// The message keeps its format, but the box reads nothing that its markup names.
void TestPatcherManifest::outdatedMessageLoadsNothing() {
    QFETCH(QString, markup);
    QFETCH(bool, endless);
    // The row picks whether the pipe ever ends; the markup then names the pipe's path.
    testsupport::PipeWatch pipes;
    const QString pipe = pipes.add(endless ? testsupport::PipeWatch::Kind::Endless
                                           : testsupport::PipeWatch::Kind::Ends);
    QVERIFY(!pipe.isEmpty());
    const QString message = testsupport::resourceMarkup(markup, pipe);
    service().setManifestBody(outdatedManifest(message));

    CheckRecorder recorder;
    startCheck(recorder);
    int boxes = 0;
    QString title;
    QString labelText;
    QString shown;
    const int exitCode = runUntilExit([&](QMessageBox *box) {
        ++boxes;
        title = box->windowTitle();
        labelText = testsupport::messageLabel(box)->text();
        shown = testsupport::readableText(testsupport::messageLabel(box));
        box->button(QMessageBox::Ok)->click();
    });

    QCOMPARE(exitCode, 0);
    QCOMPARE(boxes, 1);
    QCOMPARE(title, QStringLiteral("Outdated Launcher"));
    // Nothing opened the pipe and no image tag survived in the label. The text still starts with
    // the markup's lead, so its formatting was kept.
    QCOMPARE(pipes.opened(), QStringList());
    QVERIFY2(!labelText.contains(QLatin1String("<img"), Qt::CaseInsensitive),
             qPrintable(labelText));
    QVERIFY2(shown.startsWith(testsupport::kResourceMarkupLead), qPrintable(shown));
    QVERIFY(recorder.events.isEmpty());
}

void TestPatcherManifest::unreadableManifest_data() {
    QTest::addColumn<QByteArray>("body");
    // A positive status is sent as that HTTP error; -1 sends the body over and over without end.
    QTest::addColumn<int>("status"); // 0: served as it is; -1: over and over without end
    QTest::addColumn<QString>("debugLine");
    // Sent compressed, although the launcher asks for the body as it is stored: with zeros, that
    // many zero bytes in place of the body.
    QTest::addColumn<int>("compression");
    QTest::addColumn<qint64>("zeros");

    QTest::newRow("empty") << QByteArray() << 0 << "Manifest is malformed" << 0 << qint64(0);
    QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>") << 0
                              << "Manifest is malformed" << 0 << qint64(0);
    QTest::newRow("top-level number")
        << QByteArray("42") << 0 << "Manifest is malformed" << 0 << qint64(0);
    QTest::newRow("top-level text")
        << QByteArray("\"files\"") << 0 << "Manifest is malformed" << 0 << qint64(0);
    QTest::newRow("cut short") << QByteArray(R"({"files": {"a.dat": {"size": 1)") << 0
                               << "Manifest is malformed" << 0 << qint64(0);
    QTest::newRow("server error") << QByteArray("{}") << 500 << "Failed to fetch manifest!" << 0
                                  << qint64(0);
    QTest::newRow("not found") << QByteArray("{}") << 404 << "Failed to fetch manifest!" << 0
                               << qint64(0);
    // One MiB of spaces repeated without end must end as a failed fetch, not as a read that never
    // finishes.
    QTest::newRow("endless") << QByteArray(1024 * 1024, ' ') << -1 << "Failed to fetch manifest!"
                             << 0 << qint64(0);
    // A manifest that Qt would have inflated, and zeros that would have inflated past the bound:
    // the bytes as they came, which are no manifest.
    const QByteArray manifest(R"({"files": {}})");
    // Each kind gets two rows. One is a real manifest sent compressed; the other is 256 << 20 =
    // 268435456 zero bytes. Both must be read as raw bytes, which do not parse.
    for (const auto kind : {devservice::Fault::Kind::Gzip, devservice::Fault::Kind::Deflate}) {
        const QByteArray name = kind == devservice::Fault::Kind::Gzip ? "gzip" : "deflate";
        QTest::newRow("a manifest, " + name)
            << manifest << 0 << "Manifest is malformed" << int(kind) << qint64(0);
        QTest::newRow("256 MiB of zeros, " + name)
            << manifest << 0 << "Manifest is malformed" << int(kind) << qint64(256 << 20);
    }
}

void TestPatcherManifest::unreadableManifest() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, debugLine);
    QFETCH(int, compression);
    QFETCH(qint64, zeros);

    // The compression fault carries the row's count of zeros. No row sets both a compression and a
    // status, so the two faults never compete for the manifest path.
    if (compression != 0)
        service().setFault(
            kManifestPath,
            devservice::Fault{devservice::Fault::Kind(compression), 0, zeros, 0, {}});
    if (status != 0) {
        devservice::Fault fault;
        // Positive statuses become Status faults; -1 becomes Endless.
        fault.kind =
            status > 0 ? devservice::Fault::Kind::Status : devservice::Fault::Kind::Endless;
        fault.status = status;
        service().setFault(kManifestPath, fault);
    }
    // ignoreMessage also makes the row fail if this debug line never appears, so it checks why the
    // check stopped.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(debugLine));
    CheckRecorder recorder;
    QVERIFY(runCheck(body, recorder));
    QTest::qWait(50); // room for a wrong retry to show

    // Only "aborted" is recorded, with no "start", and there is a single request: a failed
    // manifest is not retried.
    QCOMPARE(recorder.events, QStringList{"aborted"});
    QCOMPARE(requestPaths(service()), QStringList{kManifestPath});
}

// A top-level array is not rejected. It is read as an empty manifest: nothing is removed, nothing
// is fetched, and the win32 "0" inside does not mark the launcher as outdated.
void TestPatcherManifest::topLevelArrayIsAnEmptyManifest() {
    QVERIFY(writeFile(QStringLiteral("array/kept.dat"), "kept"));
    const QByteArray body = R"([{"launcherVersions": {"win32": "0"},
                                 "removedFiles": ["array/kept.dat"],
                                 "files": {"array/a.dat": {"size": 1}}}])";
    QTest::ignoreMessage(QtDebugMsg, "All files up to date!");
    CheckRecorder recorder;
    QVERIFY(runCheck(body, recorder));

    QCOMPARE(recorder.events, (QStringList{"start", "done"}));
    QVERIFY(QFile::exists(QStringLiteral("array/kept.dat")));
    QCOMPARE(requestPaths(service()), QStringList{kManifestPath});
}

void TestPatcherManifest::removalsWithoutFiles_data() {
    QTest::addColumn<QByteArray>("files"); // the "files" member, or empty: none
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("array") << QByteArray(R"(["a.dat"])");
}

void TestPatcherManifest::removalsWithoutFiles() {
    QFETCH(QByteArray, files);
    // Each row works in its own folder named after its tag, for example "removals-empty-object",
    // so rows do not share files.
    const QString dir =
        QStringLiteral("removals-") +
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    QVERIFY(writeFile(dir + QStringLiteral("/gone.dat"), "x"));
    QVERIFY(writeFile(dir + QStringLiteral("/tree/deeper/inner.dat"), "y"));
    QVERIFY(writeFile(dir + QStringLiteral("/tree/top.dat"), "z"));
    QVERIFY(writeFile(dir + QStringLiteral("/stays.dat"), "w"));

    // removedFiles mixes non-text items (7 and null), a folder with nested contents, and a path
    // that never existed. The check must skip the odd items, remove the whole folder tree and
    // still reach "done".
    QByteArray body = QStringLiteral(R"({"removedFiles": ["%1/gone.dat", 7, null, "%1/tree",
                                                         "%1/never-there.dat"])")
                          .arg(dir)
                          .toUtf8();
    // The body is built as text so that "files" can also be an array, which is not an object.
    if (!files.isEmpty())
        body += ", \"files\": " + files;
    body += '}';
    CheckRecorder recorder;
    QVERIFY(runCheck(body, recorder));

    // No "patching" signal appears whether "files" is missing, empty or an array.
    QCOMPARE(recorder.events, (QStringList{"start", "done"}));
    QVERIFY(!QFile::exists(dir + QStringLiteral("/gone.dat")));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/tree")));
    QVERIFY(QFile::exists(dir + QStringLiteral("/stays.dat")));
}

void TestPatcherManifest::keysAreCheckedInCodeUnitOrder() {
    // The files are listed as b, a, A but are expected as A, a, b. That is plain UTF-16 code-unit
    // order ('A' 0x41 < 'a' 0x61 < 'b' 0x62), not manifest order and not case-insensitive.
    const QByteArray body = R"({"files": {"order/b.dat": {"size": 1}, "order/a.dat": {"size": 1},
                                          "order/A.dat": {"size": 1}}})";
    for (const char *name : {"order/b.dat", "order/a.dat", "order/A.dat"})
        service().putFile(QString::fromLatin1(name), "1");
    CheckRecorder recorder;
    QVERIFY(runCheck(body, recorder));

    // Each signal carries the index, the total and only the file's last name.
    QCOMPARE(recorder.withoutProgress(),
             (QStringList{"start", "patching 0 3 A.dat", "patching 1 3 a.dat", "patching 2 3 b.dat",
                          "done"}));
    QCOMPARE(requestPaths(service()),
             (QStringList{kManifestPath, "/release/order/A.dat", "/release/order/a.dat",
                          "/release/order/b.dat"}));
}

void TestPatcherManifest::distributions_data() {
    QTest::addColumn<QByteArray>("distributions"); // the member's JSON, or empty: no member
    QTest::addColumn<bool>("kept");

    // With no member the file is kept. An array holding exactly "win32" keeps it too; anything
    // else drops it, including non-arrays and "WIN32".
    QTest::newRow("no member") << QByteArray() << true;
    QTest::newRow("among others") << QByteArray(R"(["linux", "win32", "osx"])") << true;
    QTest::newRow("others only") << QByteArray(R"(["linux", "win64"])") << false;
    QTest::newRow("empty array") << QByteArray("[]") << false;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("text") << QByteArray(R"("win32")") << false;
    QTest::newRow("object") << QByteArray(R"({"win32": true})") << false;
    QTest::newRow("other case") << QByteArray(R"(["WIN32"])") << false;
}

void TestPatcherManifest::distributions() {
    QFETCH(QByteArray, distributions);
    QFETCH(bool, kept);

    const QString path = QStringLiteral("dist/%1.dat")
                             .arg(QTest::currentDataTag())
                             .replace(QLatin1Char(' '), QLatin1Char('-'));
    QByteArray entry = R"({"size": 4)";
    if (!distributions.isEmpty())
        entry += ", \"distributions\": " + distributions;
    entry += '}';
    service().putFile(path, "data");
    CheckRecorder recorder;
    QVERIFY(runCheck("{\"files\": {\"" + path.toUtf8() + "\": " + entry + "}}", recorder));

    // The check always ends with "done". The file exists only if it was fetched, which makes two
    // requests (manifest and file) against one.
    QCOMPARE(recorder.events.contains(QStringLiteral("done")), true);
    QCOMPARE(QFile::exists(path), kept);
    QCOMPARE(requestPaths(service()).size(), kept ? 2 : 1);
}

void TestPatcherManifest::x86Variant_data() {
    QTest::addColumn<bool>("is32Bit");
    QTest::addColumn<QString>("variant"); // the "x86" member's JSON, or empty: no member
    QTest::addColumn<QString>("fetched");
    QTest::addColumn<QByteArray>("stored");

    const QByteArray own = pattern(3000, 1);
    const QByteArray ten = pattern(10, 2);
    const QString tenMember = QStringLiteral(R"({"size": 10, "sha384": "%1"})").arg(sha384Hex(ten));
    // A 32-bit launcher with an x86 object fetches the _x86 name and checks it against that
    // object's 10 bytes and digest.
    QTest::newRow("32-bit, variant") << true << tenMember << "bin/client_x86.dll" << ten;
    // A null x86 member still leads to the _x86 name being fetched, and its empty body is what
    // ends up stored.
    QTest::newRow("32-bit, null variant") << true << "null"
                                          << "bin/client_x86.dll" << QByteArray();
    // Without the member a 32-bit launcher fetches the plain name.
    QTest::newRow("32-bit, no variant") << true << QString() << "bin/client.dll" << own;
    // A 64-bit launcher ignores the variant.
    QTest::newRow("64-bit, variant") << false << tenMember << "bin/client.dll" << own;
}

void TestPatcherManifest::x86Variant() {
    QFETCH(bool, is32Bit);
    QFETCH(QString, variant);
    QFETCH(QString, fetched);
    QFETCH(QByteArray, stored);

    const QByteArray own = pattern(3000, 1);
    // The folder is named after the tag, with spaces turned to dashes and commas removed: "32-bit,
    // variant" becomes "x86-32-bit-variant/".
    const QString dir = QStringLiteral("x86-%1/")
                            .arg(QTest::currentDataTag())
                            .replace(QLatin1Char(' '), QLatin1Char('-'))
                            .remove(QLatin1Char(','));
    QString entry = QStringLiteral(R"({"size": 3000, "sha384": "%1")").arg(sha384Hex(own));
    if (!variant.isEmpty())
        entry += QStringLiteral(", \"x86\": ") + variant;
    entry += QLatin1Char('}');
    service().putFile(dir + QStringLiteral("bin/client.dll"), own);
    service().putFile(dir + QStringLiteral("bin/client_x86.dll"), stored);

    CheckRecorder recorder;
    QVERIFY(
        runCheck(QStringLiteral(R"({"files": {"%1bin/client.dll": %2}})").arg(dir, entry).toUtf8(),
                 recorder, is32Bit));

    // Announced and stored under the local name, whatever was fetched.
    QCOMPARE(recorder.withoutProgress(), (QStringList{"start", "patching 0 1 client.dll", "done"}));
    QCOMPARE(requestPaths(service()),
             (QStringList{kManifestPath, QStringLiteral("/release/") + dir + fetched}));
    // Whatever was fetched is stored under the local name, and no _x86 file is created locally.
    QCOMPARE(readFile(dir + QStringLiteral("bin/client.dll")), stored);
    QVERIFY(!QFile::exists(dir + QStringLiteral("bin/client_x86.dll")));
}

void TestPatcherManifest::sizes_data() {
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<bool>("readAsZero");

    // Values outside the 32-bit range (2147483648 is one above the largest), fractions and
    // non-numbers all read as 0. Every other row reads as its integer, 7.0 included.
    QTest::newRow("three billion") << QByteArray("3e9") << true;
    QTest::newRow("just above range") << QByteArray("2147483648") << true;
    QTest::newRow("just below range") << QByteArray("-2147483649") << true;
    QTest::newRow("fractional") << QByteArray("1.5") << true;
    QTest::newRow("text") << QByteArray(R"("7")") << true;
    QTest::newRow("boolean") << QByteArray("true") << true;
    QTest::newRow("null") << QByteArray("null") << true;
    QTest::newRow("minus one") << QByteArray("-1") << false;
    QTest::newRow("largest") << QByteArray("2147483647") << false;
    QTest::newRow("smallest") << QByteArray("-2147483648") << false;
    QTest::newRow("seven, written 7.0") << QByteArray("7.0") << false;
}

void TestPatcherManifest::sizes() {
    QFETCH(QByteArray, size);
    QFETCH(bool, readAsZero);

    // An empty local file without a digest is current exactly when the size reads as 0.
    const QString path = QStringLiteral("sizes/%1.dat")
                             .arg(QTest::currentDataTag())
                             .replace(QLatin1Char(' '), QLatin1Char('-'))
                             .remove(QLatin1Char(','));
    // The local file is empty while the service holds 7 bytes. A size read as 0 makes the file
    // current, with only the manifest requested; any other size makes it fetched, with 2 requests.
    QVERIFY(writeFile(path, QByteArray()));
    service().putFile(path, "seven b");
    CheckRecorder recorder;
    QVERIFY(
        runCheck("{\"files\": {\"" + path.toUtf8() + "\": {\"size\": " + size + "}}}", recorder));

    QCOMPARE(requestPaths(service()).size(), readAsZero ? 1 : 2);
    // A row whose size reads as 0 must still end normally.
    if (readAsZero)
        QVERIFY(recorder.events.contains(QStringLiteral("done")));
}

void TestPatcherManifest::hostilePathsTouchNothing() {
    // The installation is one folder of a larger tree; nothing outside it, and nothing inside
    // it that a hostile path might name, may change.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    const QString install = root + QStringLiteral("/install");
    QVERIFY(writeFile(root + QStringLiteral("/sibling.dat"), "sibling"));
    QVERIFY(writeFile(root + QStringLiteral("/x"), "x outside"));
    QVERIFY(writeFile(root + QStringLiteral("/sibdir/inner.dat"), "inner"));
    QVERIFY(writeFile(install + QStringLiteral("/keep.dat"), "keep"));
    QVERIFY(writeFile(install + QStringLiteral("/a/keep.dat"), "keep too"));
    // Names that are plain file names here but absolute or climbing paths elsewhere.
    for (const char *odd : {"\\abs", "C:x", "C:/x", "..\\sibling.dat", "a\\..\\..\\x"})
        QVERIFY(writeFile(install + QLatin1Char('/') + QString::fromLatin1(odd), odd));

    // The snapshot is taken once the installation folder is set up, so only what the check does
    // can differ from it.
    testsupport::WorkingFolder installation(install);
    QVERIFY(installation.isValid());
    const QMap<QString, QString> before = snapshot(root);

    // The list mixes climbing, absolute, UNC, drive-relative, dot and empty paths with both
    // separator styles. Each is named for removal, listed with size 1 and served, so one that got
    // through would show as a changed file or a request.
    const QStringList hostile{"../sibling.dat",
                              "../sibdir",
                              "a/../../x",
                              "a/..",
                              "..",
                              root + "/sibling.dat",
                              root + "/sibdir",
                              "/abs",
                              "\\abs",
                              "\\\\server\\share\\x",
                              "C:/x",
                              "C:x",
                              "C:\\x",
                              "c:",
                              ".",
                              "./.",
                              "./",
                              ".\\.",
                              "",
                              "..\\sibling.dat",
                              "a\\..\\..\\x",
                              "a/..\\..\\x"};
    QJsonArray removed;
    QJsonObject files;
    for (const QString &path : hostile) {
        removed.append(path);
        files.insert(path, QJsonObject{{"size", 1}});
        service().putFile(path, "1");
    }
    // These two are only listed, not removed or served.
    files.insert(QStringLiteral("../outside.dll"), QJsonObject{{"size", 1}});
    files.insert(QStringLiteral("C:/Windows/x.dll"), QJsonObject{{"size", 1}});

    QTest::ignoreMessage(QtDebugMsg, "All files up to date!");
    CheckRecorder recorder;
    QVERIFY(
        runCheck(QJsonDocument(QJsonObject{{"removedFiles", removed}, {"files", files}}).toJson(),
                 recorder));

    // The tree is unchanged, there is no "patching" signal, and only the manifest was requested.
    QCOMPARE(snapshot(root), before);
    QCOMPARE(recorder.events, (QStringList{"start", "done"}));
    QCOMPARE(requestPaths(service()), QStringList{kManifestPath});
}

void TestPatcherManifest::linksLeadingOutside_data() {
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("listed");    // each listed with a size of 5 and served
    QTest::addColumn<QStringList>("linksGone"); // the links in the installation removed

    // In the installation: data/oldlink and linkdir lead to the outside folder,
    // data/filelink.dat to a file in it.
    QTest::newRow("link to an outside folder, named for removal")
        << QStringList{"data/oldlink"} << QStringList() << QStringList{"data/oldlink"};
    QTest::newRow("link to an outside file, named for removal")
        << QStringList{"data/filelink.dat"} << QStringList() << QStringList{"data/filelink.dat"};
    // Removals that pass through a linked folder remove nothing.
    QTest::newRow("removal behind a linked folder")
        << QStringList{"linkdir/sub", "linkdir/victim.dat", "data/oldlink/sub"} << QStringList()
        << QStringList();
    // Downloads that pass through a linked folder, or land on a link, are never requested.
    QTest::newRow("download behind a linked folder")
        << QStringList() << QStringList{"linkdir/planted.txt", "linkdir/new/planted.txt"}
        << QStringList();
    QTest::newRow("download onto a link to an outside file")
        << QStringList() << QStringList{"data/filelink.dat"} << QStringList();
}

void TestPatcherManifest::linksLeadingOutside() {
    QFETCH(QStringList, removed);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, linksGone);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString install = tree.path() + QStringLiteral("/install");
    const QString outside = tree.path() + QStringLiteral("/outside");
    QVERIFY(writeFile(outside + QStringLiteral("/victim.dat"), "four"));
    QVERIFY(writeFile(outside + QStringLiteral("/sub/inner.dat"), "inner"));
    QVERIFY(QDir().mkpath(install + QStringLiteral("/data")));
    // data/oldlink and linkdir are links to the outside folder.
    QVERIFY(QFile::link(outside, install + QStringLiteral("/data/oldlink")));
    QVERIFY(QFile::link(outside, install + QStringLiteral("/linkdir")));
    QVERIFY(QFile::link(outside + QStringLiteral("/victim.dat"),
                        install + QStringLiteral("/data/filelink.dat")));

    testsupport::WorkingFolder installation(install);
    QVERIFY(installation.isValid());
    // Only the outside folder is compared, since links inside the installation may be removed.
    const QMap<QString, QString> before = snapshot(outside);

    QJsonObject files;
    for (const QString &path : listed) {
        files.insert(path, QJsonObject{{"size", 5}});
        service().putFile(path, "evil!");
    }
    QTest::ignoreMessage(QtDebugMsg, "All files up to date!");
    CheckRecorder recorder;
    QVERIFY(
        runCheck(QJsonDocument(QJsonObject{{"removedFiles", QJsonArray::fromStringList(removed)},
                                           {"files", files}})
                     .toJson(),
                 recorder));

    QCOMPARE(snapshot(outside), before);
    QCOMPARE(recorder.events, (QStringList{"start", "done"}));
    QCOMPARE(requestPaths(service()), QStringList{kManifestPath});
    for (const char *link : {"data/oldlink", "linkdir", "data/filelink.dat"}) {
        const QString name = QString::fromLatin1(link);
        // Each link must still be a link unless the row expects it gone.
        QVERIFY2(QFileInfo(name).isSymLink() != linksGone.contains(name), link);
    }
}

void TestPatcherManifest::controlCharactersInNames_data() {
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("listed"); // each listed with a size of 4 and served

    // In the installation: data/keeplink.txt leads to a file outside, and a file whose name
    // holds a line feed lies in data/.
    const QString nul(1, QChar(0));
    QTest::newRow("NUL after a link to an outside file, listed")
        << QStringList() << QStringList{"data/keeplink.txt" + nul};
    QTest::newRow("NUL after a link to an outside file, named for removal")
        << QStringList{"data/keeplink.txt" + nul} << QStringList();
    QTest::newRow("NUL inside the name") << QStringList{"data/keeplink.txt" + nul + ".old"}
                                         << QStringList{"data/keeplink.txt" + nul + ".new"};
    QTest::newRow("other control characters")
        << QStringList{"data/line\nfeed.dat"} << QStringList{"data/tab\tbed.dat", "data/\x1b.dat"};
}

void TestPatcherManifest::controlCharactersInNames() {
    QFETCH(QStringList, removed);
    QFETCH(QStringList, listed);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString install = tree.path() + QStringLiteral("/install");
    const QString outsideFile = tree.path() + QStringLiteral("/outside/keep.txt");
    QVERIFY(writeFile(outsideFile, "precious data"));
    QVERIFY(writeFile(install + QStringLiteral("/data/line\nfeed.dat"), "line"));
    QVERIFY(QFile::link(outsideFile, install + QStringLiteral("/data/keeplink.txt")));

    testsupport::WorkingFolder installation(install);
    QVERIFY(installation.isValid());
    // The whole tree is compared: the outside file, the link and the line-feed file must all stay
    // as they are.
    const QMap<QString, QString> before = snapshot(tree.path());

    QJsonObject files;
    for (const QString &path : listed) {
        files.insert(path, QJsonObject{{"size", 4}});
        service().putFile(path, "evil");
    }
    CheckRecorder recorder;
    QStringList lines;
    {
        // The capture lives only for the check, so only the check's own messages are collected.
        testsupport::MessageCapture messages;
        QVERIFY(runCheck(
            QJsonDocument(QJsonObject{{"removedFiles", QJsonArray::fromStringList(removed)},
                                      {"files", files}})
                .toJson(),
            recorder));
        lines = messages.lines();
    }

    QCOMPARE(readFile(outsideFile), QByteArray("precious data"));
    QVERIFY(QFileInfo(QStringLiteral("data/keeplink.txt")).isSymLink());
    QCOMPARE(snapshot(tree.path()), before);
    QCOMPARE(recorder.events, (QStringList{"start", "done"}));
    QCOMPARE(requestPaths(service()), QStringList{kManifestPath});
    // Refused by the name alone, without a word: no file was looked up by it.
    QCOMPARE(lines, QStringList{"All files up to date!"});
}

void TestPatcherManifest::removedAndListedIsDownloadedAgain() {
    // The local copy matches the listed size and digest, yet the same path is also named for
    // removal.
    const QByteArray bytes = pattern(2000, 6);
    const QString path = QStringLiteral("both/both.dat");
    QVERIFY(writeFile(path, bytes));
    service().putFile(path, bytes);
    const QByteArray body =
        QJsonDocument(QJsonObject{
                          {"removedFiles", QJsonArray{path}},
                          {"files", QJsonObject{{path,
                                                 QJsonObject{
                                                     {"size", 2000},
                                                     {"sha384", sha384Hex(bytes)},
                                                 }}}},
                      })
            .toJson();
    CheckRecorder recorder;
    QVERIFY(runCheck(body, recorder));

    // The file is fetched again despite being current, and it ends up with the same bytes.
    QCOMPARE(recorder.withoutProgress(), (QStringList{"start", "patching 0 1 both.dat", "done"}));
    QCOMPARE(requestPaths(service()), (QStringList{kManifestPath, "/release/" + path}));
    QCOMPARE(readFile(path), bytes);
}

PEBBLECREST_TEST_MAIN(TestPatcherManifest)
#include "tst_patchermanifest.moc"
