/*
 * Drives a MainWindow through its settings button and its sign-in flow to check that the one
 * SettingsDialog edits the same Settings store the window uses. Each test starts from a settings
 * file it writes or from no file, acts through useDialog and signInRemembered, then compares the
 * file on disk and store()->m_json. The credential blob is compared only after decryption, and
 * everything else is compared directly. initTestCase publishes the release and registers the
 * account once for the whole run, init deletes leftover files before each test, and cleanup
 * destroys the window.
 */
#include "app/credentials/credentialstore.h"
#include "app/settings/settings.h"
#include "settingsdialog/settingsdialog.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/messagecapture.h"
#include "tests/support/mouse.h"
#include "tests/support/standinrelease.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace testsupport;

namespace {

// Relative paths, so they resolve against the process's current directory.
const QString kSettingsPath = QStringLiteral("user/settings.json");
// signInRemembered takes the appearance of this file as proof that the game ran.
const QString kGameEnvironment = QStringLiteral("standin-game-env.json");
// Matches the only account registered in initTestCase, so signing in with these succeeds.
const QJsonObject kCredentials{{"username", "plain"}, {"password", "pw"}};

// Unreadable or non-object JSON gives an empty object, which then fails the comparisons.
QJsonObject fileObject() {
    return QJsonDocument::fromJson(readFile(kSettingsPath)).object();
}

// The saved credentials in a settings object, opened; empty when there are none.
QJsonObject savedCredentials(const QJsonObject &settings) {
    if (!settings.contains(kSavedCredentialsKey))
        return {};
    // The blob is stored as a base64 string, so it is decoded back to bytes before decryption.
    return decryptCredentials(
        QByteArray::fromBase64(settings.value(kSavedCredentialsKey).toString().toLatin1()));
}

// Takes a copy, so the caller's object keeps its credentials.
QJsonObject withoutCredentials(QJsonObject settings) {
    settings.remove(kSavedCredentialsKey);
    return settings;
}

} // namespace

class TestSettingsDialogWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsButtonOpensTheOneDialog();
    void sharedStore_data();
    void sharedStore();
    void failedSaveKeepsCredentials();

private:
    void newWindow();
    SettingsDialog *dialog() const;
    Settings *store() const;
    // Opens the dialog with the settings button, makes one change ("fps", "windowed", "german")
    // and ends it with OK or Cancel.
    void useDialog(const QString &change, bool ok);
    // Signs in as "plain" with "Remember Me" ticked and waits until the game has run and Play
    // is enabled again.
    void signInRemembered();

    // Created once in initTestCase and kept for every test function.
    std::unique_ptr<TestEnvironment> m_env;
    StandInRelease m_release;
    // Recreated by newWindow and reset in cleanup, so no window outlives its test.
    std::unique_ptr<MainWindow> m_window;
};

void TestSettingsDialogWindow::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    QString error;
    QVERIFY2(m_release.publish(m_env->service(), 100, &error), qPrintable(error));
    // The only account, so any other username fails to sign in.
    m_env->service().setAccounts({{"plain", "pw", "token-plain", "127.0.0.1:7777", {}, {}, 0, {}}});
}

void TestSettingsDialogWindow::init() {
    // Without this, a file from an earlier test would seed the store, or would satisfy the
    // game-environment wait in signInRemembered before the game ran.
    QFile::remove(kSettingsPath);
    QFile::remove(kGameEnvironment);
}

void TestSettingsDialogWindow::cleanup() {
    m_window.reset();
}

void TestSettingsDialogWindow::newWindow() {
    // Destroys the old window first, so findChild and dialog() only ever see the new window's
    // children.
    m_window.reset();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

SettingsDialog *TestSettingsDialogWindow::dialog() const {
    const auto dialogs = m_window->findChildren<SettingsDialog *>();
    // The window makes its dialog once and reuses it, so more than one here would mean a second
    // dialog was created.
    Q_ASSERT(dialogs.size() == 1);
    return dialogs.constFirst();
}

Settings *TestSettingsDialogWindow::store() const {
    return m_window->findChild<Settings *>();
}

void TestSettingsDialogWindow::useDialog(const QString &change, bool ok) {
    // Press and release are sent separately, because the dialog is already open when the press
    // returns.
    QTest::mousePress(settingsButton(m_window.get()), Qt::LeftButton);
    QTest::mouseRelease(settingsButton(m_window.get()), Qt::LeftButton);
    SettingsDialog *settings = dialog();
    QVERIFY(settings->isVisible());
    // Each change picks a value that differs from the default or from the file, so it shows up in
    // the saved JSON.
    if (change == QLatin1String("fps"))
        settings->findChild<QCheckBox *>("fpsBox")->setChecked(true);
    else if (change == QLatin1String("windowed"))
        settings->findChild<QComboBox *>("screenModeBox")->setCurrentIndex(1);
    else if (change == QLatin1String("german"))
        settings->findChild<QComboBox *>("languageBox")->setCurrentIndex(1);
    else
        QFAIL(qPrintable("unknown change " + change));
    auto *buttons = settings->findChild<QDialogButtonBox *>("buttonBox");
    QTest::mouseClick(buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    // The dialog must hide on Cancel as well as on OK.
    QVERIFY(!settings->isVisible());
}

void TestSettingsDialogWindow::signInRemembered() {
    AbstractStateButton *play = playButton(m_window.get());
    // Play is disabled while the release is being prepared, so typing waits for it to be enabled,
    // for up to 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(!play->m_disabled, 20000);
    usernameInput(m_window.get())->setText(kCredentials.value("username").toString());
    passwordInput(m_window.get())->setText(kCredentials.value("password").toString());
    rememberBox(m_window.get())->setChecked(true);
    // Removed again so that only the run started below can create the file.
    QFile::remove(kGameEnvironment);

    QTest::mousePress(play, Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(kGameEnvironment), 20000);
    // Both the button and the window are re-enabled only when the whole sign-in and game run has
    // ended.
    QTRY_VERIFY_WITH_TIMEOUT(!play->m_disabled && m_window->isEnabled(), 20000);
}

void TestSettingsDialogWindow::settingsButtonOpensTheOneDialog() {
    // The file sets fps-meter to true, so a ticked box proves the dialog read the store after
    // loading.
    QVERIFY(writeFile(kSettingsPath, R"({"game": {}, "video": {"fps-meter": true}})"));
    newWindow();

    // Made once, with the window's own store, after that store was read.
    SettingsDialog *settings = dialog();
    QCOMPARE(settings->parentWidget(), m_window.get());
    QVERIFY(!settings->isVisible());
    auto *fps = settings->findChild<QCheckBox *>("fpsBox");
    QVERIFY(fps->isChecked());

    QTest::mousePress(settingsButton(m_window.get()), Qt::LeftButton);
    // The press has returned with the dialog open: nothing waits for it to end.
    QVERIFY(settings->isVisible());
    QCOMPARE(settings->windowModality(), Qt::WindowModal);
    QCOMPARE(QApplication::activeModalWidget(), settings);
    QTest::mouseRelease(settingsButton(m_window.get()), Qt::LeftButton);

    fps->setChecked(false);
    // The change reaches the store's JSON at once, before OK or Cancel is pressed.
    QCOMPARE(store()->m_json.value("video").toObject().value("fps-meter"), QJsonValue(false));
    const QPoint grip = settings->mapToGlobal(QPoint(100, 60));
    sendMouseSteps(settings, grip, {press(), move({40, 30}), release(Qt::LeftButton, {40, 30})});
    // The same position is expected after reopening, which shows the dialog is kept and not
    // rebuilt.
    QCOMPARE(settings->pos(), QPoint(690, 330));
    QTest::keyClick(settings, Qt::Key_Escape);
    QVERIFY(!settings->isVisible());
    // Escape cancelled: the file's value is back.
    QVERIFY(fps->isChecked());
    // Unticked while the dialog is hidden; it is still unticked after reopening, so opening does
    // not reload the widgets from the store.
    fps->setChecked(false);

    QTest::mousePress(settingsButton(m_window.get()), Qt::LeftButton);
    QCOMPARE(dialog(), settings);
    QVERIFY(settings->isVisible());
    QCOMPARE(settings->pos(), QPoint(690, 330));
    QVERIFY(!fps->isChecked());
}

void TestSettingsDialogWindow::sharedStore_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QJsonObject>("file");
    QTest::addColumn<QJsonObject>("inMemory");

    // What the file starts with besides the sections; nobody here writes these keys.
    const QJsonObject video{{"vsync", true}};
    // Builds the expected object: video holds vsync plus the extra keys, game holds its own keys,
    // and other stays "kept".
    const auto settings = [video](const QJsonObject &more, const QJsonObject &game = {}) {
        QJsonObject section = video;
        for (auto it = more.begin(); it != more.end(); ++it)
            section.insert(it.key(), it.value());
        return QJsonObject{{"game", game}, {"video", section}, {"other", "kept"}};
    };
    const QJsonObject fps{{"fps-meter", true}};
    const QJsonObject fullscreen{{"display-mode", "fullscreen"}};
    const QJsonObject german{{"language", "German"}};

    QTest::newRow("OK, sign-in") << QStringList{"ok fps", "sign-in"} << true << settings(fps)
                                 << settings(fps);
    QTest::newRow("sign-in, OK") << QStringList{"sign-in", "ok fps"} << true << settings(fps)
                                 << settings(fps);
    // Example: the sign-in saves the file while it holds only vsync, and the cancelled "windowed"
    // writes nothing, so the file has no display-mode. The store holds fullscreen because Cancel
    // put the mode back.
    QTest::newRow("sign-in, Cancel") << QStringList{"sign-in", "cancel windowed"} << true
                                     << settings({}) << settings(fullscreen);
    // Here the sign-in saves after the Cancel, so fullscreen reaches the file as well.
    QTest::newRow("Cancel, sign-in") << QStringList{"cancel windowed", "sign-in"} << true
                                     << settings(fullscreen) << settings(fullscreen);
    // No sign-in happens, so no credentials are expected anywhere.
    QTest::newRow("OK, Cancel, OK")
        << QStringList{"ok fps", "cancel windowed", "ok german"} << false
        << settings({{"fps-meter", true}, {"display-mode", "fullscreen"}}, german)
        << settings({{"fps-meter", true}, {"display-mode", "fullscreen"}}, german);
    QTest::newRow("OK, sign-in, Cancel, sign-in, OK")
        << QStringList{"ok fps", "sign-in", "cancel windowed", "sign-in", "ok german"} << true
        << settings({{"fps-meter", true}, {"display-mode", "fullscreen"}}, german)
        << settings({{"fps-meter", true}, {"display-mode", "fullscreen"}}, german);
}

void TestSettingsDialogWindow::sharedStore() {
    QFETCH(QStringList, steps);
    QFETCH(bool, remembered);
    QFETCH(QJsonObject, file);
    QFETCH(QJsonObject, inMemory);
    // Every row starts from this file, which is settings({}) with game empty.
    QVERIFY(writeFile(kSettingsPath, R"({"game": {}, "other": "kept", "video": {"vsync": true}})"));
    newWindow();

    for (const QString &step : steps) {
        if (step == QLatin1String("sign-in")) {
            signInRemembered();
        } else {
            // For example, "ok fps" splits into "ok" and "fps", which means OK is pressed after
            // ticking the FPS box.
            const QStringList words = step.split(QLatin1Char(' '));
            useDialog(words.at(1), words.at(0) == QLatin1String("ok"));
        }
        // A failed QVERIFY inside a helper only returns from that helper, so the loop has to stop
        // here itself.
        if (QTest::currentTestFailed())
            return;
    }

    const QJsonObject written = fileObject();
    QCOMPARE(withoutCredentials(written), file);
    QCOMPARE(withoutCredentials(store()->m_json), inMemory);
    // savedCredentials gives an empty object when the key is absent, which is the expected value
    // when remembered is false.
    QCOMPARE(savedCredentials(written), remembered ? kCredentials : QJsonObject());
    QCOMPARE(savedCredentials(store()->m_json), remembered ? kCredentials : QJsonObject());
}

void TestSettingsDialogWindow::failedSaveKeepsCredentials() {
    newWindow();
    signInRemembered();
    const QByteArray before = readFile(kSettingsPath);
    QCOMPARE(savedCredentials(fileObject()), kCredentials);
    MessageCapture messages;

    {
        // Smaller than the file with the credentials: the save cannot finish.
        FileSizeLimit limit(quint64(before.size() / 2));
        // Skipped where the platform cannot limit the file size.
        if (!limit.isValid())
            QSKIP("needs a file-size limit");
        useDialog("fps", true);
    }

    QVERIFY(messages.debugLines().contains("Failed to save settings to file"));
    // The failed save leaves the old file byte for byte, credentials included.
    QCOMPARE(readFile(kSettingsPath), before);
    // Hidden files are listed too, so a leftover partial or temporary file would fail this check.
    QCOMPARE(QDir(QStringLiteral("user")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"settings.json"});
    // The next save that works writes both.
    useDialog("german", true);
    // The fps change from the failed save stayed in memory, so this save writes it together with
    // German and the credentials.
    const QJsonObject written = fileObject();
    QCOMPARE(savedCredentials(written), kCredentials);
    QCOMPARE(written.value("video").toObject().value("fps-meter"), QJsonValue(true));
    QCOMPARE(written.value("game").toObject().value("language"), QJsonValue("German"));
}

PEBBLECREST_TEST_MAIN(TestSettingsDialogWindow)
#include "tst_settingsdialogwindow.moc"
