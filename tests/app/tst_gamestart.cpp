#include "app/credentials/credentialstore.h"
#include "app/credentials/credentialstore_p.h"
#include "app/credentials/macaddress.h"
#include "app/settings/settings.h"
#include "tests/support/failingrandom.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/messagecapture.h"
#include "tests/support/standinrelease.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

using namespace testsupport;
using devservice::RecordedRequest;

namespace {

// Distinctive values that must never show in what the launcher writes.
const QString kUsername = QStringLiteral("PlayerUsr-k3");
const QString kPassword = QStringLiteral("Secret-Pa55w0rd-q7");
const QString kToken = QStringLiteral("TOKEN-zz91-session");
// Reaches the game as GX_GAMESERVER, which endToEnd checks.
const QString kGameserver = QStringLiteral("203.0.113.9:7777");
// The first account's two-step code: the prompt handler in signInAndPlay types it, and endToEnd
// finds it at the end of the second login body.
const QString kTwoStepCode = QStringLiteral("CODE-773155");

// A relative path, so it resolves against the current directory, where the launcher reads and
// writes its settings.
const char kSettingsPath[] = "user/settings.json";

// QVERIFY here returns only from this helper on failure, so the calling test carries on.
void writeSettings(const QJsonObject &settings) {
    QVERIFY(writeFile(kSettingsPath, QJsonDocument(settings).toJson()));
}

// The "fps-meter" flag is there so that restoreFailure can see the rest of the store survive when
// the blob is dropped.
QJsonObject settingsWithBlob(const QString &blobText) {
    return QJsonObject{{"game", QJsonObject()},
                       {"video", QJsonObject{{"fps-meter", true}}},
                       {"launcher-secure", blobText}};
}

// Gives an empty string when the file or the key is missing, so isEmpty tells whether a blob was
// saved.
QString savedBlobText() {
    return QJsonDocument::fromJson(readFile(kSettingsPath))
        .object()
        .value("launcher-secure")
        .toString();
}

// Gives an empty object when the file is absent or not JSON.
QJsonObject gameEnvironment() {
    return QJsonDocument::fromJson(readFile("standin-game-env.json")).object();
}

// Tests read its m_json to see the store in memory, which can differ from the file.
Settings *settingsOf(MainWindow *window) {
    return window->findChild<Settings *>();
}

// Hides and shows of the main window, in order.
class VisibilityLog : public QObject {
public:
    QStringList events;

protected:
    // Returning false lets the window still handle every event; Hide and Show are only recorded.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Hide)
            events << "hide";
        else if (event->type() == QEvent::Show)
            events << "show";
        return false;
    }
};

// The window's state at the first event after each sign-in reply was handled: after the game
// has ended and before anything else (the new update check) could run.
struct AfterReply {
    bool visible = false;
    bool enabled = false;
    // True after the game ends, because the new update check has disabled Play again.
    bool playDisabled = false;
    QString status;
    int progress = -1;
};

} // namespace

// initTestCase runs once and sets up the shared service; init and cleanup run around each test, so
// every test starts with no settings file and a fresh message capture.
class TestGameStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void endToEnd();
    void missingGame();
    void rememberUntickedWritesNoFile();
    void untickingRemember_data();
    void untickingRemember();
    void restoreFailure_data();
    void restoreFailure();
    void encryptionFailureKeepsBlobAndStartsGame();
    void nothingSecretIsWritten();

private:
    void newWindow();
    void waitForPlay();
    // Signs in (answering a two-step prompt with kTwoStepCode) and waits until the update check
    // after the game has ended with Play enabled.
    void signInAndPlay(const QString &username, const QString &password);

    // Created once and shared by all tests, so the accounts and the release stay in place; tests
    // clear its recorded requests when they index them.
    std::unique_ptr<TestEnvironment> m_env;
    StandInRelease m_release;
    // Made anew in init so each test sees only its own lines.
    std::unique_ptr<MessageCapture> m_messages;
    std::unique_ptr<MainWindow> m_window;
    VisibilityLog m_visibility;
    // One entry per reply the sign-in manager finishes; a two-step sign-in gives two entries.
    QList<AfterReply> m_afterReplies;
    // Counted by whenOpened each time it answers a prompt.
    int m_prompts = 0;
};

void TestGameStart::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    QString error;
    QVERIFY2(m_release.publish(m_env->service(), 150, &error), qPrintable(error));
    // The first account needs kTwoStepCode, so its sign-in takes two requests with a prompt
    // between them. "plain" has no code and signs in with a single request.
    m_env->service().setAccounts({
        {kUsername, kPassword, kToken, kGameserver, {}, kTwoStepCode, 0, {}},
        {"plain", "pw", "token-plain", "127.0.0.1:7777", {}, {}, 0, {}},
    });
}

void TestGameStart::init() {
    m_messages = std::make_unique<MessageCapture>();
    // Also removes the game's environment file, so its presence proves that the game ran in this
    // test.
    QFile::remove(kSettingsPath);
    QFile::remove("standin-game-env.json");
}

void TestGameStart::cleanup() {
    // Deletes the whenOpened timers that are still polling, which happens after a "plain" sign-in
    // opens no prompt, so they cannot answer a dialog in the next test.
    qDeleteAll(findChildren<QTimer *>());
    // The window goes before the capture, so messages from its teardown are still captured.
    m_window.reset();
    m_messages.reset();
    m_afterReplies.clear();
    m_visibility.events.clear();
    m_prompts = 0;
}

void TestGameStart::newWindow() {
    // Destroys the old window first, so two windows never exist at once and the new one reads the
    // settings as the old one left them.
    m_window.reset();
    m_window = std::make_unique<MainWindow>();
    m_window->installEventFilter(&m_visibility);
    m_window->show();
    // Queued, so the lambda runs at the first event after the window's own handling of the reply
    // has finished.
    connect(
        loginManager(m_window.get()), &QNetworkAccessManager::finished, this,
        [this] {
            AfterReply after;
            after.visible = m_window->isVisible();
            after.enabled = m_window->isEnabled();
            after.playDisabled = playButton(m_window.get())->m_disabled;
            after.status = loadingWidget(m_window.get())->m_statusText;
            after.progress = loadingWidget(m_window.get())->value();
            m_afterReplies << after;
        },
        Qt::QueuedConnection);
}

void TestGameStart::waitForPlay() {
    // Play is enabled only once the update check has ended; 20 seconds allows for the download.
    QTRY_VERIFY_WITH_TIMEOUT(!playButton(m_window.get())->m_disabled, 20000);
    QCOMPARE(loadingWidget(m_window.get())->m_statusText, QStringLiteral("Up to date!"));
}

void TestGameStart::signInAndPlay(const QString &username, const QString &password) {
    usernameInput(m_window.get())->setText(username);
    passwordInput(m_window.get())->setText(password);
    // The timer stops after one prompt. If no prompt ever opens, it polls until cleanup deletes
    // it.
    whenOpened<QInputDialog>(
        this,
        [](QInputDialog *dialog) {
            dialog->setTextValue(kTwoStepCode);
            dialog->accept();
        },
        &m_prompts);
    // Cleared so that only this sign-in's records count.
    m_afterReplies.clear();
    m_visibility.events.clear();

    QTest::mousePress(playButton(m_window.get()), Qt::LeftButton);
    // The window disables itself as soon as Play starts the sign-in.
    QVERIFY(!m_window->isEnabled());
    // The "show" comes when the window returns after the game.
    QTRY_VERIFY_WITH_TIMEOUT(m_visibility.events.contains("show"), 20000);
    waitForPlay();
}

void TestGameStart::endToEnd() {
    newWindow();
    waitForPlay();
    QCOMPARE(readFile("data/hello.txt"), QByteArray("hello from the release\n"));
    rememberBox(m_window.get())->setChecked(true);
    // Cleared so that request 0 is the first login.
    m_env->service().clearRequests();

    signInAndPlay(kUsername, kPassword);

    QCOMPARE(m_prompts, 1);
    QCOMPARE(gameEnvironment(), (QJsonObject{{"PEBBLECREST_LAUNCHER", "1"},
                                             {"GX_USERNAME", kToken},
                                             {"GX_GAMESERVER", kGameserver}}));
    // Exactly one hide and one show: the window is hidden while the game runs.
    QCOMPARE(m_visibility.events, (QStringList{"hide", "show"}));
    // The first reply asks for the two-step code; the second completes the sign-in.
    QCOMPARE(m_afterReplies.size(), 2);
    const AfterReply &afterGame = m_afterReplies.constLast();
    QVERIFY(afterGame.visible);
    QVERIFY(afterGame.enabled);
    // Play is disabled and progress is 0 because the new update check has just begun.
    QVERIFY(afterGame.playDisabled);
    QCOMPARE(afterGame.status, QStringLiteral("Checking for updates..."));
    QCOMPARE(afterGame.progress, 0);
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->isEnabled());

    // The new check went to the content server after the sign-in.
    const QList<RecordedRequest> requests = m_env->service().requests();
    QCOMPARE(requests.at(0).path, QByteArray("/api/login"));
    QCOMPARE(requests.at(1).path, QByteArray("/api/login"));
    QVERIFY(requests.at(1).body.endsWith("&twostepCode=" + kTwoStepCode.toUtf8()));
    QCOMPARE(requests.at(2).path, QByteArray("/release/manifest.json"));

    // "Remember Me" saved the credentials, which open on this machine.
    const QString firstBlob = savedBlobText();
    QVERIFY(!firstBlob.isEmpty());
    const QJsonObject saved{{"username", kUsername}, {"password", kPassword}};
    QCOMPARE(decryptCredentials(QByteArray::fromBase64(firstBlob.toLatin1())), saved);

    // A second window restores them; its sign-in saves a new blob of the same credentials.
    newWindow();
    QCOMPARE(usernameInput(m_window.get())->text(), kUsername);
    QCOMPARE(passwordInput(m_window.get())->text(), kPassword);
    QVERIFY(rememberBox(m_window.get())->isChecked());
    QVERIFY(!m_messages->debugLines().contains("failed to load secure data. deleting..."));
    waitForPlay();
    signInAndPlay(kUsername, kPassword);
    const QString secondBlob = savedBlobText();
    // The new blob differs even though the credentials are the same, yet it still decrypts to
    // them.
    QVERIFY(secondBlob != firstBlob);
    QCOMPARE(decryptCredentials(QByteArray::fromBase64(secondBlob.toLatin1())), saved);
}

void TestGameStart::missingGame() {
    QVERIFY(QFile::rename("pebblecrest.exe", "pebblecrest.exe.away"));
    // Puts the game back even when a check returns early, so later tests find it.
    const auto putBack =
        qScopeGuard([] { QFile::rename("pebblecrest.exe.away", "pebblecrest.exe"); });
    newWindow();
    waitForPlay();
    m_env->service().clearRequests();

    signInAndPlay("plain", "pw");

    // Even when the game cannot start, the window is hidden, shown again and the update check
    // restarts.
    QVERIFY(m_messages->debugLines().contains("Unable to set execute permission"));
    QVERIFY(!QFile::exists("standin-game-env.json"));
    QCOMPARE(m_visibility.events, (QStringList{"hide", "show"}));
    // The "plain" account gets a single reply.
    QCOMPARE(m_afterReplies.size(), 1);
    QVERIFY(m_afterReplies.at(0).visible);
    QVERIFY(m_afterReplies.at(0).enabled);
    QCOMPARE(m_afterReplies.at(0).status, QStringLiteral("Checking for updates..."));
    QCOMPARE(m_afterReplies.at(0).progress, 0);
    QCOMPARE(m_env->service().requests().constLast().path, QByteArray("/release/manifest.json"));
}

void TestGameStart::rememberUntickedWritesNoFile() {
    newWindow();
    waitForPlay();
    // With the file gone, any write during sign-in would show up as a new file.
    QVERIFY(QFile::remove(kSettingsPath));

    signInAndPlay("plain", "pw");

    QCOMPARE(gameEnvironment().value("GX_USERNAME").toString(), QStringLiteral("token-plain"));
    QVERIFY(!QFile::exists(kSettingsPath));
}

// saved is whether a blob is on disk at the start, finallyTicked is the box's state after two
// toggles, and written is whether the settings file reappears.
void TestGameStart::untickingRemember_data() {
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("finallyTicked");
    QTest::addColumn<bool>("written");

    QTest::newRow("saved, unticked") << true << false << true;
    QTest::newRow("nothing saved, ticked") << false << true << false;
    QTest::newRow("nothing saved, ticked and unticked") << false << false << false;
}

void TestGameStart::untickingRemember() {
    QFETCH(bool, saved);
    QFETCH(bool, finallyTicked);
    QFETCH(bool, written);
    if (saved) {
        const std::unique_ptr<QByteArray> blob(
            encryptCredentials(QJsonObject{{"username", "plain"}, {"password", "pw"}}));
        writeSettings(settingsWithBlob(QString::fromLatin1(blob->toBase64())));
    }
    newWindow();
    QCOMPARE(rememberBox(m_window.get())->isChecked(), saved);
    const QByteArray before = readFile(kSettingsPath);
    // Whatever the window writes now, it writes anew.
    QVERIFY(QFile::remove(kSettingsPath));

    // Toggles away from the restored state, then sets the final state; in the third row that means
    // ticked, then unticked.
    rememberBox(m_window.get())->setChecked(!saved);
    rememberBox(m_window.get())->setChecked(finallyTicked);

    QCOMPARE(QFile::exists(kSettingsPath), written);
    // In every row the store in memory has no blob, even when the box ends up ticked.
    QVERIFY(!settingsOf(m_window.get())->m_json.contains("launcher-secure"));
    if (written) {
        // The write drops only the blob; every other key is kept as it was.
        QJsonObject expected = QJsonDocument::fromJson(before).object();
        expected.remove("launcher-secure");
        QCOMPARE(QJsonDocument::fromJson(readFile(kSettingsPath)).object(), expected);
    }
}

void TestGameStart::restoreFailure_data() {
    QTest::addColumn<QString>("blobText");

    const QJsonObject credentials{{"username", kUsername}, {"password", kPassword}};
    // Encrypted under a key that differs from this machine's, since XOR with a nonzero value
    // always changes the value.
    const std::unique_ptr<QByteArray> otherMachine(
        encryptCredentials(credentials, macAddressValue() ^ 0x0000020000000001ULL));
    QTest::newRow("another machine") << QString::fromLatin1(otherMachine->toBase64());
    QTest::newRow("empty") << QString();
    QTest::newRow("not Base64 of a blob") << QStringLiteral("!!! not a blob !!!");
    QTest::newRow("too short") << QString::fromLatin1(QByteArray(19, 'x').toBase64());
}

void TestGameStart::restoreFailure() {
    QFETCH(QString, blobText);
    writeSettings(settingsWithBlob(blobText));
    const QByteArray before = readFile(kSettingsPath);

    newWindow();

    // Every row logs the same line and leaves the fields empty and the box unticked.
    QVERIFY(m_messages->debugLines().contains("failed to load secure data. deleting..."));
    QVERIFY(usernameInput(m_window.get())->text().isEmpty());
    QVERIFY(passwordInput(m_window.get())->text().isEmpty());
    QVERIFY(!rememberBox(m_window.get())->isChecked());
    const QJsonObject &inMemory = settingsOf(m_window.get())->m_json;
    QVERIFY(!inMemory.contains("launcher-secure"));
    QCOMPARE(inMemory.value("video").toObject().value("fps-meter"), QJsonValue(true));
    // The launcher runs on; the file keeps the old blob until the store is next saved.
    waitForPlay();
    // The bad blob is dropped only in memory, so the file still holds it.
    QCOMPARE(readFile(kSettingsPath), before);
}

void TestGameStart::encryptionFailureKeepsBlobAndStartsGame() {
    const std::unique_ptr<QByteArray> blob(
        encryptCredentials(QJsonObject{{"username", "plain"}, {"password", "old-password"}}));
    const QString oldBlob = QString::fromLatin1(blob->toBase64());
    writeSettings(settingsWithBlob(oldBlob));
    const QByteArray before = readFile(kSettingsPath);
    newWindow();
    QVERIFY(rememberBox(m_window.get())->isChecked());
    waitForPlay();

    FailingRandom random;
    QVERIFY(random.isValid());
    // Armed once the reply is in, so that only the save meets the failure.
    connect(loginManager(m_window.get()), &QNetworkAccessManager::finished, this,
            [] { FailingRandom::failNext(); });

    signInAndPlay("plain", "pw");

    // The sign-in still completes and the game starts with the new token.
    QVERIFY(m_messages->debugLines().contains("Failed to save credentials: urandom failed"));
    QCOMPARE(gameEnvironment().value("GX_USERNAME").toString(), QStringLiteral("token-plain"));
    // Both the file and the store in memory keep the old blob, since the failed save changes
    // neither.
    QCOMPARE(readFile(kSettingsPath), before);
    QCOMPARE(settingsOf(m_window.get())->m_json.value("launcher-secure").toString(), oldBlob);
    // The failure was spent on the save, so no failure is left pending.
    QVERIFY(!FailingRandom::failurePending());
}

void TestGameStart::nothingSecretIsWritten() {
    newWindow();
    waitForPlay();
    rememberBox(m_window.get())->setChecked(true);
    signInAndPlay(kUsername, kPassword);
    QCOMPARE(m_prompts, 1);
    const QString blobText = savedBlobText();
    QVERIFY(!blobText.isEmpty());
    // Restoring decrypts the blob, so whatever that writes to the log is checked too.
    newWindow(); // restores
    QCOMPARE(passwordInput(m_window.get())->text(), kPassword);
    m_window.reset();

    // Besides the plain values, this list holds the blob, its first 16 characters, and the
    // credential prefix and salt in Base64 and in hex.
    const QStringList secrets{
        kUsername,
        kPassword,
        kToken,
        kTwoStepCode,
        blobText,
        blobText.left(16),
        QString::fromLatin1(TestEnvironment::credentialPasswordPrefix().toBase64()),
        QString::fromLatin1(TestEnvironment::credentialPasswordPrefix().toHex()),
        QString::fromLatin1(TestEnvironment::credentialSalt().toBase64()),
        QString::fromLatin1(TestEnvironment::credentialSalt().toHex()),
    };
    const QStringList lines = m_messages->lines();
    // Shows that the capture received the launcher's lines at all, so an empty capture cannot pass
    // the check.
    QVERIFY(lines.contains("Logging in..."));
    for (const QString &line : lines) {
        for (const QString &secret : secrets)
            QVERIFY2(!line.contains(secret, Qt::CaseInsensitive), qPrintable(line));
    }
}

PEBBLECREST_TEST_MAIN(TestGameStart)
#include "tst_gamestart.moc"
