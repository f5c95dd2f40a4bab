#include "app/mainwindow.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/messagecapture.h"
#include "tests/support/mouse.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using devservice::Fault;
using testsupport::MessageCapture;

namespace {

// What is under way when the close button is pressed.
enum class Activity {
    StalledManifest,  // the manifest's first bytes came, then nothing
    StalledDownload,  // a file's first bytes came and were written, then nothing
    HashingLargeFile, // the check reads a large file whose size matches, to compare its digest
};

// The largest size a manifest can give (a signed 32-bit number), as a sparse file of zeros:
// hashing it takes seconds, storing it takes nothing.
constexpr qint64 kLargeSize = 2147483647;
const char kLargeDigest[] = "1ed6c8f3e227d94e36ebee2bc5a6308ce5f3b237d2ad617ac546648bfbb799016c1"
                            "efff8f53247cfab2f108633f95113";
const QString kLargePath = QStringLiteral("large.dat");
const QString kStalledPath = QStringLiteral("stalled.dat");

// Far below the 60 s silence limit that a close waiting on a stalled transfer would take, and
// far above what the close takes on a loaded machine under a sanitizer.
constexpr int kHangMs = 20000;

// A transfer that sends its first bytes and then holds the connection without a byte more.
Fault stall() {
    Fault fault;
    fault.kind = Fault::Kind::Trickle;
    fault.bytes = 10;
    fault.delayMs = 10 * 60 * 1000;
    return fault;
}

QJsonObject entry(qint64 size, const QString &digest) {
    return QJsonObject{{"size", size}, {"sha384", digest}};
}

} // namespace

Q_DECLARE_METATYPE(Activity)

class TestMainWindowClose : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void closeEndsPromptly_data();
    void closeEndsPromptly();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestMainWindowClose::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    // Closing the window would otherwise end the loops the test waits in.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestMainWindowClose::cleanup() {
    m_env->service().clearFaults();
    QFile::remove(kLargePath);
    QFile::remove(kStalledPath);
}

void TestMainWindowClose::closeEndsPromptly_data() {
    QTest::addColumn<Activity>("activity");

    QTest::newRow("stalled manifest") << Activity::StalledManifest;
    QTest::newRow("stalled file download") << Activity::StalledDownload;
    QTest::newRow("hashing a large up-to-date file") << Activity::HashingLargeFile;
}

void TestMainWindowClose::closeEndsPromptly() {
    QFETCH(Activity, activity);
    devservice::DevService &service = m_env->service();

    const QByteArray stalledBytes = testsupport::pattern(100000, 3);
    QJsonObject files;
    switch (activity) {
    case Activity::StalledManifest:
        service.setFault(TestEnvironment::kManifestPath, stall());
        break;
    case Activity::StalledDownload:
        service.putFile(kStalledPath, stalledBytes);
        service.setFault(QStringLiteral("/release/") + kStalledPath, stall());
        files.insert(
            kStalledPath,
            entry(stalledBytes.size(),
                  QString::fromLatin1(
                      QCryptographicHash::hash(stalledBytes, QCryptographicHash::Sha384).toHex())));
        break;
    case Activity::HashingLargeFile: {
        QFile large(kLargePath);
        QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(kLargeSize));
        files.insert(kLargePath, entry(kLargeSize, QString::fromLatin1(kLargeDigest)));
        break;
    }
    }
    service.setManifestBody(QJsonDocument(QJsonObject{{"files", files}}).toJson());

    MessageCapture messages;
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    switch (activity) {
    case Activity::StalledManifest:
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(service.requests().cbegin(), service.requests().cend(),
                                             [](const devservice::RecordedRequest &request) {
                                                 return request.path ==
                                                        TestEnvironment::kManifestPath.toUtf8();
                                             }),
                                 kHangMs);
        break;
    case Activity::StalledDownload:
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(kStalledPath).size() > 0, kHangMs);
        break;
    case Activity::HashingLargeFile:
        QTRY_VERIFY_WITH_TIMEOUT(
            messages.debugLines().contains(QStringLiteral("Patching \"%1\" ...").arg(kLargePath)),
            kHangMs);
        break;
    }
    QTest::qWait(200); // well into the stall or the hash
    const int linesAtClose = messages.debugLines().size();

    QElapsedTimer closing;
    closing.start();
    testsupport::sendMouse(testsupport::closeButton(window.get()), QEvent::MouseButtonPress,
                           Qt::LeftButton);
    QVERIFY(!window->isVisible());
    window.reset();
    const qint64 closedMs = closing.elapsed();

    QVERIFY2(closedMs < kHangMs, qPrintable(QStringLiteral("the close took %1 ms").arg(closedMs)));
    // The check went no further while the window was taken down.
    const QStringList afterClose = messages.debugLines().mid(linesAtClose);
    for (const QString &line : afterClose) {
        QVERIFY2(!line.contains(QLatin1String("is up to date")) &&
                     !line.contains(QLatin1String("hash mismatch")) &&
                     !line.startsWith(QLatin1String("Finished patching file")),
                 qPrintable(afterClose.join(QLatin1Char('\n'))));
    }
    if (activity == Activity::HashingLargeFile)
        QCOMPARE(QFileInfo(kLargePath).size(), kLargeSize);
    if (activity == Activity::StalledDownload)
        QVERIFY(QFileInfo(kStalledPath).size() < stalledBytes.size());
}

PEBBLECREST_TEST_MAIN(TestMainWindowClose)
#include "tst_mainwindowclose.moc"
