/*
 * Checks what the launcher does with each kind of body the login service may answer with: show a
 * "Login Error" box, start the game with an environment taken from the reply, or end without
 * either. It also checks how a refusal's message markup is shown and what clicking its links or
 * loading its resources may do. One TestEnvironment serves every test, while each test builds its
 * own MainWindow. Each test sets the service's reply body and fault, waits for Play, calls login()
 * and waits for the window to be enabled again. reply looks for standin-game-env.json to tell
 * whether the game was started and with what variables.
 */
#include "tests/support/labellinks.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/messagecapture.h"
#include "tests/support/openedurls.h"
#include "tests/support/pipewatch.h"
#include "tests/support/readabletext.h"
#include "tests/support/resourcemarkup.h"
#include "tests/support/standinrelease.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace testsupport;
using devservice::Fault;

// Registered so Fault can serve as reply's sentAs data column.
Q_DECLARE_METATYPE(Fault)

class TestSignInReplies : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void reply_data();
    void reply();
    void messageLinks_data();
    void messageLinks();
    void messageLoadsNothing_data();
    void messageLoadsNothing();

private:
    int signInRequests() const;

    std::unique_ptr<TestEnvironment> m_env;
};

void TestSignInReplies::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    // Nothing to update: every check completes at once and enables Play.
    m_env->service().setManifestBody("{}");
    // installStandInGame must succeed before any reply row can expect the game to start.
    QVERIFY(installStandInGame(0));
    // The stand-in game inherits this: it must see the token in place of a variable of the same
    // name that the launcher's own environment holds.
    qputenv("GX_USERNAME", "stale-from-the-launcher-environment");
}

void TestSignInReplies::cleanupTestCase() {
    m_env.reset();
}

// Counts only requests for the login path. reply clears the service's requests before each row, so
// the count there belongs to that row.
int TestSignInReplies::signInRequests() const {
    const auto requests = m_env->service().requests();
    return int(std::count_if(requests.cbegin(), requests.cend(),
                             [](const auto &request) { return request.path == "/api/login"; }));
}

void TestSignInReplies::cleanup() {
    // Windows are locals of each test; only pending timers under the test object need removing.
    qDeleteAll(findChildren<QTimer *>());
}

// outcome "box" expects exactly one box reading "Login Error: " plus boxText. "game" expects the
// environment file to equal gameEnvironment exactly. "nothing" expects neither.
void TestSignInReplies::reply_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome"); // "box", "game" or "nothing"
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QJsonObject>("gameEnvironment");
    QTest::addColumn<Fault>("sentAs"); // how the service sends the body

    // The expected environment holds exactly these three variables. Because the file is compared
    // whole, GX_USERNAME must be "" for replies without a string token, not the stale value set in
    // initTestCase.
    const auto game = [](const char *token, const char *gameserver) {
        return QJsonObject{
            {"PEBBLECREST_LAUNCHER", "1"}, {"GX_USERNAME", token}, {"GX_GAMESERVER", gameserver}};
    };

    QTest::newRow("token and game server")
        << QByteArray(R"({"token":"tok-1","gameserver":"10.0.0.5:7777","message":"ignored"})")
        << "game" << QString() << game("tok-1", "10.0.0.5:7777") << Fault{};
    QTest::newRow("empty object") << QByteArray("{}") << "game" << QString() << game("", "")
                                  << Fault{};
    QTest::newRow("array") << QByteArray("[]") << "game" << QString() << game("", "") << Fault{};
    QTest::newRow("members that are not strings")
        << QByteArray(R"({"token":42,"gameserver":["a"]})") << "game" << QString() << game("", "")
        << Fault{};
    // Whether "error" is present decides the box, whatever its type: 0, the string "8", null and
    // 8.5 all show one. Without a message the box text is empty.
    QTest::newRow("10 without message")
        << QByteArray(R"({"error":10})") << "box" << QString() << QJsonObject() << Fault{};
    QTest::newRow("0") << QByteArray(R"({"error":0,"message":"zero"})") << "box"
                       << "zero" << QJsonObject() << Fault{};
    QTest::newRow("\"8\" as a string")
        << QByteArray(R"({"error":"8","message":"a string"})") << "box"
        << "a string" << QJsonObject() << Fault{};
    QTest::newRow("null") << QByteArray(R"({"error":null,"message":"null"})") << "box"
                          << "null" << QJsonObject() << Fault{};
    QTest::newRow("8.5") << QByteArray(R"({"error":8.5,"message":"fraction"})") << "box"
                         << "fraction" << QJsonObject() << Fault{};
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << "nothing" << QString()
                              << QJsonObject() << Fault{};
    QTest::newRow("empty body") << QByteArray("") << "nothing" << QString() << QJsonObject()
                                << Fault{};

    // Asked for the body as it is stored, a service that compresses it all the same sends what
    // the launcher cannot read: a refusal it never shows, and zeros it never inflates.
    const QByteArray refusal(R"({"error":10,"message":"compressed"})");
    // Two rows per compression kind: the refusal itself, and 64 << 20 = 67108864 bytes of zeros.
    // All four rows must end with nothing shown.
    for (const auto kind : {Fault::Kind::Gzip, Fault::Kind::Deflate}) {
        const QByteArray name = kind == Fault::Kind::Gzip ? "gzip" : "deflate";
        QTest::newRow("refusal, " + name)
            << refusal << "nothing" << QString() << QJsonObject() << Fault{kind, 0, 0, 0, {}};
        QTest::newRow("64 MiB of zeros, " + name)
            << refusal << "nothing" << QString() << QJsonObject()
            << Fault{kind, 0, 64 << 20, 0, {}};
    }
}

void TestSignInReplies::reply() {
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(QString, boxText);
    QFETCH(QJsonObject, gameEnvironment);
    QFETCH(Fault, sentAs);
    // Removed first, so a file left by an earlier row cannot pass as this row's game start.
    QFile::remove("standin-game-env.json");
    m_env->service().setLoginReplyBody(body);
    m_env->service().setFault("/api/login", sentAs);
    m_env->service().clearRequests();
    // Local to the row, so only this sign-in's debug lines are searched.
    MessageCapture messages;

    MainWindow window;
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(!playButton(&window)->m_disabled, 20000);
    QStringList boxes;
    int prompts = 0;
    whenOpened<QMessageBox>(this, [&boxes](QMessageBox *box) {
        boxes << box->windowTitle() + ": " + box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // Any prompt is rejected and counted; no reply here may lead to a code prompt.
    whenOpened<QInputDialog>(
        this, [](QInputDialog *dialog) { dialog->reject(); }, &prompts);

    window.login();
    QTRY_VERIFY_WITH_TIMEOUT(window.isEnabled(), 20000);

    QCOMPARE(signInRequests(), 1);
    QCOMPARE(prompts, 0);
    QVERIFY(window.isVisible());
    if (outcome == "box")
        QCOMPARE(boxes, QStringList{"Login Error: " + boxText});
    else
        QVERIFY(boxes.isEmpty());

    QFile recorded("standin-game-env.json");
    if (outcome == "game") {
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(recorded.readAll()).object(), gameEnvironment);
        // Once the game has started, Play comes back only after a later update check, so this
        // waits for it. The other branch expects Play enabled at once.
        QTRY_VERIFY_WITH_TIMEOUT(!playButton(&window)->m_disabled, 20000);
    } else {
        QVERIFY(!recorded.exists());
        QVERIFY(!playButton(&window)->m_disabled);
    }
    // A reply that is read and found wanting ends without a word, unlike a failed transfer.
    QVERIFY(messages.debugLines().filter("error on login:").isEmpty());
}

// Rows come from addServiceLinkRows, which supplies the href and opens columns.
void TestSignInReplies::messageLinks_data() {
    addServiceLinkRows();
}

// The refusal's message is shown as the service formats it, links included; a click on one
// may open only a web address.
void TestSignInReplies::messageLinks() {
    QFETCH(QString, href);
    QFETCH(bool, opens);
    // The message carries bold text, a line break and a link whose target is the row's href.
    const QString message =
        QStringLiteral("<b>Too many tries.</b><br>Forgot it? <a href='%1'>RESET PASSWORD</a>")
            .arg(href);
    m_env->service().setLoginReplyBody(
        QJsonDocument(QJsonObject{{"error", 1}, {"message", message}}).toJson());
    m_env->service().clearFaults();
    OpenedUrls desktop(serviceLinkSchemes());

    MainWindow window;
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(!playButton(&window)->m_disabled, 20000);
    int boxes = 0;
    bool clicked = false;
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget *parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    bool okIsDefault = false;
    whenOpened<QMessageBox>(
        this,
        [&](QMessageBox *box) {
            // readableText shows bold as *text* and the break as a newline, as the expected string
            // below shows.
            shown = readableText(messageLabel(box));
            icon = box->icon();
            parent = box->parentWidget();
            modality = box->windowModality();
            okIsDefault =
                box->defaultButton() == qobject_cast<QPushButton *>(box->button(QMessageBox::Ok));
            // The link is clicked before Ok, while the box is still open.
            clicked = clickLink(box, href);
            box->button(QMessageBox::Ok)->click();
        },
        &boxes);

    window.login();
    QTRY_VERIFY_WITH_TIMEOUT(window.isEnabled(), 20000);

    QCOMPARE(boxes, 1);
    QVERIFY2(clicked, "the box shows no such link");
    // OpenedUrls records the URLs handed to the desktop. The list must hold exactly the href when
    // opens is true and be empty otherwise.
    QCOMPARE(desktop.urls().value(0), opens ? QUrl(href) : QUrl());
    QCOMPARE(desktop.urls().size(), opens ? 1 : 0);
    QCOMPARE(shown, QStringLiteral("*Too many tries.*\nForgot it? RESET PASSWORD"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(parent, static_cast<QWidget *>(&window));
    QCOMPARE(modality, Qt::ApplicationModal);
    QVERIFY(okIsDefault);
    QVERIFY(!playButton(&window)->m_disabled);
}

void TestSignInReplies::messageLoadsNothing_data() {
    // Rows come from addResourceMarkupRows, which supplies the markup and endless columns.
    addResourceMarkupRows();
}

// The refusal's message keeps its format, but the box reads nothing that its markup names.
void TestSignInReplies::messageLoadsNothing() {
    QFETCH(QString, markup);
    QFETCH(bool, endless);
    PipeWatch pipes;
    // The pipe's path is placed in the markup. An empty path means PipeWatch could not make one,
    // and the row stops.
    const QString pipe = pipes.add(endless ? PipeWatch::Kind::Endless : PipeWatch::Kind::Ends);
    QVERIFY(!pipe.isEmpty());
    m_env->service().setLoginReplyBody(
        QJsonDocument(QJsonObject{{"error", 1}, {"message", resourceMarkup(markup, pipe)}})
            .toJson());
    m_env->service().clearFaults();

    MainWindow window;
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(!playButton(&window)->m_disabled, 20000);
    int boxes = 0;
    QString title;
    QString labelText;
    QString shown;
    whenOpened<QMessageBox>(
        this,
        [&](QMessageBox *box) {
            title = box->windowTitle();
            labelText = messageLabel(box)->text();
            shown = readableText(messageLabel(box));
            box->button(QMessageBox::Ok)->click();
        },
        &boxes);

    window.login();
    QTRY_VERIFY_WITH_TIMEOUT(window.isEnabled(), 20000);

    QCOMPARE(boxes, 1);
    QCOMPARE(title, QStringLiteral("Login Error"));
    // opened() must stay empty: displaying the message opened nothing at the pipe's path.
    QCOMPARE(pipes.opened(), QStringList());
    QVERIFY2(!labelText.contains(QLatin1String("<img"), Qt::CaseInsensitive),
             qPrintable(labelText));
    // The message's text must still start with kResourceMarkupLead, so only the resource reference
    // is dropped.
    QVERIFY2(shown.startsWith(kResourceMarkupLead), qPrintable(shown));
    QVERIFY(!playButton(&window)->m_disabled);
}

PEBBLECREST_TEST_MAIN(TestSignInReplies)
#include "tst_signinreplies.moc"
