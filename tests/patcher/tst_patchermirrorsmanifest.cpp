/*
 * Tests how a failed manifest fetch moves through the process's list of release base URLs. The
 * environment puts a refusing base URL ahead of the service's own, so there are two. The first
 * test starts on the refusing URL and expects a retry on the next one. The second expects a
 * restart to keep the URL then in use, and the third expects a failure on the last URL to abort
 * without moving further. Each test starts from the base-URL index the one before left, so they
 * only pass in their declared order.
 */
#include "patcher/mirrors.h"
#include "tests/patcher/checkrecorder.h"
#include "tests/patcher/patchertestutil.h"
#include "tests/patcher/testpatcher.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using namespace patchertest;

// The functions run in order and share the base-URL index of the process.
class TestPatcherMirrorsManifest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void failedManifestMovesToNextBaseUrl();
    void restartStaysOnBaseUrlInUse();
    void failureOnLastBaseUrlAborts();

private:
    devservice::DevService &service() { return m_env->service(); }
    std::unique_ptr<TestEnvironment> m_env;
};

void TestPatcherMirrorsManifest::initTestCase() {
    TestEnvironment::Options options;
    // The extra base URL goes before the service's own, so the index starts on the one that
    // refuses.
    options.releaseBaseUrlsBefore = QStringList{QString::fromLatin1(kRefusingBaseUrl)};
    m_env = std::make_unique<TestEnvironment>(options);
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    QCOMPARE(kMirrorCount.get(), 2);
    QCOMPARE(currentMirrorBaseUrl(), QString::fromLatin1(kRefusingBaseUrl));
}

// Faults and the request log are reset for each test, but the base-URL index is not, so later
// tests start on the release URL.
void TestPatcherMirrorsManifest::init() {
    service().clearFaults();
    service().clearRequests();
}

void TestPatcherMirrorsManifest::failedManifestMovesToNextBaseUrl() {
    const QByteArray bytes = pattern(1000);
    service().putFile(QStringLiteral("m/a.dat"), bytes);
    service().setManifestBody(
        QJsonDocument(
            QJsonObject{{"files",
                         QJsonObject{{"m/a.dat",
                                      QJsonObject{{"size", 1000}, {"sha384", sha384Hex(bytes)}}}}}})
            .toJson());

    // The refusing base URL makes the first fetch fail; QTest also fails the test if this message
    // is never logged.
    QTest::ignoreMessage(QtDebugMsg, "Failed to fetch manifest!");
    CheckRecorder recorder;
    startCheck(recorder);
    QVERIFY(recorder.waitForEnd());

    QCOMPARE(recorder.withoutProgress(), (QStringList{"start", "patching 0 1 a.dat", "done"}));
    // Only requests that reach the service are logged, so one manifest fetch followed by the file
    // shows that the retry ran on the release URL.
    QCOMPARE(requestPaths(service()), (QStringList{kManifestPath, "/release/m/a.dat"}));
    // The index has moved to the second base URL and stays there for the tests that follow.
    QCOMPARE(currentMirrorBaseUrl(), service().releaseBaseUrl());
}

void TestPatcherMirrorsManifest::restartStaysOnBaseUrlInUse() {
    // A manifest with no files, so a check runs straight from "start" to "done".
    service().setManifestBody("{}");
    CheckRecorder recorder;
    auto *patcher = startCheck(recorder);
    QVERIFY(recorder.waitForEnd());
    // Cleared so that only the events of the restarted check are compared.
    recorder.events.clear();

    // Going back to the refusing base URL would end in "aborted": no further one is left.
    patcher->restart();
    QVERIFY(recorder.waitForEnd());
    QCOMPARE(recorder.events, (QStringList{"start", "done"}));
    // Both manifest fetches reached the service, so the restart reused the release URL rather than
    // the refusing one.
    QCOMPARE(requestPaths(service()), (QStringList{kManifestPath, kManifestPath}));
}

void TestPatcherMirrorsManifest::failureOnLastBaseUrlAborts() {
    devservice::Fault fault;
    fault.kind = devservice::Fault::Kind::Status;
    fault.status = 503;
    service().setFault(kManifestPath, fault);

    QTest::ignoreMessage(QtDebugMsg, "Failed to fetch manifest!");
    CheckRecorder recorder;
    startCheck(recorder);
    QVERIFY(recorder.waitForEnd());

    // Only "aborted" is recorded, with no "start" before it.
    QCOMPARE(recorder.events, QStringList{"aborted"});
    QCOMPARE(requestPaths(service()), QStringList{kManifestPath});
    // No base URL follows the release one, so advancing fails and the index stays where it was.
    QVERIFY(!advanceMirror());
    QCOMPARE(currentMirrorBaseUrl(), service().releaseBaseUrl());
}

PEBBLECREST_TEST_GUILESS_MAIN(TestPatcherMirrorsManifest)
#include "tst_patchermirrorsmanifest.moc"
