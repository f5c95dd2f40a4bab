/*
 * Runs the worker on single files against two base URLs, the refusing one first, and checks when a
 * failed download moves the process-wide base-URL index. With a digest, a failure on the refusing
 * URL is reported as a hash mismatch and the index stays. Without a digest, the worker retries on
 * the next URL and the index moves. A later file then starts straight on that URL. The tests
 * depend on running in this order, since init clears only the request log.
 */
#include "patcher/mirrors.h"
#include "patcher/patcherworker.h"
#include "tests/patcher/patchertestutil.h"
#include "tests/patcher/workerrun.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"

#include <QTest>

#include <memory>

using namespace patchertest;

// The functions run in order and share the base-URL index of the process.
class TestPatcherMirrorsWorker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void failureWithDigestStaysOnBaseUrl();
    void failureWithoutDigestRetriesOnNextBaseUrl();
    void laterFilesUseTheNextBaseUrl();

private:
    devservice::DevService &service() { return m_env->service(); }
    // The size always comes from the bytes; the sha384 is left empty unless withDigest is set.
    static ManifestEntry entryFor(const QString &path, const QByteArray &bytes, bool withDigest) {
        ManifestEntry entry;
        entry.path = path;
        entry.size = bytes.size();
        if (withDigest)
            entry.sha384 = sha384Hex(bytes);
        return entry;
    }
    // How often the progress went back from 100 to 0: each is an attempt on another base URL.
    static int restartsIn(const QList<int> &progress) {
        int restarts = 0;
        for (int i = 1; i < progress.size(); ++i)
            restarts += progress.at(i - 1) == 100 && progress.at(i) == 0;
        return restarts;
    }
    std::unique_ptr<TestEnvironment> m_env;
};

void TestPatcherMirrorsWorker::initTestCase() {
    TestEnvironment::Options options;
    options.releaseBaseUrlsBefore = QStringList{QString::fromLatin1(kRefusingBaseUrl)};
    m_env = std::make_unique<TestEnvironment>(options);
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    QCOMPARE(kMirrorCount.get(), 2);
}

// No faults are set in this file, so only the request log needs clearing.
void TestPatcherMirrorsWorker::init() {
    service().clearRequests();
}

void TestPatcherMirrorsWorker::failureWithDigestStaysOnBaseUrl() {
    // The digest is compared before the reply's error: nothing received, nothing matches.
    const QByteArray bytes = pattern(5000);
    service().putFile(QStringLiteral("w/digest.dat"), bytes);
    QTest::ignoreMessage(QtDebugMsg, "Hash mismatch post download");
    WorkerRun run(entryFor(QStringLiteral("w/digest.dat"), bytes, true));
    run.start();
    QVERIFY(run.waitForEnd());

    // The single HashMismatch and the empty request log show that only the refusing URL was tried.
    QCOMPARE(run.errors(), QList<int>{HashMismatch});
    QVERIFY(service().requests().isEmpty());
    // The index is unchanged, so the next test still starts on the refusing URL.
    QCOMPARE(currentMirrorBaseUrl(), QString::fromLatin1(kRefusingBaseUrl));
}

void TestPatcherMirrorsWorker::failureWithoutDigestRetriesOnNextBaseUrl() {
    const QByteArray bytes = pattern(300000, 1);
    service().putFile(QStringLiteral("w/plain.dat"), bytes);
    WorkerRun run(entryFor(QStringLiteral("w/plain.dat"), bytes, false));
    run.start();
    QVERIFY(run.waitForEnd());

    // No error is reported, although the first attempt failed.
    QCOMPARE(run.errors(), QList<int>());
    QVERIFY(run.updated());
    // 100 for the failed attempt, then the retry from 0.
    QCOMPARE(restartsIn(run.progress()), 1);
    QCOMPARE(run.progress().constLast(), 100);
    // Only the retry reached the service; the refusing URL's attempt is never logged.
    QCOMPARE(requestPaths(service()), QStringList{"/release/w/plain.dat"});
    QCOMPARE(readFile(QStringLiteral("w/plain.dat")), bytes);
    // The retry moved the index to the release URL for the rest of the process.
    QCOMPARE(currentMirrorBaseUrl(), service().releaseBaseUrl());
}

void TestPatcherMirrorsWorker::laterFilesUseTheNextBaseUrl() {
    const QByteArray bytes = pattern(4000, 2);
    service().putFile(QStringLiteral("w/later.dat"), bytes);
    WorkerRun run(entryFor(QStringLiteral("w/later.dat"), bytes, true));
    run.start();
    QVERIFY(run.waitForEnd());

    QVERIFY(run.updated());
    // No restart: the file came straight from the release URL the previous test left as current.
    QCOMPARE(restartsIn(run.progress()), 0);
    QCOMPARE(requestPaths(service()), QStringList{"/release/w/later.dat"});
}

PEBBLECREST_TEST_GUILESS_MAIN(TestPatcherMirrorsWorker)
#include "tst_patchermirrorsworker.moc"
