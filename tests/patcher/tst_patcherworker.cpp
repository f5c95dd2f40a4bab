/*
 * Exercises the worker on one manifest entry at a time against a single base URL. Each row starts
 * from a file that is already current or that needs a download, with the service misbehaving or
 * with the file system in the way. The service faults are wrong bytes, bodies shorter or longer
 * than announced, an unfollowed redirect, compressed encodings, a reset part-way and silence. The
 * file-system cases are a folder that cannot be made, an unreadable file, a file-size limit and a
 * folder standing where the file goes. Each case works in its own folder and starts with faults
 * and the request log cleared. It then compares the run's errors, progress and updated flag, the
 * requests the service logged and the bytes left on disk.
 */
#include "patcher/mirrors.h"
#include "patcher/patcherworker.h"
#include "tests/patcher/patchertestutil.h"
#include "tests/patcher/workerrun.h"
#include "tests/support/silencelimit.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QTest>
#include <QVector>

#include <algorithm>
#include <csignal>
#include <functional>
#include <grp.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace patchertest;
using devservice::Fault;

// Lets Fault::Kind be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(Fault::Kind)

namespace {

// The user the unreadable-file case runs as; file modes bind it, unlike root.
constexpr uid_t kNobody = 65534;

// A folder per test case, so that cases never see each other's files.
QString caseDir() {
    // For example, function "download" with tag "a text file, gzip" gives
    // "download_a-text-file-gzip": spaces become dashes, then commas are dropped.
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('_') + QString::fromLatin1(QTest::currentDataTag());
    return name.replace(QLatin1Char(' '), QLatin1Char('-')).replace(QLatin1Char(','), QString());
}

// An empty sha384 means the entry carries no digest.
ManifestEntry entryFor(const QString &path, qint64 size, const QString &sha384 = QString()) {
    ManifestEntry entry;
    entry.path = path;
    entry.size = size;
    entry.sha384 = sha384;
    return entry;
}

} // namespace

class TestPatcherWorker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void upToDate_data();
    void upToDate();
    void download_data();
    void download();
    void progressStaysZeroWithoutKilobytes_data();
    void progressStaysZeroWithoutKilobytes();
    void failurePartWay_data();
    void failurePartWay();
    void x86VariantIsFetchedUnderItsName();
    void folderThatCannotBeCreated();
    void unreadableFileIsDownloaded();
    void shortWriteFails_data();
    void shortWriteFails();
    void folderIsNeverCurrent();
    void longReplyIsStoppedAtTheSize_data();
    void longReplyIsStoppedAtTheSize();
    void silentTransfer_data();
    void silentTransfer();

private:
    devservice::DevService &service() { return m_env->service(); }
    QString releasePath(const QString &remoteName) const {
        return QStringLiteral("/release/") + remoteName;
    }

    std::unique_ptr<TestEnvironment> m_env;
};

void TestPatcherWorker::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    // With a single base URL, every failure happens on the last one, so no retry moves elsewhere.
    QCOMPARE(kMirrorCount.get(), 1);
    // Ignored so that going over RLIMIT_FSIZE in shortWriteFails makes the write fail with EFBIG
    // instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

void TestPatcherWorker::init() {
    service().clearFaults();
    service().clearRequests();
}

void TestPatcherWorker::upToDate_data() {
    QTest::addColumn<bool>("withDigest");
    QTest::addColumn<int>("size");
    QTest::newRow("size only") << false << 20000;
    QTest::newRow("size and digest") << true << 20000;
    // The file is read in blocks larger than the hash's pieces: several blocks and a tail that
    // fills neither must all reach the digest.
    QTest::newRow("digest over several read blocks") << true << 3 * 256 * 1024 + 8192 + 5;
}

void TestPatcherWorker::upToDate() {
    QFETCH(bool, withDigest);
    QFETCH(int, size);
    const QByteArray bytes = pattern(size);
    const QString path = caseDir() + QStringLiteral("/current.dat");
    QVERIFY(writeFile(path, bytes));

    // Each of these three messages must be logged, or QTest fails the test.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Patching \"%1\" ...").arg(path)));
    QTest::ignoreMessage(QtDebugMsg,
                         qPrintable(QStringLiteral("File  \"%1\"  is up to date.").arg(path)));
    QTest::ignoreMessage(QtDebugMsg, "Finished patching file");
    WorkerRun run(entryFor(path, bytes.size(), withDigest ? sha384Hex(bytes) : QString()));
    run.start();
    QVERIFY(run.waitForEnd());

    // The exact sequence with no request at all: the file was judged current without a download.
    QCOMPARE(run.events, (QStringList{"progress 0", "progress 100", "updated"}));
    QVERIFY(service().requests().isEmpty());
    QCOMPARE(readFile(path), bytes);
}

void TestPatcherWorker::download_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hasLocal");
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<qint64>("sizeDelta"); // the manifest's size minus the served size
    QTest::addColumn<QString>("digest");   // "right", "upper" or "none"
    QTest::addColumn<Fault::Kind>("fault");
    QTest::addColumn<int>("expectedError"); // 0: the file ends as served, updated

    const QByteArray served = pattern(150000, 3);
    // The lowest bit of one byte is flipped, so the size matches and only the digest can tell the
    // files apart.
    QByteArray sameSize = served;
    sameSize[70000] = char(sameSize[70000] ^ 1);

    QTest::newRow("missing") << "a.dat" << false << QByteArray() << served << qint64(0) << "right"
                             << Fault::Kind::None << 0;
    QTest::newRow("missing folders") << "deep/er/a.dat" << false << QByteArray() << served
                                     << qint64(0) << "none" << Fault::Kind::None << 0;
    QTest::newRow("other size, no digest") << "a.dat" << true << QByteArray("old") << served
                                           << qint64(0) << "none" << Fault::Kind::None << 0;
    QTest::newRow("same size, other bytes")
        << "a.dat" << true << sameSize << served << qint64(0) << "right" << Fault::Kind::None << 0;
    // A zero-byte file that must still be created and counted as updated.
    QTest::newRow("empty file") << "empty.dat" << false << QByteArray() << QByteArray() << qint64(0)
                                << "right" << Fault::Kind::None << 0;
    QTest::newRow("no length given") << "a.dat" << false << QByteArray() << served << qint64(0)
                                     << "none" << Fault::Kind::NoContentLength << 0;
    // The digest is compared case-sensitively with lower-case hex: never a match.
    QTest::newRow("upper-case digest") << "a.dat" << true << served << served << qint64(0)
                                       << "upper" << Fault::Kind::None << int(HashMismatch);
    QTest::newRow("wrong bytes") << "a.dat" << false << QByteArray() << served << qint64(0)
                                 << "right" << Fault::Kind::WrongBytes << int(HashMismatch);
    // Without a digest only the size can tell that the body is not the file.
    QTest::newRow("short body, no digest")
        << "a.dat" << false << QByteArray() << served << qint64(10) << "none" << Fault::Kind::None
        << int(HashMismatch);
    QTest::newRow("long body, no digest")
        << "a.dat" << false << QByteArray() << served << qint64(-10) << "none" << Fault::Kind::None
        << int(HashMismatch);
    QTest::newRow("unfollowed redirect, no digest")
        << "a.dat" << false << QByteArray() << served << qint64(0) << "none"
        << Fault::Kind::Redirect << int(HashMismatch);
    // Sent compressed, although the launcher asks for the file as it is stored: the bytes as
    // they came are not the file, and zeros that would inflate far past the size announced
    // never grow the file beyond it.
    const QByteArray text = QByteArray("a line of the game's text\n").repeated(5000);
    const QByteArray zeros(64 * 1024 * 1024, '\0');
    for (const auto kind : {Fault::Kind::Gzip, Fault::Kind::Deflate}) {
        const QByteArray name = kind == Fault::Kind::Gzip ? "gzip" : "deflate";
        // Row names such as "a text file, gzip" become folder names through caseDir.
        QTest::newRow("a text file, " + name) << "a.txt" << false << QByteArray() << text
                                              << qint64(0) << "right" << kind << int(HashMismatch);
        QTest::newRow("a text file without digest, " + name)
            << "a.txt" << false << QByteArray() << text << qint64(0) << "none" << kind
            << int(HashMismatch);
        // sizeDelta is 1000 - 67108864, so the manifest announces 1000 bytes for a 64 MiB body.
        QTest::newRow("64 MiB of zeros listed as 1000 bytes, " + name)
            << "z.dat" << false << QByteArray() << zeros << qint64(1000) - zeros.size() << "none"
            << kind << int(HashMismatch);
    }
}

void TestPatcherWorker::download() {
    QFETCH(QString, name);
    QFETCH(bool, hasLocal);
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, served);
    QFETCH(qint64, sizeDelta);
    QFETCH(QString, digest);
    QFETCH(Fault::Kind, fault);
    QFETCH(int, expectedError);

    const QString path = caseDir() + QLatin1Char('/') + name;
    if (hasLocal)
        QVERIFY(writeFile(path, local));
    // The service serves the file under the same relative path, requested as releasePath(path).
    service().putFile(path, served);
    if (fault != Fault::Kind::None) {
        Fault f;
        f.kind = fault;
        // The redirect target for Redirect rows, pointing at another name under the release base
        // URL.
        f.location = (service().releaseBaseUrl() + QStringLiteral("elsewhere.dat")).toUtf8();
        service().setFault(releasePath(path), f);
    }
    QString sha;
    if (digest == QLatin1String("right"))
        sha = sha384Hex(served);
    else if (digest == QLatin1String("upper"))
        sha = sha384Hex(served).toUpper();

    if (expectedError == HashMismatch)
        QTest::ignoreMessage(QtDebugMsg, "Hash mismatch post download");
    // The announced size is the served size plus the delta; the short-body row announces 150010
    // for 150000 served bytes.
    WorkerRun run(entryFor(path, served.size() + sizeDelta, sha));
    run.start();
    QVERIFY(run.waitForEnd());

    // Every row makes exactly one request, failed or not, since there is no other base URL.
    QCOMPARE(requestPaths(service()), QStringList{releasePath(path)});
    QCOMPARE(run.progress().constFirst(), 0);
    if (expectedError == 0) {
        QCOMPARE(run.errors(), QList<int>());
        QVERIFY(run.updated());
        QCOMPARE(run.progress().constLast(), 100);
        QCOMPARE(readFile(path), served);
    } else {
        QCOMPARE(run.errors(), QList<int>{expectedError});
        QVERIFY(!run.updated());
    }
    // Nothing beyond the size the manifest announced reaches the disk.
    QVERIFY(QFileInfo(path).size() <= served.size() + sizeDelta);
}

void TestPatcherWorker::progressStaysZeroWithoutKilobytes_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("withLength");
    // Under a kilobyte with a length given, and a large body with no length: both rows expect no
    // percentage between 0 and 100.
    QTest::newRow("999 bytes") << 999 << true;
    QTest::newRow("no length") << 400000 << false;
}

void TestPatcherWorker::progressStaysZeroWithoutKilobytes() {
    QFETCH(int, size);
    QFETCH(bool, withLength);

    const QByteArray served = pattern(size);
    const QString path = caseDir() + QStringLiteral("/p.dat");
    service().putFile(path, served);
    if (!withLength) {
        Fault f;
        f.kind = Fault::Kind::NoContentLength;
        service().setFault(releasePath(path), f);
    }
    WorkerRun run(entryFor(path, size, sha384Hex(served)));
    run.start();
    QVERIFY(run.waitForEnd());

    QVERIFY(run.updated());
    // No percentage in between: 0 while the body arrives, 100 once it is complete.
    const QList<int> progress = run.progress();
    QCOMPARE(progress.constFirst(), 0);
    QCOMPARE(progress.constLast(), 100);
    // Equal to its sorted copy means the progress never went down.
    QList<int> sorted = progress;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(progress, sorted);
    for (int percent : progress)
        QVERIFY2(percent == 0 || percent == 100, qPrintable(QString::number(percent)));
}

void TestPatcherWorker::failurePartWay_data() {
    QTest::addColumn<bool>("withDigest");
    QTest::addColumn<int>("expectedError");
    QTest::newRow("with digest") << true << int(HashMismatch);
    // Without a digest, the reset on the only base URL is reported as a download failure.
    QTest::newRow("without digest, last base URL") << false << int(DownloadFailed);
}

void TestPatcherWorker::failurePartWay() {
    QFETCH(bool, withDigest);
    QFETCH(int, expectedError);

    const QByteArray served = pattern(300000, 5);
    const QString path = caseDir() + QStringLiteral("/cut.dat");
    service().putFile(path, served);
    Fault f;
    f.kind = Fault::Kind::ResetAfterBytes;
    // The connection is reset after 100000 of the 300000 bytes.
    f.bytes = 100000;
    service().setFault(releasePath(path), f);
    const QString baseBefore = currentMirrorBaseUrl();

    WorkerRun run(entryFor(path, served.size(), withDigest ? sha384Hex(served) : QString()));
    run.start();
    QVERIFY(run.waitForEnd());

    QCOMPARE(run.errors(), QList<int>{expectedError});
    QVERIFY(!run.updated());
    // Only the failure on the last base URL reports 100 before its error.
    QCOMPARE(run.progress().constLast() == 100, expectedError == DownloadFailed);
    QCOMPARE(requestPaths(service()), QStringList{releasePath(path)});
    // With only one base URL there is nowhere to move, so the index is unchanged.
    QCOMPARE(currentMirrorBaseUrl(), baseBefore);
}

void TestPatcherWorker::x86VariantIsFetchedUnderItsName() {
    const QByteArray variant = pattern(5000, 9);
    const QString dir = caseDir();
    // Both names are served with different bytes, so fetching the wrong one would show in the
    // request log and in the content.
    service().putFile(dir + QStringLiteral("/bin/client_x86.dll"), variant);
    service().putFile(dir + QStringLiteral("/bin/client.dll"), pattern(5000, 1));

    ManifestEntry entry =
        entryFor(dir + QStringLiteral("/bin/client.dll"), variant.size(), sha384Hex(variant));
    // With x86 set, the test expects the file to be fetched as client_x86.dll and stored as
    // client.dll.
    entry.x86 = true;
    WorkerRun run(entry);
    run.start();
    QVERIFY(run.waitForEnd());

    QVERIFY(run.updated());
    QCOMPARE(requestPaths(service()),
             QStringList{releasePath(dir + QStringLiteral("/bin/client_x86.dll"))});
    QCOMPARE(readFile(dir + QStringLiteral("/bin/client.dll")), variant);
    QVERIFY(!QFile::exists(dir + QStringLiteral("/bin/client_x86.dll")));
}

void TestPatcherWorker::folderThatCannotBeCreated() {
    const QString dir = caseDir();
    // A regular file where a folder of the path must go.
    QVERIFY(writeFile(dir + QStringLiteral("/blocker"), "not a folder"));
    const QString path = dir + QStringLiteral("/blocker/inner/a.dat");
    service().putFile(path, "data");

    QTest::ignoreMessage(QtDebugMsg, "Failed to make directories!");
    QTest::ignoreMessage(QtDebugMsg, "Failed to open file!");
    WorkerRun run(entryFor(path, 4));
    run.start();
    QVERIFY(run.waitForEnd());

    // The folder error is logged first and the open error follows; the run does not stop at the
    // first one.
    QCOMPARE(run.errors(), (QList<int>{MakeDirFailed, WriteOpenFailed}));
    QVERIFY(!run.updated());
    // The failure comes before any download is tried.
    QVERIFY(service().requests().isEmpty());
    // The blocking file keeps its content.
    QCOMPARE(readFile(dir + QStringLiteral("/blocker")), QByteArray("not a folder"));
}

void TestPatcherWorker::unreadableFileIsDownloaded() {
    // Switching the effective user to another account takes root.
    if (geteuid() != 0)
        QSKIP("needs root to take on another user's rights for a while");

    const QByteArray served = pattern(30000, 2);
    QByteArray local = served;
    // One flipped bit, so the local file differs while keeping the served size.
    local[0] = char(local[0] ^ 1);
    const QString dir = caseDir();
    const QString path = dir + QStringLiteral("/locked.dat");
    QVERIFY(writeFile(path, local));
    service().putFile(path, served);
    QCOMPARE(chown(qPrintable(dir), kNobody, kNobody), 0);
    QCOMPARE(chown(qPrintable(path), kNobody, kNobody), 0);
    // Mode 0200 gives the owner write access only, so the worker can replace the file but not read
    // it.
    QCOMPARE(chmod(qPrintable(path), 0200), 0); // writable, not readable

    // That user must be able to reach the installation folder from the root.
    QList<QPair<QByteArray, mode_t>> opened;
    // Walks from the installation folder up to the root, adding search permission for others where
    // it is missing and keeping each old mode to put back. It stops at the root or when cdUp
    // fails.
    for (QDir up(m_env->installDir());;) {
        struct stat st;
        const QByteArray native = QFile::encodeName(up.absolutePath());
        if (::stat(native.constData(), &st) == 0 && !(st.st_mode & S_IXOTH)) {
            opened.append({native, st.st_mode & 07777});
            QCOMPARE(::chmod(native.constData(), (st.st_mode & 07777) | S_IXOTH), 0);
        }
        if (up.isRoot() || !up.cdUp())
            break;
    }
    // glibc applies these to every thread of the process, the worker's included.
    QVector<gid_t> groups(getgroups(0, nullptr));
    QCOMPARE(getgroups(groups.size(), groups.data()), groups.size());
    // The user goes back to 0 first, because setegid and setgroups need that privilege. seteuid is
    // skipped when the user already is 0.
    const auto becomeRoot = [&groups] {
        return (geteuid() == 0 || seteuid(0) == 0) && setegid(0) == 0 &&
               setgroups(size_t(groups.size()), groups.constData()) == 0;
    };
    // Groups and gid are dropped before the uid, because once the effective user is nobody those
    // calls would fail.
    const auto becomeNobody = [] {
        return setgroups(0, nullptr) == 0 && setegid(kNobody) == 0 && seteuid(kNobody) == 0;
    };
    // The destructor runs on every return, including an early one from a failed QVERIFY. It
    // regains root before putting the folder modes back, and stops the process if it cannot, since
    // the rest of the run would otherwise go on unprivileged.
    struct Restore {
        QList<QPair<QByteArray, mode_t>> &modes;
        std::function<bool()> becomeRoot;
        ~Restore() {
            if (!becomeRoot())
                qFatal("cannot return to root");
            for (const auto &mode : modes)
                ::chmod(mode.first.constData(), mode.second);
        }
    } restore{opened, becomeRoot};

    QTest::ignoreMessage(QtDebugMsg, "Failed to open file for reading!");
    // Built while still root; rights are dropped only just before the start.
    WorkerRun run(entryFor(path, served.size(), sha384Hex(served)));
    QVERIFY(becomeNobody());
    run.start();
    // The result is kept so that root is regained before any QVERIFY can return early.
    const bool ended = run.waitForEnd();
    QVERIFY(becomeRoot());
    QVERIFY(ended);

    // The read failure is reported, yet the file is still downloaded and marked updated.
    QCOMPARE(run.errors(), QList<int>{ReadOpenFailed});
    QVERIFY(run.updated());
    QCOMPARE(requestPaths(service()), QStringList{releasePath(path)});
    QCOMPARE(readFile(path), served);
}

void TestPatcherWorker::shortWriteFails_data() {
    QTest::addColumn<bool>("withDigest");
    QTest::newRow("with digest") << true;
    QTest::newRow("without digest") << false;
}

void TestPatcherWorker::shortWriteFails() {
    QFETCH(bool, withDigest);
    // A 64 KiB limit against a 1 MiB download.
    constexpr rlim_t kLimit = 64 * 1024;

    const QByteArray served = pattern(1024 * 1024, 4);
    const QString path = caseDir() + QStringLiteral("/big.dat");
    service().putFile(path, served);

    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Puts the saved limit back on every return, including an early one from a failed check.
    struct Restore {
        struct rlimit saved;
        ~Restore() { setrlimit(RLIMIT_FSIZE, &saved); }
    } restore{saved};
    struct rlimit small = saved;
    small.rlim_cur = kLimit;

    QTest::ignoreMessage(QtDebugMsg, "Failed to write file!");
    WorkerRun run(entryFor(path, served.size(), withDigest ? sha384Hex(served) : QString()));
    // The limit is set only for the run and lifted again as soon as it ends.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    run.start();
    const bool ended = run.waitForEnd();
    setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(ended);

    QCOMPARE(run.errors(), QList<int>{WriteOpenFailed});
    QVERIFY(!run.updated());
    // Nothing past the limit reached the disk.
    QVERIFY(QFileInfo(path).size() <= qint64(kLimit));
    QCOMPARE(requestPaths(service()).size(), 1);
}

void TestPatcherWorker::folderIsNeverCurrent() {
    const QString path = caseDir() + QStringLiteral("/looks-like-a-file");
    // A folder with a child stands where the file goes.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inner")));
    service().putFile(path, "data");

    QTest::ignoreMessage(QtDebugMsg, "Failed to open file!");
    // The announced size is the folder's own size, so a size check alone could take it for
    // current.
    WorkerRun run(entryFor(path, QFileInfo(path).size()));
    run.start();
    QVERIFY(run.waitForEnd());

    QCOMPARE(run.errors(), QList<int>{WriteOpenFailed});
    QVERIFY(!run.updated());
    // The folder and its content are left in place.
    QVERIFY(QFileInfo(path + QStringLiteral("/inner")).isDir());
}

void TestPatcherWorker::longReplyIsStoppedAtTheSize_data() {
    QTest::addColumn<bool>("withDigest");
    QTest::newRow("with digest") << true;
    QTest::newRow("without digest") << false;
}

void TestPatcherWorker::longReplyIsStoppedAtTheSize() {
    QFETCH(bool, withDigest);
    constexpr int kAnnounced = 10;
    // 10 bytes announced against 12 MiB served.
    const QByteArray served = pattern(12 * 1024 * 1024, 8);
    const QString path = caseDir() + QStringLiteral("/long.dat");
    service().putFile(path, served);

    QTest::ignoreMessage(QtDebugMsg, "Hash mismatch post download");
    WorkerRun run(
        entryFor(path, kAnnounced, withDigest ? sha384Hex(served.left(kAnnounced)) : QString()));
    run.start();
    QVERIFY(run.waitForEnd());

    QCOMPARE(run.errors(), QList<int>{HashMismatch});
    QVERIFY(!run.updated());
    QVERIFY2(QFileInfo(path).size() <= kAnnounced,
             qPrintable(QString::number(QFileInfo(path).size())));
}

void TestPatcherWorker::silentTransfer_data() {
    QTest::addColumn<Fault::Kind>("fault");
    QTest::addColumn<int>("bytes");   // sent at a time
    QTest::addColumn<int>("delayMs"); // silence after each piece
    QTest::addColumn<bool>("withDigest");
    QTest::addColumn<int>("expectedError"); // 0: the file arrives

    // The test's limit on silence is 1.5 s: far above a gap that load or a sanitizer adds to a
    // live transfer, far below the silent rows' 5 s.
    QTest::newRow("no answer at all")
        << Fault::Kind::Delay << 0 << 5000 << false << int(DownloadFailed);
    QTest::newRow("stops part-way, no digest")
        << Fault::Kind::Trickle << 50000 << 5000 << false << int(DownloadFailed);
    QTest::newRow("stops part-way, digest")
        << Fault::Kind::Trickle << 50000 << 5000 << true << int(HashMismatch);
    // Slower in all than the limit, but never silent for as long.
    QTest::newRow("slow but alive") << Fault::Kind::Trickle << 20000 << 250 << true << 0;
}

void TestPatcherWorker::silentTransfer() {
    QFETCH(Fault::Kind, fault);
    QFETCH(int, bytes);
    QFETCH(int, delayMs);
    QFETCH(bool, withDigest);
    QFETCH(int, expectedError);

    const QByteArray served = pattern(200000, 9);
    const QString path = caseDir() + QStringLiteral("/silent.dat");
    service().putFile(path, served);
    Fault f;
    f.kind = fault;
    f.bytes = bytes;
    f.delayMs = delayMs;
    service().setFault(releasePath(path), f);
    // Applies until the test function returns.
    const testsupport::SilenceLimit limit(1500);

    WorkerRun run(entryFor(path, served.size(), withDigest ? sha384Hex(served) : QString()));
    run.start();
    // 10 s leaves room for the 5 s silences to be noticed and the run to end.
    QVERIFY(run.waitForEnd(10000));

    if (expectedError == 0) {
        QCOMPARE(run.errors(), QList<int>());
        QVERIFY(run.updated());
        QCOMPARE(readFile(path), served);
    } else {
        QCOMPARE(run.errors(), QList<int>{expectedError});
        QVERIFY(!run.updated());
    }
}

PEBBLECREST_TEST_GUILESS_MAIN(TestPatcherWorker)
#include "tst_patcherworker.moc"
