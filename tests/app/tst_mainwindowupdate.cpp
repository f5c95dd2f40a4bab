/*
 * Runs the main window against the test service from TestEnvironment, using published files and
 * injected faults, and checks what the player sees: the status line, the progress values, whether
 * Play is enabled, and the pixels on screen. publish stores each file with the service and writes
 * a manifest listing its size and SHA-384 hex digest. Each test then builds a MainWindow, which
 * starts the check by itself, and waits on the Patcher's signals. init clears faults and removes
 * game.dat and data from the working directory, so every check starts with nothing on disk.
 * WindowView gathers the widgets those checks read.
 */
#include "app/mainwindow.h"
#include "app/widgets/abstractstatebutton.h"
#include "app/widgets/loadingwidget.h"
#include "patcher/patcher.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/silencelimit.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QtTest>

#include <memory>

using devservice::Fault;
using testsupport::pattern;

// Registered so that Fault can serve as a data column in checkOutcomeIsShown_data.
Q_DECLARE_METATYPE(Fault)

namespace {

// The main window as the player sees it during an update check: the progress display's status
// line and value, and whether Play can be pressed.
struct WindowView {
    // Any of the three pointers stays null if its lookup finds nothing; the tests verify them
    // before use.
    explicit WindowView(MainWindow &window)
        : loading(testsupport::loadingWidget(&window))
        , patcher(window.findChild<Patcher *>())
        , play(testsupport::playButton(&window)) {}

    // With no Play button found, this counts as disabled rather than crashing.
    bool playEnabled() const { return play && !play->m_disabled; }

    LoadingWidget *loading = nullptr;
    Patcher *patcher = nullptr;
    AbstractStateButton *play = nullptr;
};

// The progress display as it stands on the screen: what was last painted into the window,
// which is all the player can see, whatever the widget's members hold.
QImage displayOnScreen(MainWindow &window, LoadingWidget *loading) {
    // The loading widget's geometry is in window coordinates. grabWindow reads back the native
    // window's pixels, so the result is what was last painted, not a fresh rendering.
    const QRect area = loading->geometry();
    return window.screen()
        ->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The progress display as the window would paint it now.
QImage displayPaintedNow(MainWindow &window, LoadingWidget *loading) {
    // QWidget::grab renders the area afresh from the widgets' current state. Both grabs are
    // converted to RGB32 so that differing image formats cannot make equal pixels compare unequal.
    return window.grab(loading->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestMainWindowUpdate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void completeCheckEnablesPlay();
    void failedCheckKeepsPlayDisabled_data();
    void failedCheckKeepsPlayDisabled();
    void checkOutcomeIsShown_data();
    void checkOutcomeIsShown();

private:
    // Publishes the files under /release/ and a manifest listing them with size and digest.
    void publish(const QList<QPair<QString, QByteArray>> &files);

    std::unique_ptr<TestEnvironment> m_env;
};

void TestMainWindowUpdate::initTestCase() {
    // Registers size_t by name so that queued connections and QSignalSpy can carry signal
    // arguments of that type.
    qRegisterMetaType<size_t>("size_t");
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
}

void TestMainWindowUpdate::init() {
    m_env->service().clearFaults();
    // Each name is removed whether it is a folder or a file, and a missing one is left alone.
    for (const QString &name : {QStringLiteral("game.dat"), QStringLiteral("data")})
        QFileInfo(name).isDir() ? void(QDir(name).removeRecursively()) : void(QFile::remove(name));
}

void TestMainWindowUpdate::publish(const QList<QPair<QString, QByteArray>> &files) {
    QJsonObject entries;
    for (const auto &[path, bytes] : files) {
        m_env->service().putFile(path, bytes);
        // The entry's size and digest come from the same bytes stored with the service, so a
        // complete download matches it.
        entries.insert(
            path, QJsonObject{
                      {"size", bytes.size()},
                      {"sha384",
                       QString::fromLatin1(
                           QCryptographicHash::hash(bytes, QCryptographicHash::Sha384).toHex())}});
    }
    // Every manifest carries the same launcherVersions entry next to the files.
    m_env->service().setManifestBody(
        QJsonDocument(
            QJsonObject{{"launcherVersions", QJsonObject{{"win32", "2.0.1"}}}, {"files", entries}})
            .toJson());
}

void TestMainWindowUpdate::completeCheckEnablesPlay() {
    publish({{QStringLiteral("game.dat"), pattern(2048, 'g')},
             {QStringLiteral("data/maps/large.bin"), pattern(600 * 1000, 'l')},
             {QStringLiteral("data/small.txt"), pattern(10, 's')}});
    // Slow enough that the download reports several percentages on its way.
    m_env->service().setFault(QStringLiteral("/release/data/maps/large.bin"),
                              Fault{Fault::Kind::Trickle, 500, 60 * 1000, 20, {}});

    MainWindow window;
    WindowView view(window);
    QVERIFY(view.loading && view.patcher && view.play);
    // Read before any event loop runs: the status is set while the window is being built.
    QCOMPARE(view.loading->m_statusText, QStringLiteral("Checking for updates..."));
    QVERIFY(!view.playEnabled());

    QStringList announced;
    // Connected after the window's own connections, so it reads the status the window has just set
    // for this file.
    connect(view.patcher, &Patcher::patcherPatching, this, [&] {
        // Read after the window's own reaction to the same signal.
        announced << view.loading->m_statusText;
        QVERIFY(!view.playEnabled());
    });
    QList<int> shown;
    connect(view.loading, &QProgressBar::valueChanged, this, [&](int value) { shown << value; });
    QSignalSpy done(view.patcher, &Patcher::patcherDone);

    QVERIFY(done.wait(20000));
    QTRY_COMPARE(view.loading->value(), 100);

    // Files in the order of their paths, each announced with its own name alone.
    QCOMPARE(announced,
             (QStringList{"Updating file (1/3):\nlarge.bin", "Updating file (2/3):\nsmall.txt",
                          "Updating file (3/3):\ngame.dat"}));
    QVERIFY2(std::any_of(shown.cbegin(), shown.cend(), [](int v) { return v > 0 && v < 100; }),
             "the download's progress never showed between 0 and 100");
    QCOMPARE(view.loading->m_statusText, QStringLiteral("Up to date!"));
    QVERIFY(view.playEnabled());
    // The trickled file was written out at its full size.
    QCOMPARE(QFile(QStringLiteral("data/maps/large.bin")).size(), 600 * 1000);
}

void TestMainWindowUpdate::failedCheckKeepsPlayDisabled_data() {
    QTest::addColumn<QString>("failingPath");
    QTest::addColumn<int>("announcedFiles");

    QTest::newRow("manifest unreachable") << TestEnvironment::kManifestPath << 0;
    // With game.dat missing, small.txt and game.dat are both announced before the failure, and
    // zz.dat, which sorts last, is never reached.
    QTest::newRow("second file missing") << QStringLiteral("/release/game.dat") << 2;
}

void TestMainWindowUpdate::failedCheckKeepsPlayDisabled() {
    QFETCH(QString, failingPath);
    QFETCH(int, announcedFiles);

    publish({{QStringLiteral("data/small.txt"), pattern(10, 's')},
             {QStringLiteral("game.dat"), pattern(2048, 'g')},
             {QStringLiteral("zz.dat"), pattern(20, 'z')}});
    m_env->service().setFault(failingPath, Fault{Fault::Kind::Status, 404, 0, 0, {}});

    MainWindow window;
    WindowView view(window);
    QSignalSpy patching(view.patcher, &Patcher::patcherPatching);
    QSignalSpy aborted(view.patcher, &Patcher::patcherAborted);
    QSignalSpy done(view.patcher, &Patcher::patcherDone);

    QVERIFY(aborted.wait(20000));
    QCOMPARE(patching.count(), announcedFiles);
    QCOMPARE(view.loading->m_statusText, QStringLiteral("Failed to update files!"));
    QVERIFY(!view.playEnabled());
    // The check stopped at the failure and wrote nothing for files after it.
    QVERIFY(!QFile::exists(QStringLiteral("zz.dat")));
    // The short wait shows that patcherDone does not follow the abort later on.
    QTest::qWait(100);
    QCOMPARE(done.count(), 0);
}

void TestMainWindowUpdate::checkOutcomeIsShown_data() {
    QTest::addColumn<QString>("failingPath");
    QTest::addColumn<Fault>("failure");
    QTest::addColumn<QString>("slowPath");
    QTest::addColumn<QString>("outcome");

    // Each check ends only once the window has been painted with "Checking for updates...".
    QTest::newRow("manifest silent")
        << TestEnvironment::kManifestPath << Fault{Fault::Kind::Trickle, 500, 1, 60 * 1000, {}}
        << QString() << "Failed to update files!";
    QTest::newRow("second file missing")
        << QStringLiteral("/release/game.dat") << Fault{Fault::Kind::Status, 404, 0, 0, {}}
        << QStringLiteral("/release/data/small.txt") << "Failed to update files!";
    // An empty failingPath means no failure is injected, and the empty Fault is never used.
    QTest::newRow("complete") << QString() << Fault{} << QStringLiteral("/release/data/small.txt")
                              << "Up to date!";
}

void TestMainWindowUpdate::checkOutcomeIsShown() {
    QFETCH(QString, failingPath);
    QFETCH(Fault, failure);
    QFETCH(QString, slowPath);
    QFETCH(QString, outcome);

    // Short for the silent manifest only: on a starved machine the delayed file could pause for
    // longer than that, and the check would fail where it should end.
    const testsupport::SilenceLimit limit(failure.kind == Fault::Kind::Trickle ? 3000 : 0);

    publish({{QStringLiteral("data/small.txt"), pattern(10, 's')},
             {QStringLiteral("game.dat"), pattern(2048, 'g')}});
    if (!failingPath.isEmpty())
        m_env->service().setFault(failingPath, failure);
    if (!slowPath.isEmpty())
        m_env->service().setFault(slowPath, Fault{Fault::Kind::Delay, 500, 0, 1500, {}});

    MainWindow window;
    WindowView view(window);
    QSignalSpy aborted(view.patcher, &Patcher::patcherAborted);
    QSignalSpy done(view.patcher, &Patcher::patcherDone);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Waits until the pixels on screen match a fresh rendering, meaning the "Checking for
    // updates..." state has actually been painted.
    QTRY_COMPARE(displayOnScreen(window, view.loading), displayPaintedNow(window, view.loading));
    QVERIFY2(aborted.isEmpty() && done.isEmpty(), "the check ended before the window was painted");
    // A snapshot of the checking state, compared against the final screen below.
    const QImage checking = displayOnScreen(window, view.loading);

    // Exactly one of the two outcome signals fires.
    QTRY_VERIFY_WITH_TIMEOUT(aborted.count() + done.count() == 1, 20000);
    QCOMPARE(view.loading->m_statusText, outcome);
    // Waits for the outcome to reach the screen. The final comparison then proves that the status
    // shown changed from the checking state, not just the widget's member.
    QTRY_COMPARE_WITH_TIMEOUT(displayOnScreen(window, view.loading),
                              displayPaintedNow(window, view.loading), 2000);
    QVERIFY(displayOnScreen(window, view.loading) != checking);
}

PEBBLECREST_TEST_MAIN(TestMainWindowUpdate)
#include "tst_mainwindowupdate.moc"
