#include "patcher/mirrors.h"
#include "tests/patcher/checkrecorder.h"
#include "tests/patcher/patchertestutil.h"
#include "tests/patcher/testpatcher.h"
#include "tests/support/objectwatch.h"
#include "tests/support/silencelimit.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace patchertest;
using devservice::Fault;

Q_DECLARE_METATYPE(Fault::Kind)

namespace {

QJsonObject fileEntry(const QByteArray &bytes) {
    return QJsonObject{{"size", bytes.size()}, {"sha384", sha384Hex(bytes)}};
}

// The progress of each file must arrive after its announcement and before the next one, from
// 0 to 100; nothing may follow the end of the check.
QString checkProgressPerFile(const QStringList &events) {
    bool inFile = false;
    QString last;
    for (const QString &event : events) {
        if (event.startsWith(QLatin1String("patching"))) {
            if (inFile && last != QLatin1String("progress 100"))
                return QStringLiteral("file ended without 100: ") + events.join(QLatin1Char(','));
            inFile = true;
        } else if (event.startsWith(QLatin1String("progress"))) {
            if (!inFile)
                return QStringLiteral("progress outside a file: ") + events.join(QLatin1Char(','));
            if (last.startsWith(QLatin1String("patching")) && event != QLatin1String("progress 0"))
                return QStringLiteral("file began above 0: ") + events.join(QLatin1Char(','));
        } else if (event == QLatin1String("done") || event == QLatin1String("aborted")) {
            inFile = false;
        }
        last = event;
    }
    return QString();
}

} // namespace

class TestPatcherDriver : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void check_data();
    void check();
    void restartAfterDone();
    void destroyedDuringDownload();
    void manyShortChecks();
    void silentManifest();

private:
    devservice::DevService &service() { return m_env->service(); }
    std::unique_ptr<TestEnvironment> m_env;
};

void TestPatcherDriver::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    QCOMPARE(kMirrorCount.get(), 1);
}

void TestPatcherDriver::init() {
    service().clearFaults();
    service().clearRequests();
}

void TestPatcherDriver::check_data() {
    QTest::addColumn<QStringList>("paths");    // listed in the manifest, served
    QTest::addColumn<QString>("failing");      // the path served with wrong bytes, if any
    QTest::addColumn<QStringList>("expected"); // the driver's signals, progress left out
    QTest::addColumn<QStringList>("fetched");  // the files requested, in order
    QTest::addColumn<int>("errorCode");        // 0: none expected

    QTest::newRow("three files, all fine")
        << QStringList{"three/a.dat", "three/b.dat", "three/c.dat"} << QString()
        << QStringList{"start", "patching 0 3 a.dat", "patching 1 3 b.dat", "patching 2 3 c.dat",
                       "done"}
        << QStringList{"three/a.dat", "three/b.dat", "three/c.dat"} << 0;
    QTest::newRow("three files, second fails")
        << QStringList{"fail/a.dat", "fail/b.dat", "fail/c.dat"} << "fail/b.dat"
        << QStringList{"start", "patching 0 3 a.dat", "patching 1 3 b.dat", "aborted"}
        << QStringList{"fail/a.dat", "fail/b.dat"} << int(4);
    QTest::newRow("one file") << QStringList{"one/data/maps/a.bin"} << QString()
                              << QStringList{"start", "patching 0 1 a.bin", "done"}
                              << QStringList{"one/data/maps/a.bin"} << 0;
    QTest::newRow("empty list") << QStringList() << QString() << QStringList{"start", "done"}
                                << QStringList() << 0;
    // The worker reports 1 and goes on to fail with 3; only the first reaches the driver.
    QTest::newRow("folder cannot be made")
        << QStringList{"blocked/blocker/inner.dat", "blocked/later.dat"} << QString()
        << QStringList{"start", "patching 0 2 inner.dat", "aborted"} << QStringList() << 1;
}

void TestPatcherDriver::check() {
    QFETCH(QStringList, paths);
    QFETCH(QString, failing);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, fetched);
    QFETCH(int, errorCode);

    QJsonObject files;
    for (const QString &path : paths) {
        const QByteArray bytes = pattern(200000, char(path.size()));
        files.insert(path, fileEntry(bytes));
        service().putFile(path, bytes);
    }
    if (!failing.isEmpty()) {
        Fault fault;
        fault.kind = Fault::Kind::WrongBytes;
        service().setFault(QStringLiteral("/release/") + failing, fault);
    }
    if (errorCode == 1)
        QVERIFY(writeFile(QStringLiteral("blocked/blocker"), "a file, not a folder"));
    service().setManifestBody(QJsonDocument(QJsonObject{{"files", files}}).toJson());

    if (errorCode != 0)
        QTest::ignoreMessage(
            QtDebugMsg,
            qPrintable(QStringLiteral("Ran into error while patching: %1").arg(errorCode)));
    else
        QTest::ignoreMessage(QtDebugMsg, "All files up to date!");
    CheckRecorder recorder;
    startCheck(recorder);
    QVERIFY(recorder.waitForEnd());
    QTest::qWait(100); // room for anything that should not come

    QCOMPARE(recorder.withoutProgress(), expected);
    const QString progressFault = checkProgressPerFile(recorder.events);
    QVERIFY2(progressFault.isEmpty(), qPrintable(progressFault));
    QStringList requested{kManifestPath};
    for (const QString &path : fetched)
        requested << QStringLiteral("/release/") + path;
    QCOMPARE(requestPaths(service()), requested);
}

void TestPatcherDriver::restartAfterDone() {
    const QByteArray first = pattern(50000, 1);
    const QByteArray second = pattern(60000, 2);
    service().putFile(QStringLiteral("restart/first.dat"), first);
    service().putFile(QStringLiteral("restart/second.dat"), second);
    service().setManifestBody(
        QJsonDocument(QJsonObject{{"files", QJsonObject{{"restart/first.dat", fileEntry(first)}}}})
            .toJson());

    CheckRecorder recorder;
    auto *patcher = startCheck(recorder);
    QVERIFY(recorder.waitForEnd());
    QCOMPARE(recorder.withoutProgress(), (QStringList{"start", "patching 0 1 first.dat", "done"}));

    // The next release lists two files; the first is current already.
    service().setManifestBody(
        QJsonDocument(
            QJsonObject{{"files", QJsonObject{{"restart/first.dat", fileEntry(first)},
                                              {"restart/second.dat", fileEntry(second)}}}})
            .toJson());
    service().clearRequests();
    QPointer<QNetworkAccessManager> oldManager = patcher->findChild<QNetworkAccessManager *>();
    QVERIFY(oldManager);
    recorder.events.clear();
    patcher->restart();
    QVERIFY(recorder.waitForEnd());

    QCOMPARE(recorder.withoutProgress(),
             (QStringList{"start", "patching 0 2 first.dat", "patching 1 2 second.dat", "done"}));
    QCOMPARE(requestPaths(service()),
             (QStringList{kManifestPath, QStringLiteral("/release/restart/second.dat")}));
    QTRY_VERIFY(oldManager.isNull());
    const auto managers = patcher->findChildren<QNetworkAccessManager *>();
    QCOMPARE(managers.size(), 1);
    QCOMPARE(readFile(QStringLiteral("restart/second.dat")), second);
}

void TestPatcherDriver::destroyedDuringDownload() {
    const QByteArray bytes = pattern(4 * 1024 * 1024, 7);
    const QString path = QStringLiteral("destroyed/slow.dat");
    service().putFile(path, bytes);
    Fault slow;
    slow.kind = Fault::Kind::Trickle;
    slow.bytes = 4096;
    slow.delayMs = 20;
    service().setFault(QStringLiteral("/release/") + path, slow);
    service().setManifestBody(
        QJsonDocument(QJsonObject{{"files", QJsonObject{{path, fileEntry(bytes)}}}}).toJson());

    CheckRecorder recorder;
    auto *patcher = startCheck(recorder);
    // Bytes have arrived and been written: the download is under way.
    QTRY_VERIFY(QFileInfo(path).size() > 0);

    delete patcher; // stops and waits for the worker thread; a running QThread would abort here
    const int eventsAtDelete = recorder.events.size();
    QTest::qWait(100);
    // The worker thread has stopped, so nothing of the check is sent any more; what the worker
    // queued before may still arrive, and that can only be its progress.
    const QStringList late = recorder.events.mid(eventsAtDelete);
    for (const QString &event : late)
        QVERIFY2(event.startsWith(QLatin1String("progress ")), qPrintable(late.join(',')));
    QVERIFY(!recorder.ended());
    QVERIFY(QFileInfo(path).size() < bytes.size());
    service().clearFaults();
}

void TestPatcherDriver::manyShortChecks() {
    // Every file is a worker of its own on a thread started and stopped for it, so each file is
    // a hand-over between the two threads; a worker destroyed while its thread is still winding
    // down, or a network manager left behind, shows over a few thousand of them.
    constexpr int kFiles = 150;
    constexpr int kChecks = 20;
    testsupport::ObjectWatch objects;
    QVERIFY(objects.isValid());

    QJsonObject files;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = QStringLiteral("many/%1.dat").arg(i, 3, 10, QLatin1Char('0'));
        const QByteArray bytes = pattern(64, char(i));
        QVERIFY(writeFile(path, bytes));
        files.insert(path, fileEntry(bytes));
    }
    // Fetched again by every check, so that each one also makes a download.
    const QString fetchedPath = QStringLiteral("many/fetched.dat");
    const QByteArray fetched = pattern(3000, 5);
    service().putFile(fetchedPath, fetched);
    files.insert(fetchedPath, fileEntry(fetched));
    service().setManifestBody(QJsonDocument(QJsonObject{{"files", files}}).toJson());

    // Three debug lines a file would flood the test log.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    struct RestoreRules {
        ~RestoreRules() { QLoggingCategory::setFilterRules(QString()); }
    } restoreRules;

    CheckRecorder recorder;
    auto *patcher = new TestPatcher(&recorder);
    recorder.watch(patcher);
    // An event loop of its own: waiting by polling would sleep at every hand-over.
    QEventLoop loop;
    connect(patcher, &Patcher::patcherDone, &loop, &QEventLoop::quit);
    connect(patcher, &Patcher::patcherAborted, &loop, &QEventLoop::quit);
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (int check = 0; check < kChecks; ++check) {
        if (check == 0) {
            patcher->fetchManifest();
        } else {
            QVERIFY(QFile::remove(fetchedPath));
            recorder.events.clear();
            patcher->restart();
        }
        timeout.start(30000);
        loop.exec();
        QVERIFY(recorder.ended());
        const QStringList events = recorder.withoutProgress();
        QCOMPARE(events.size(), kFiles + 3);
        QCOMPARE(events.constLast(), QStringLiteral("done"));
        QCOMPARE(readFile(fetchedPath), fetched);
        // The driver keeps its own manager; every worker's went with its file.
        QTRY_COMPARE_WITH_TIMEOUT(objects.count("QNetworkAccessManager"), 1, 2000);
        QCOMPARE(objects.destroyedWhileTheirThreadRan(), 0);
    }
    delete patcher;
    QTRY_COMPARE_WITH_TIMEOUT(objects.count("QNetworkAccessManager"), 0, 2000);
}

void TestPatcherDriver::silentManifest() {
    // The server sends the start of the manifest and then nothing, holding the connection.
    service().setManifestBody(
        QJsonDocument(
            QJsonObject{{"files", QJsonObject{{"silent/a.dat", QJsonObject{{"size", 1}}}}}})
            .toJson());
    Fault silent;
    silent.kind = Fault::Kind::Trickle;
    silent.bytes = 10;
    silent.delayMs = 5000;
    service().setFault(kManifestPath, silent);
    const testsupport::SilenceLimit limit(300);

    QTest::ignoreMessage(QtDebugMsg, "Failed to fetch manifest!");
    CheckRecorder recorder;
    startCheck(recorder);
    QVERIFY(recorder.waitForEnd(10000));
    QCOMPARE(recorder.events, QStringList{"aborted"});
}

PEBBLECREST_TEST_GUILESS_MAIN(TestPatcherDriver)
#include "tst_patcherdriver.moc"
