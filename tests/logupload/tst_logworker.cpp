/*
 * Tests a LogWorker that reads crash logs from user/logs, uploads them to the test service held by
 * TestEnvironment and renames each log it reads from -0 to -1. Each test writes log files and arms
 * the file-open hooks where it needs to. It then calls collect(), which runs collectAndUpload on a
 * WorkerOnThread and captures every message. collect() waits until the last debug line shows the
 * reply or the failure, then gathers the requests to /api/uploadLogs into an Outcome. init()
 * empties the user folder and clears the service's requests and faults before every test function.
 * Checks compare debug lines, exact form-encoded bodies built by uploadBody, and the names left in
 * the folder.
 */
#include "logupload/logworker.h"
#include "tests/logupload/fileopenhook.h"
#include "tests/logupload/logrun.h"
#include "tests/support/messagecapture.h"
#include "tests/support/silencelimit.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace logtest;
using namespace testsupport;
using devservice::RecordedRequest;

namespace {

// The path is relative to the current directory. init() deletes its parent "user" and creates it
// again, so every test starts from an empty folder.
const QString kLogs = QStringLiteral("user/logs");

// Qt accepts a forward slash on every platform. For example, logPath("a.log") gives
// "user/logs/a.log".
QString logPath(const QString &name) {
    return kLogs + QLatin1Char('/') + name;
}

// The files in user/logs, by name.
QStringList logFolder() {
    // Directories are listed as well, so the directory that noMatchingFile names like a log is
    // counted. Sorting by name lets results be compared with fixed lists whatever order the file
    // system returns.
    return QDir(kLogs).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Counts the events that the GUI thread delivers to network managers and replies.
class NetworkEventsOnGuiThread : public QObject {
public:
    // A filter on the application object is called only for objects living in the main thread. A
    // nonzero count therefore means a network manager or reply was handled on the GUI thread.
    NetworkEventsOnGuiThread() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

protected:
    // Counts every event of any type sent to such an object. It returns false, so each event is
    // still delivered as usual.
    bool eventFilter(QObject *watched, QEvent *) override {
        if (qobject_cast<QNetworkReply *>(watched) ||
            qobject_cast<QNetworkAccessManager *>(watched))
            ++count;
        return false;
    }
};

// Filled by collect() after the worker and its thread are gone, so no line can be added later.
struct Outcome {
    QStringList lines;    // every debug line of the collection and the upload
    QStringList messages; // everything written through Qt's logger
    // Number of gpuWarning signals that reached the GUI thread during the run.
    int warnings = 0;
    // Only requests to the upload path. Requests recorded earlier in the same test function are
    // included, because init() clears them only between test functions.
    QList<RecordedRequest> uploads;
};

} // namespace

// Qt Test runs the private slots in declaration order. It calls init() before each one and runs
// each _data slot first to supply that test's rows.
class TestLogWorker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void oneLog_data();
    void oneLog();
    void budget_data();
    void budget();
    void twoLogs_data();
    void twoLogs();
    void capitalEndingKeepsItsName();
    void olderLogBlocksTheRename();
    void noFolder();
    void noMatchingFile();
    void logGrowingAfterTheSizeCheck();
    void unreadableLog();
    void notAPlainFile_data();
    void notAPlainFile();
    void uploadsUnderLoad();
    void compressedAcknowledgement_data();
    void compressedAcknowledgement();
    // Last: its final row stops the stand-in service.
    void uploadFailure_data();
    void uploadFailure();

private:
    // Runs one collection on a worker of its own thread and waits for the upload's end.
    void collect(Outcome *outcome);
    // Fails the current test at the first line containing the upload key in any of the checked
    // forms.
    void verifyKeyNotIn(const QStringList &lines);

    // Created once in initTestCase and shared by every test. Per-test state is reset in init().
    std::unique_ptr<TestEnvironment> m_env;
};

void TestLogWorker::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    // Stops the whole test case with the environment's error text if it could not be set up.
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
}

void TestLogWorker::init() {
    QDir(QStringLiteral("user")).removeRecursively();
    QVERIFY(QDir().mkpath(kLogs));
    // Requests and faults set by one test would otherwise show in the next test's uploads or
    // replies.
    m_env->service().clearRequests();
    m_env->service().clearFaults();
}

void TestLogWorker::collect(Outcome *outcome) {
    // Created before the worker, so it catches every line from both threads, including the first
    // "reading:" line.
    MessageCapture capture;
    {
        // The worker is destroyed at the end of this block. Its thread is quit and joined before
        // the lines are copied below.
        WorkerOnThread worker;
        // The signal comes from the worker's thread, so the lambda runs on the GUI thread. That
        // happens while the QTRY loop below processes events.
        connect(worker.get(), &LogWorker::gpuWarning, this, [outcome] { ++outcome->warnings; });
        // Called directly on the GUI thread, not queued to the worker's thread. uploadsUnderLoad
        // relies on this when it checks that the "reading:" lines come from the GUI thread.
        worker->collectAndUpload();
        const QStringList lines = capture.debugLines();
        // No lines at all (as in noFolder) or the "No logs to upload." line means nothing was
        // sent, so there is no reply to wait for.
        if (!lines.isEmpty() && lines.constLast() != QLatin1String("No logs to upload.")) {
            // A sent upload ends with the reply's body (quoted) or the failure.
            QTRY_VERIFY_WITH_TIMEOUT(
                capture.debugLines().constLast().startsWith(QLatin1Char('"')) ||
                    capture.debugLines().constLast().startsWith(
                        QLatin1String("Failed to upload logs:")),
                20000);
        }
    }
    // Copied only after the thread has stopped, so a late reply cannot add lines after the
    // comparison.
    outcome->lines = capture.debugLines();
    outcome->messages = capture.lines();
    for (const RecordedRequest &request : m_env->service().requests()) {
        if (request.path == "/api/uploadLogs")
            outcome->uploads << request;
    }
}

// Checks the whole key, its percent-encoded form, and its first and last 16 characters, so a key
// printed in part is caught too. A key shorter than 16 bytes makes the last two forms equal to the
// whole key.
void TestLogWorker::verifyKeyNotIn(const QStringList &lines) {
    const QByteArray key = TestEnvironment::uploadKey();
    const QStringList forms{QString::fromLatin1(key), QString::fromLatin1(key.toPercentEncoding()),
                            QString::fromLatin1(key.left(16)), QString::fromLatin1(key.right(16))};
    for (const QString &line : lines) {
        for (const QString &form : forms)
            QVERIFY2(!line.contains(form), qPrintable(line));
    }
}

// Each row writes one file named pebblecrest-0.log. The lines column holds what follows the
// "reading:" line.
void TestLogWorker::oneLog_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("lines"); // after "reading:"; the last ends the run
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("warnings");

    // The service's acknowledgement as the worker prints it: quoted, with its line feed escaped.
    const QString received = QStringLiteral("\"received 1 logs\\n\"");
    const QString none = QStringLiteral("No logs to upload.");
    const QString noTraceback =
        QStringLiteral("Skipping log as it does not have a traceback: \"pebblecrest-0.log\"");

    QTest::newRow("traceback") << gameLog(kTraceback) << QStringList{received} << true << 0;
    // A first line of only "Session: id" is accepted, and so is a carriage return before the line
    // feed.
    QTest::newRow("header only, crlf")
        << QByteArray("Session: a-1\r\n" + kTraceback) << QStringList{received} << true << 0;
    QTest::newRow("no traceback") << gameLog("all went well\n") << QStringList{noTraceback, none}
                                  << false << 0;
    // A first line without a session is rejected. The rejected line is printed quoted, with its
    // line feed.
    QTest::newRow("no header")
        << QByteArray("Pebblecrest 2.0.1\n" + kTraceback)
        << QStringList{"skipping log file with invalid header: \"Pebblecrest 2.0.1\\n\"", none}
        << false << 0;
    // Only the first line counts as the header: a valid session line below it does not help.
    QTest::newRow("header on the second line")
        << QByteArray("started\nSession: 3f2a\n" + kTraceback)
        << QStringList{"skipping log file with invalid header: \"started\\n\"", none} << false << 0;
    QTest::newRow("upper-case session id")
        << gameLog(kTraceback, "3F2a-0001")
        << QStringList{"skipping log file with invalid header: \"Pebblecrest 2.0.1 Session: "
                       "3F2a-0001\\n\"",
                       none}
        << false << 0;
    QTest::newRow("blank in session id")
        << gameLog(kTraceback, "3f2a 0001")
        << QStringList{"skipping log file with invalid header: \"Pebblecrest 2.0.1 Session: "
                       "3f2a 0001\\n\"",
                       none}
        << false << 0;
    QTest::newRow("blank after session id")
        << gameLog(kTraceback, "3f2a-0001 ")
        << QStringList{"skipping log file with invalid header: \"Pebblecrest 2.0.1 Session: "
                       "3f2a-0001 \\n\"",
                       none}
        << false << 0;
    // With no line feed, the whole file is shown as the rejected header.
    QTest::newRow("one line without line feed")
        << QByteArray("Pebblecrest 2.0.1 Session: 3f2a-0001")
        << QStringList{"skipping log file with invalid header: \"Pebblecrest 2.0.1 Session: "
                       "3f2a-0001\"",
                       none}
        << false << 0;
    // Either marker gives one warning and stops the upload.
    QTest::newRow("hardware marker") << gameLog(kHardwareMarker) << QStringList{none} << false << 1;
    QTest::newRow("software marker") << gameLog(kSoftwareMarker) << QStringList{none} << false << 1;
    // Two markers in one log still give a single warning.
    QTest::newRow("both markers") << gameLog(kSoftwareMarker + kHardwareMarker) << QStringList{none}
                                  << false << 1;
    // A marker stops the upload even when a traceback is present.
    QTest::newRow("marker and traceback")
        << gameLog(kTraceback + kHardwareMarker) << QStringList{none} << false << 1;
    // The header is checked before the markers: a log with a bad header gives no warning.
    QTest::newRow("marker without header")
        << QByteArray("no header\n" + kHardwareMarker)
        << QStringList{"skipping log file with invalid header: \"no header\\n\"", none} << false
        << 0;
}

void TestLogWorker::oneLog() {
    QFETCH(QByteArray, log);
    QFETCH(QStringList, lines);
    QFETCH(bool, sent);
    QFETCH(int, warnings);

    QVERIFY(writeFile(logPath("pebblecrest-0.log"), log));
    Outcome outcome;
    collect(&outcome);
    if (QTest::currentTestFailed())
        return;

    // Every run starts by naming the log it reads.
    QCOMPARE(outcome.lines, QStringList{"reading: \"pebblecrest-0.log\""} + lines);
    QCOMPARE(outcome.warnings, warnings);
    QCOMPARE(outcome.uploads.size(), sent ? 1 : 0);
    if (sent) {
        const RecordedRequest &upload = outcome.uploads.constFirst();
        QCOMPARE(upload.method, QByteArray("POST"));
        QCOMPARE(upload.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(upload.header("User-Agent"), QByteArray("Pebblecrest-Launcher"));
        // The body is compared byte for byte, so the order of the fields and their encoding
        // matter.
        QCOMPARE(upload.body, uploadBody({log}, TestEnvironment::uploadKey()));
        QCOMPARE(m_env->service().uploadedLogs().constLast(), log);
    }
    // The log is renamed to -1 in every row, whether it was sent, skipped or rejected.
    QCOMPARE(logFolder(), QStringList{"pebblecrest-1.log"});
    QCOMPARE(readFile(logPath("pebblecrest-1.log")), log);
    // All messages are checked, not only debug lines.
    verifyKeyNotIn(outcome.messages);
}

// The rows probe a budget of 4800000 bytes over the total size of the sent logs.
void TestLogWorker::budget_data() {
    QTest::addColumn<QList<int>>("sizes");      // crash logs, named a, b, c ... in this order
    // These logs have a bad header and a marker. Because budget() expects no "skipping" lines and
    // no warnings, a log over the budget must never have been parsed.
    QTest::addColumn<QList<int>>("overBudget"); // unreadable headers: seen only if opened
    QTest::addColumn<QStringList>("sentNames");

    QTest::newRow("exactly the budget") << QList<int>{4800000} << QList<int>{} << QStringList{"a"};
    QTest::newRow("one byte over") << QList<int>{} << QList<int>{4800001} << QStringList{};
    // Sizes 2000000 and 3000000 sum to 5000000, which is over 4800000. The larger one, b, is taken
    // first, and the smaller one no longer fits.
    QTest::newRow("larger sent, smaller skipped")
        << QList<int>{2000000, 3000000} << QList<int>{} << QStringList{"b"};
    // The 4800001-byte log is passed over, and the 1000-byte one still fits afterwards.
    QTest::newRow("smaller fits after a larger was skipped")
        << QList<int>{1000} << QList<int>{4800001} << QStringList{"a"};
    // 2400000 + 2400000 equals the budget exactly, so both logs are sent.
    QTest::newRow("two that fill it exactly")
        << QList<int>{2400000, 2400000} << QList<int>{} << QStringList{"a", "b"};
}

void TestLogWorker::budget() {
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, overBudget);
    QFETCH(QStringList, sentNames);

    QMap<QString, QByteArray> logs;
    // Letters run a, b, ... in the order of the sizes, so sentNames refers to sizes by position.
    char name = 'a';
    for (int size : sizes) {
        logs.insert(QString(QLatin1Char(name)), crashLogOfSize(size, name));
        ++name;
    }
    // toStdMap iterates in key order, so the files are written a, b, ... in turn.
    for (const auto &[letter, log] : logs.toStdMap())
        QVERIFY(writeFile(logPath("pebblecrest-" + letter + "-0.log"), log));
    // Every over-budget entry uses the same file name. Each row here has at most one.
    for (int size : overBudget) {
        // A header that the worker would complain about, and a marker it would warn about.
        QByteArray log = "no header\n" + kHardwareMarker;
        // Pads the file with 'x' so it is exactly `size` bytes long.
        log += QByteArray(size - log.size(), 'x');
        QVERIFY(writeFile(logPath("pebblecrest-over-0.log"), log));
    }

    Outcome outcome;
    collect(&outcome);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(outcome.warnings, 0);
    for (const QString &line : outcome.lines)
        QVERIFY2(!line.startsWith("skipping") && !line.startsWith("Failed"), qPrintable(line));
    QList<QByteArray> sent;
    for (const QString &letter : sentNames)
        sent << logs.value(letter);
    if (sent.isEmpty()) {
        QCOMPARE(outcome.lines.constLast(), QStringLiteral("No logs to upload."));
        QVERIFY(outcome.uploads.isEmpty());
    } else {
        QCOMPARE(outcome.uploads.size(), 1);
        QCOMPARE(outcome.uploads.constFirst().body, uploadBody(sent, TestEnvironment::uploadKey()));
    }
    // Every log was looked at, sent or not.
    QCOMPARE(outcome.lines.filter(QRegularExpression("^reading: ")).size(),
             sizes.size() + overBudget.size());
    // No -0 log is left, so logs over the budget are renamed as well.
    QCOMPARE(QDir(kLogs).entryList({"*-0.log"}, QDir::Files), QStringList());
}

// What the game writes into its log folder are plain files. Anything else named like a log is
// neither read nor renamed, and no read goes past the budget: a link to a device that never ends
// or to a named pipe, a link to someone else's crash log, a pipe, a log that became one of those
// after the listing, or one that grew into a single endless line. The plain log beside it is
// sent and moved aside as always.
void TestLogWorker::notAPlainFile_data() {
    // Each row names how the entry is set up; the plain log beside it is always sent.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("lines"); // about the entry, between those of the plain log
    QTest::addColumn<bool>("keepsItsName"); // false: renamed to -1.log
    QTest::addColumn<qint64>("readLimit");  // bytes that may be read from it

    const QString failed =
        QStringLiteral("Failed to open log file for reading: \"pebblecrest-entry-0.log\"");
    const QString reading = QStringLiteral("reading: \"pebblecrest-entry-0.log\"");
    // No lines at all about the entry: a link is left out at the listing, before any "reading:"
    // line. A read limit of 0 means not a byte may come from it.
    QTest::newRow("link to /dev/zero") << "link:/dev/zero" << QStringList() << true << qint64(0);
    QTest::newRow("link to a named pipe") << "link:pipe" << QStringList() << true << qint64(0);
    QTest::newRow("link to another's crash log")
        << "link:outside" << QStringList() << true << qint64(0);
    QTest::newRow("named pipe") << "pipe" << QStringList() << true << qint64(0);
    // "later" rows start as plain files that are swapped just before the open. The result is a
    // "reading:" line followed by a failed open, and the entry keeps its name.
    QTest::newRow("a link after the listing")
        << "later link:/dev/zero" << QStringList{reading, failed} << true << qint64(0);
    QTest::newRow("a named pipe after the listing")
        << "later pipe" << QStringList{reading, failed} << true << qint64(0);
    // The entry gains 4800000 bytes at its open, which takes it past the budget. One byte past the
    // budget may be read, which is enough to see the growth. It is then renamed like any other log
    // that was read.
    QTest::newRow("one line grown past the budget")
        << "grows" << QStringList{reading} << false << qint64(4800000 + 1);
}

void TestLogWorker::notAPlainFile() {
#ifdef Q_OS_UNIX
    QFETCH(QString, setup);
    QFETCH(QStringList, lines);
    QFETCH(bool, keepsItsName);
    QFETCH(qint64, readLimit);

    const QString entry = logPath("pebblecrest-entry-0.log");
    // The pipe sits outside the logs folder. An absolute path makes a link to it resolve wherever
    // the link is.
    const QString pipe = QDir::current().absoluteFilePath("user/pipe");
    QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    // A crash log in another folder with the same name pattern. A link must not make the worker
    // read it or rename it.
    const QString outside = QDir::current().absoluteFilePath("user/other/pebblecrest-0.log");
    const QByteArray othersLog = gameLog(kTraceback + "someone else's\n");
    QVERIFY(writeFile(outside, othersLog));
    // Maps the setup's target word to its path. Any other word, such as /dev/zero, is used as it
    // stands.
    const auto target = [&](const QString &name) {
        return name == "pipe" ? pipe : name == "outside" ? outside : name;
    };
    // Larger than the entry at the listing, so that it comes first.
    const QByteArray plain = crashLogOfSize(200, 'p');
    QVERIFY(writeFile(logPath("pebblecrest-plain-0.log"), plain));

    if (setup.startsWith("link:")) {
        // mid(5) drops "link:", leaving the target word.
        QVERIFY(QFile::link(target(setup.mid(5)), entry));
    } else if (setup == "pipe") {
        QVERIFY(mkfifo(QFile::encodeName(entry).constData(), 0600) == 0);
    } else {
        QVERIFY(writeFile(entry, gameLog(kTraceback)));
        // mid(11) drops "later link:". An empty result means the hook makes a named pipe instead
        // of a link.
        const QString later = setup.startsWith("later link:") ? target(setup.mid(11)) : QString();
        if (setup == "grows") {
            growOnNextOpen("/pebblecrest-entry-0.log", QByteArray(4800000, '+'));
        } else {
            // Runs inside the worker's open. The entry listed as a plain file is removed and
            // replaced under the same path.
            beforeNextOpen("/pebblecrest-entry-0.log", [later](const char *path) {
                ::unlink(path);
                if (later.isEmpty())
                    mkfifo(path, 0600);
                else
                    QFile::link(later, QFile::decodeName(path));
            });
        }
    }
    // Armed last, so the setup itself is not watched.
    watchReads("/pebblecrest-entry-0.log", readLimit);
    // The destructor ends the watch even when a QVERIFY returns early, so later tests are not
    // limited.
    struct Unwatch {
        ~Unwatch() { unwatchReads(); }
    } unwatch;

    Outcome outcome;
    collect(&outcome);
    if (QTest::currentTestFailed())
        return;

    const WatchedReads reads = watchedReads();
    // An open that would have waited on a pipe is recorded rather than left hanging, and it still
    // fails the test here.
    QVERIFY(!reads.waitingOpen);
    QVERIFY2(!reads.pastLimit, qPrintable(QString::number(reads.bytes)));
    QCOMPARE(outcome.lines, QStringList{"reading: \"pebblecrest-plain-0.log\""} + lines +
                                QStringList{"\"received 1 logs\\n\""});
    QCOMPARE(outcome.uploads.size(), 1);
    QCOMPARE(outcome.uploads.constFirst().body, uploadBody({plain}, TestEnvironment::uploadKey()));
    QCOMPARE(readFile(logPath("pebblecrest-plain-1.log")), plain);
    const QString name = keepsItsName ? "pebblecrest-entry-0.log" : "pebblecrest-entry-1.log";
    // Also lists system and hidden entries, so a pipe or link left in the folder would show. Only
    // the entry and the renamed plain log may remain.
    QCOMPARE(QDir(kLogs).entryList(
                 QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({name, "pebblecrest-plain-1.log"}));
    // The other folder's log must be unchanged; it is neither renamed nor truncated.
    QCOMPARE(readFile(outside), othersLog);
#else
    QSKIP("links and named pipes are POSIX notions here");
#endif
}

// The order column lists the letters in the order the logs are read and sent.
void TestLogWorker::twoLogs_data() {
    QTest::addColumn<int>("sizeA");
    QTest::addColumn<int>("sizeB");
    QTest::addColumn<QStringList>("order");

    // The larger log, b, is read and sent first.
    QTest::newRow("larger first") << 900 << 1200 << QStringList{"b", "a"};
    // With equal sizes, logs are taken in name order.
    QTest::newRow("equal sizes by name") << 1000 << 1000 << QStringList{"a", "b"};
}

void TestLogWorker::twoLogs() {
    QFETCH(int, sizeA);
    QFETCH(int, sizeB);
    QFETCH(QStringList, order);

    const QMap<QString, QByteArray> logs{{"a", crashLogOfSize(sizeA, 'a')},
                                         {"b", crashLogOfSize(sizeB, 'b')}};
    // QMap keys iterate in sorted order, a then b.
    for (const QString &letter : logs.keys())
        QVERIFY(writeFile(logPath("pebblecrest-" + letter + "-0.log"), logs.value(letter)));

    Outcome outcome;
    collect(&outcome);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(outcome.lines, QStringList({"reading: \"pebblecrest-" + order.at(0) + "-0.log\"",
                                         "reading: \"pebblecrest-" + order.at(1) + "-0.log\"",
                                         "\"received 2 logs\\n\""}));
    QCOMPARE(outcome.uploads.size(), 1);
    const QList<QByteArray> sent{logs.value(order.at(0)), logs.value(order.at(1))};
    QCOMPARE(outcome.uploads.constFirst().body, uploadBody(sent, TestEnvironment::uploadKey()));
    // Compares only the last two logs the service received, so any earlier ones do not matter.
    QCOMPARE(m_env->service().uploadedLogs().mid(m_env->service().uploadedLogs().size() - 2), sent);
    QCOMPARE(logFolder(), QStringList({"pebblecrest-a-1.log", "pebblecrest-b-1.log"}));
}

// A log ending in upper-case .LOG is read and sent but not renamed. The second run therefore sends
// it again, and the upload count grows from 1 to 2.
void TestLogWorker::capitalEndingKeepsItsName() {
    const QByteArray log = gameLog(kTraceback);
    QVERIFY(writeFile(logPath("PebbleCrest-0.LOG"), log));
    for (int start = 0; start < 2; ++start) {
        Outcome outcome;
        collect(&outcome);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.lines,
                 QStringList({"reading: \"PebbleCrest-0.LOG\"", "\"received 1 logs\\n\""}));
        QCOMPARE(outcome.uploads.size(), start + 1);
        QCOMPARE(logFolder(), QStringList{"PebbleCrest-0.LOG"});
    }
}

// An existing -1 file stops -0 from being renamed. The older file's content survives, and the next
// run reads -0 again. This log has no traceback, so nothing is sent.
void TestLogWorker::olderLogBlocksTheRename() {
    const QByteArray older = gameLog("older\n");
    const QByteArray log = gameLog("no crash\n");
    QVERIFY(writeFile(logPath("pebblecrest-1.log"), older));
    QVERIFY(writeFile(logPath("pebblecrest-0.log"), log));
    for (int start = 0; start < 2; ++start) {
        Outcome outcome;
        collect(&outcome);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.lines.constFirst(), QStringLiteral("reading: \"pebblecrest-0.log\""));
        QCOMPARE(logFolder(), QStringList({"pebblecrest-0.log", "pebblecrest-1.log"}));
        QCOMPARE(readFile(logPath("pebblecrest-1.log")), older);
        QCOMPARE(readFile(logPath("pebblecrest-0.log")), log);
    }
}

void TestLogWorker::noFolder() {
    QVERIFY(QDir(kLogs).removeRecursively());
    // A log in the parent folder is not looked at when user/logs is missing.
    QVERIFY(writeFile("user/pebblecrest-0.log", gameLog(kTraceback)));
    Outcome outcome;
    collect(&outcome);
    QCOMPARE(outcome.lines, QStringList());
    QVERIFY(outcome.uploads.isEmpty());
    // The worker does not create the missing folder.
    QVERIFY(!QFileInfo::exists(kLogs));
}

void TestLogWorker::noMatchingFile() {
    // None of these names matches: another prefix, -1 instead of -0, an extra suffix, no number,
    // or a leading prefix.
    const QStringList names{"other-0.log", "pebblecrest-1.log", "pebblecrest-0.log.old",
                            "pebblecrest.log", "game-pebblecrest-0.log"};
    for (const QString &name : names)
        QVERIFY(writeFile(logPath(name), gameLog(kTraceback)));
    QVERIFY(QDir(kLogs).mkdir("pebblecrest-folder-0.log"));

    Outcome outcome;
    collect(&outcome);
    QCOMPARE(outcome.lines, QStringList{"No logs to upload."});
    QVERIFY(outcome.uploads.isEmpty());
    // Nothing was renamed or removed; the +1 counts the directory named like a log.
    QCOMPARE(logFolder().size(), names.size() + 1);
}

// The game may still be writing: the log is read after its size was checked. A body past the
// budget would break the promise to the service, so a log that grew past it is left out, as if
// it had been too large at the check.
void TestLogWorker::logGrowingAfterTheSizeCheck() {
    // 100 plus 4799900 bytes fills the budget exactly at the size check. Adding 101 bytes at the
    // open makes a 4800001 bytes, so a is left out while b is still sent.
    const QByteArray small = crashLogOfSize(100, 's');
    const QByteArray growing = crashLogOfSize(4800000 - 100, 'g');
    QVERIFY(writeFile(logPath("pebblecrest-a-0.log"), growing));
    QVERIFY(writeFile(logPath("pebblecrest-b-0.log"), small));
    growOnNextOpen("/pebblecrest-a-0.log", QByteArray(101, '+'));

    Outcome outcome;
    collect(&outcome);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(grewOnOpen());
    QCOMPARE(outcome.lines,
             QStringList({"reading: \"pebblecrest-a-0.log\"", "reading: \"pebblecrest-b-0.log\"",
                          "\"received 1 logs\\n\""}));
    QCOMPARE(outcome.uploads.size(), 1);
    QCOMPARE(outcome.uploads.constFirst().body, uploadBody({small}, TestEnvironment::uploadKey()));
    // The log that grew is still renamed, and keeps the bytes appended at its open.
    QCOMPARE(readFile(logPath("pebblecrest-a-1.log")), growing + QByteArray(101, '+'));
}

void TestLogWorker::unreadableLog() {
    const QByteArray crash = gameLog(kTraceback);
    // The extra line makes a larger than b, so a is read first and the denial hits it first.
    QVERIFY(writeFile(logPath("pebblecrest-a-0.log"), crash + "longer\n"));
    QVERIFY(writeFile(logPath("pebblecrest-b-0.log"), crash));
    denyNextOpen("/pebblecrest-a-0.log");

    Outcome outcome;
    collect(&outcome);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(outcome.lines,
             QStringList({"reading: \"pebblecrest-a-0.log\"",
                          "Failed to open log file for reading: \"pebblecrest-a-0.log\"",
                          "reading: \"pebblecrest-b-0.log\"", "\"received 1 logs\\n\""}));
    QCOMPARE(outcome.uploads.constFirst().body, uploadBody({crash}, TestEnvironment::uploadKey()));
    // The log that could not be opened is renamed too.
    QCOMPARE(logFolder(), QStringList({"pebblecrest-a-1.log", "pebblecrest-b-1.log"}));
}

// Several uploads at once while the GUI thread and every log thread are kept busy: each
// collection runs on the GUI thread, each reply is handled on its worker's thread, and every
// body arrives whole. Last, windows closed with their uploads still under way.
void TestLogWorker::uploadsUnderLoad() {
    constexpr int kRounds = 15;
    constexpr int kWorkers = 4;
    // Spins on a timer rather than sleeping, so the thread stays busy and its event loop is held
    // up.
    auto busyFor = [](qint64 nanoseconds) {
        QElapsedTimer timer;
        timer.start();
        while (timer.nsecsElapsed() < nanoseconds) {
        }
    };
    QTimer busyGui;
    busyGui.setInterval(0);
    // A zero-interval timer fires on every pass of the GUI loop, costing 200 microseconds each
    // time.
    connect(&busyGui, &QTimer::timeout, this, [&] { busyFor(200 * 1000); });
    busyGui.start();

    MessageCapture messages;
    int looked = 0;
    // The messages written since the last look.
    auto newLines = [&] {
        const QVector<MessageCapture::Line> lines = messages.linesWithThreads();
        const int from = std::exchange(looked, lines.size());
        return lines.mid(from);
    };
    // The application's filter sees what the GUI thread delivers: nothing of the uploads'
    // network objects may go through it.
    NetworkEventsOnGuiThread networkEvents;
    QThread *const gui = QThread::currentThread();
    QSet<QByteArray> expectedBodies;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> loaded{true};
        // The spinners are stored so that each can queue itself again by reference to its own
        // slot.
        std::vector<std::function<void()>> spinners(kWorkers);
        // Declared after loaded and spinners, so destroyed first: each thread is quit and joined
        // while the spinner it may still run exists.
        std::vector<std::unique_ptr<WorkerOnThread>> workers; // gone before what they use
        for (int w = 0; w < kWorkers; ++w) {
            // Sizes differ by worker and round, so every body is unique. For example, w=1 in round
            // 2 gives 3000+977+26 = 4003 bytes.
            const QByteArray log = crashLogOfSize(3000 + 977 * w + 13 * round, char('a' + w));
            QVERIFY(writeFile(logPath(QStringLiteral("pebblecrest-%1-%2-0.log").arg(round).arg(w)),
                              log));
            expectedBodies.insert(uploadBody({log}, TestEnvironment::uploadKey()));
            workers.push_back(std::make_unique<WorkerOnThread>());
            LogWorker *worker = workers.back()->get();
            // Runs on the worker's thread, since the worker is the context object. It keeps that
            // thread busy for 100 microseconds per turn until loaded is cleared.
            spinners[w] = [&, worker, w] {
                busyFor(100 * 1000);
                if (loaded)
                    QMetaObject::invokeMethod(worker, spinners[w], Qt::QueuedConnection);
            };
            QMetaObject::invokeMethod(worker, spinners[w], Qt::QueuedConnection);
            // Started right after its own log was written, so this collection reads just that one
            // -0 file before the next worker's file is written.
            worker->collectAndUpload();
        }
        // The count is cumulative over the rounds, so it reaches (round + 1) * kWorkers only when
        // every upload of this round is acknowledged.
        QTRY_COMPARE_WITH_TIMEOUT(messages.lines().count("\"received 1 logs\\n\""),
                                  (round + 1) * kWorkers, 30000);
        // Spinners already queued run once more and then stop re-queuing.
        loaded = false;
        QSet<QThread *> logThreads;
        for (const auto &worker : workers)
            logThreads.insert(worker->thread());
        // "reading:" lines must come from the GUI thread. Every other line, such as the reply,
        // must come from one of this round's worker threads.
        for (const MessageCapture::Line &line : newLines()) {
            if (line.text.startsWith(QLatin1String("reading: ")))
                QVERIFY2(line.thread == gui, qPrintable(line.text));
            else
                QVERIFY2(logThreads.contains(line.thread), qPrintable(line.text));
        }
    }

    QSet<QByteArray> received;
    for (const RecordedRequest &request : m_env->service().requests())
        received.insert(request.body);
    QCOMPARE(received, expectedBodies);
    // Equal sets could hide a duplicate. Matching the count shows each body was sent exactly once.
    QCOMPARE(m_env->service().requests().size(), kRounds * kWorkers);

    // Closed while the service still holds the reply back: nothing is handled any more, and
    // nothing is left to a loop that no longer runs.
    m_env->service().setFault(QStringLiteral("/api/uploadLogs"),
                              devservice::Fault{devservice::Fault::Kind::Delay, 0, 0, 300, {}});
    // Each worker is destroyed at the end of its iteration while its reply is still held back by
    // the delay fault.
    for (int round = 0; round < kRounds; ++round) {
        const QByteArray log = crashLogOfSize(5000, char('A' + round));
        QVERIFY(writeFile(logPath(QStringLiteral("pebblecrest-late-%1-0.log").arg(round)), log));
        WorkerOnThread worker;
        worker->collectAndUpload();
        // Every other one is closed once the service holds its request, the others at once.
        if (round % 2) {
            const QByteArray body = uploadBody({log}, TestEnvironment::uploadKey());
            auto held = [&] {
                const QList<RecordedRequest> requests = m_env->service().requests();
                return std::any_of(requests.cbegin(), requests.cend(),
                                   [&](const RecordedRequest &r) { return r.body == body; });
            };
            QTRY_VERIFY(held());
        }
    }
    // Gives any held reply time to arrive. A handler that survived its worker would then add a
    // line.
    QTest::qWait(400);
    // Only the "reading:" lines of the closing rounds may appear, with no reply or failure lines.
    for (const MessageCapture::Line &line : newLines())
        QVERIFY2(line.text.startsWith(QLatin1String("reading: ")), qPrintable(line.text));
    // Checked over the whole test: the GUI thread never delivered an event to a network manager or
    // a reply.
    QCOMPARE(networkEvents.count, 0);
}

// Registers the enum as a metatype so it can be used as a test column.
Q_DECLARE_METATYPE(devservice::Fault::Kind)

void TestLogWorker::compressedAcknowledgement_data() {
    QTest::addColumn<devservice::Fault::Kind>("compression");
    QTest::addColumn<qint64>("zeros");  // the body: that many zero bytes, or 0 for the service's
    QTest::addColumn<QString>("start"); // how the compressed bytes begin, as the line shows them

    // Sent compressed although the launcher asked for it as it is stored: the acknowledgement
    // is shown as the bytes that came, and zeros that would inflate past the bound are no
    // failed upload.
    using Kind = devservice::Fault::Kind;
    QTest::newRow("acknowledgement, gzip") << Kind::Gzip << qint64(0) << "\"\\x1F\\x8B";
    QTest::newRow("acknowledgement, deflate") << Kind::Deflate << qint64(0) << "\"x\\xDA";
    // 64 << 20 is 67108864 bytes, which still fits in an int before the cast.
    QTest::newRow("64 MiB of zeros, gzip") << Kind::Gzip << qint64(64 << 20) << "\"\\x1F\\x8B";
    QTest::newRow("64 MiB of zeros, deflate") << Kind::Deflate << qint64(64 << 20) << "\"x\\xDA";
}

// Only the first characters of the reply line are checked, because the compressed bytes after them
// vary.
void TestLogWorker::compressedAcknowledgement() {
    QFETCH(devservice::Fault::Kind, compression);
    QFETCH(qint64, zeros);
    QFETCH(QString, start);
    m_env->service().setFault(QStringLiteral("/api/uploadLogs"),
                              devservice::Fault{compression, 0, zeros, 0, {}});
    QVERIFY(writeFile(logPath("pebblecrest-a-0.log"), gameLog(kTraceback)));

    Outcome outcome;
    collect(&outcome);

    QCOMPARE(outcome.uploads.size(), 1);
    // Exactly a "reading:" line and the reply line; a failure line would count as a third.
    QCOMPARE(outcome.lines.size(), 2);
    // Only the first 80 characters are printed on failure, because the line may be very long.
    QVERIFY2(outcome.lines.at(1).startsWith(start), qPrintable(outcome.lines.at(1).left(80)));
}

// The line column is the last debug line expected when the upload fails this way.
void TestLogWorker::uploadFailure_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("line");

    QTest::newRow("403") << "wrong key"
                         << "Failed to upload logs: QNetworkReply::ContentAccessDenied";
    // The service takes the upload and then says nothing, holding the connection.
    QTest::newRow("silent") << "silent"
                            << "Failed to upload logs: QNetworkReply::OperationCanceledError";
    // The acknowledgement over and over: bytes keep coming, so the silence limit never runs out.
    QTest::newRow("endless") << "endless"
                             << "Failed to upload logs: QNetworkReply::OperationCanceledError";
    QTest::newRow("connection refused")
        << "stopped"
        << "Failed to upload logs: QNetworkReply::ConnectionRefusedError";
}

void TestLogWorker::uploadFailure() {
    QFETCH(QString, failure);
    QFETCH(QString, line);

    // Only the silent row may run into the short silence limit: a starved machine can take
    // longer than that to answer the others, and would turn their error into a timeout.
    const testsupport::SilenceLimit limit(failure == QLatin1String("silent") ? 300 : 0);
    if (failure == QLatin1String("wrong key"))
        m_env->service().setUploadKey("another key");
    else if (failure == QLatin1String("silent"))
        m_env->service().setFault(
            QStringLiteral("/api/uploadLogs"),
            devservice::Fault{devservice::Fault::Kind::Delay, 0, 0, 5000, {}});
    else if (failure == QLatin1String("endless"))
        m_env->service().setFault(QStringLiteral("/api/uploadLogs"),
                                  devservice::Fault{devservice::Fault::Kind::Endless, 0, 0, 0, {}});
    else
        m_env->service().stop();

    const QByteArray crash = gameLog(kTraceback);
    const QByteArray quiet = gameLog("fine\n");
    // The padding makes a larger than b, so a is read first.
    QVERIFY(writeFile(logPath("pebblecrest-a-0.log"), crash + "padding\n"));
    QVERIFY(writeFile(logPath("pebblecrest-b-0.log"), quiet));
    Outcome outcome;
    collect(&outcome);
    // Restored before the early return, so a failing row still leaves the service with the usual
    // key for the next row.
    m_env->service().setUploadKey(TestEnvironment::uploadKey());
    if (QTest::currentTestFailed())
        return;

    // b is skipped for lack of a traceback, so only a is sent, and the failure line ends the run.
    QCOMPARE(outcome.lines,
             QStringList({"reading: \"pebblecrest-a-0.log\"", "reading: \"pebblecrest-b-0.log\"",
                          "Skipping log as it does not have a traceback: "
                          "\"pebblecrest-b-0.log\"",
                          line}));
    QCOMPARE(outcome.warnings, 0);
    // Both logs are renamed even though the upload failed.
    QCOMPARE(logFolder(), QStringList({"pebblecrest-a-1.log", "pebblecrest-b-1.log"}));
    QCOMPARE(readFile(logPath("pebblecrest-a-1.log")), crash + "padding\n");
    verifyKeyNotIn(outcome.messages);
    // Nothing else of the installation holds the key: only the configuration.
    QDirIterator files(m_env->installDir(), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path != m_env->launcherIniPath())
            QVERIFY2(!readFile(path).contains(TestEnvironment::uploadKey().left(16)),
                     qPrintable(path));
    }
}

// TestLogWorker declares Q_OBJECT inside this .cpp file, so the moc output included after it is
// needed.
PEBBLECREST_TEST_GUILESS_MAIN(TestLogWorker)
#include "tst_logworker.moc"
