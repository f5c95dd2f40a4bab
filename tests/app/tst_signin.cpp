/*
 * Drives the main window's sign-in against the local development service and checks both what the
 * launcher sends to /api/login and how the window reacts. Each test fills the user name and
 * password fields, starts a sign-in by calling login() or pressing a key, then inspects the login
 * requests the service recorded, the dialogs caught through whenOpened and the captured debug
 * lines. initTestCase sets up one environment for the whole run: an empty release folder and a
 * fixed list of accounts. init builds a fresh window for every row and waits for Play, then clears
 * recorded requests and faults, so each row counts its login requests from zero and sets its own
 * faults.
 */
#include "app/credentials/macaddress.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/messagecapture.h"
#include "tests/support/signinlimit.h"
#include "tests/support/silencelimit.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace testsupport;
using devservice::Account;
using devservice::Fault;
using devservice::RecordedRequest;

namespace {

// Fixed head of every login form body; tests append the user name and password items, any code
// item and the macAddress item to it to build the exact expected body.
const QByteArray kFormStart = "distribution=open&version=2.0.1&platform=win32";

// Keeps only the recorded requests for the login path, in the order the service recorded them, so
// counts and indexes ignore update-check traffic.
QList<RecordedRequest> loginRequests(devservice::DevService &service) {
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : service.requests()) {
        if (request.path == "/api/login")
            found << request;
    }
    return found;
}

// Snapshot of one code prompt and of the main window taken inside the dialog callback, while the
// prompt is still open. Three of the flags default to the opposite of what secondFactor expects,
// so a field the callback failed to fill makes the check fail.
struct PromptSeen {
    QString title;
    QString label;
    bool enabled = false;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    bool windowEnabled = true;
    bool playDisabled = false;
};

} // namespace

// Registered so these types can serve as data columns for QFETCH: QList<QByteArray> for
// secondFactor's codeItems and Fault for transportError's fault.
Q_DECLARE_METATYPE(QList<QByteArray>)
Q_DECLARE_METATYPE(Fault)

class TestSignIn : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, and calls init and cleanup around every test function and
    // around each of its data rows.
    void initTestCase();
    void init();
    void cleanup();

    void formEncoding_data();
    void formEncoding();
    void exactlyTheTwoHeaders();
    void secondFactor_data();
    void secondFactor();
    void promptGivenUp_data();
    void promptGivenUp();
    void errorBox_data();
    void errorBox();
    void transportError_data();
    void transportError();
    void keys_data();
    void keys();

private:
    // Signs in with what the fields hold and waits until the window takes input again.
    void signInAndWait();
    // Blocks until the Play button leaves its disabled state, failing after 20 seconds.
    void waitForPlay();

    // Created once in initTestCase and kept for every test, along with the accounts and release
    // folder given to its service.
    std::unique_ptr<TestEnvironment> m_env;
    // Temporary directory that stays empty; its path is the release folder, so there is never
    // anything to download.
    QTemporaryDir m_emptyRelease;
    // Recreated in init for each row, so debugLines() holds only that row's output.
    std::unique_ptr<MessageCapture> m_messages;
    std::unique_ptr<MainWindow> m_window;
};

void TestSignIn::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    QString error;
    // Nothing to download: every update check ends at once with Play enabled.
    QVERIFY2(m_env->service().setReleaseFolder(m_emptyRelease.path(), "2.0.1", &error),
             qPrintable(error));
    // Fields are positional: name, password, token, game server, keepwatch code, two-step code,
    // error number and message, as the tests below use them. watched1 and watched2 serve
    // secondFactor, and watched3 and watched4 serve promptGivenUp. twostep is shared by several
    // rows because its code is asked for again at every sign-in.
    m_env->service().setAccounts({
        {"player", "secret", "token-player", "127.0.0.1:7777", {}, {}, 0, {}},
        // A keepwatch account is trusted once its code was given: one account per case.
        {"watched1", "pw", "token-watched", "127.0.0.1:7777", "4242", {}, 0, {}},
        {"watched2", "pw", "token-watched", "127.0.0.1:7777", "4242", {}, 0, {}},
        {"watched3", "pw", "token-watched", "127.0.0.1:7777", "4242", {}, 0, {}},
        {"watched4", "pw", "token-watched", "127.0.0.1:7777", "4242", {}, 0, {}},
        {"twostep", "pw", "token-twostep", "127.0.0.1:7777", {}, "123456", 0, {}},
        {"banned", "pw", {}, {}, {}, {}, 10, "Suspended until Friday."},
        {"thirteen", "pw", {}, {}, {}, {}, 13, "Thirteen."},
        {"negative", "pw", {}, {}, {}, {}, -4, "Negative."},
    });
}

// The order of these steps matters. The window must reach an enabled Play button before the
// requests are cleared; otherwise the startup update check would count as part of the row.
void TestSignIn::init() {
    // Created before the window so the window's output from construction onward is captured.
    m_messages = std::make_unique<MessageCapture>();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    waitForPlay();
    m_env->service().clearRequests();
    m_env->service().clearFaults();
}

void TestSignIn::cleanup() {
    // Deletes QTimer children of the test object that are still pending after a row, so a watcher
    // left from one row cannot act on the next row's window.
    qDeleteAll(findChildren<QTimer *>());
    // The window is destroyed before the message capture, so any output produced while it closes
    // is still captured.
    m_window.reset();
    m_messages.reset();
}

void TestSignIn::waitForPlay() {
    AbstractStateButton *play = playButton(m_window.get());
    // Reads the button's m_disabled flag directly; the QTRY macro processes events between polls,
    // which is what lets the update check finish.
    QTRY_VERIFY_WITH_TIMEOUT(!play->m_disabled, 20000);
}

// Counts the login requests made before the sign-in, so the final check needs at least one new
// request, not an absolute number.
void TestSignIn::signInAndWait() {
    const int before = loginRequests(m_env->service()).size();
    m_window->login();
    // Checked right after login() with no wait, so the window and Play must already be disabled
    // when login() returns.
    QVERIFY(!m_window->isEnabled());
    QVERIFY(playButton(m_window.get())->m_disabled);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isEnabled(), 20000);
    QVERIFY(loginRequests(m_env->service()).size() > before);
}

// The expected column holds only the two field items; formEncoding wraps them in the rest of the
// body. In the expected encoding a blank becomes %20 and '+' stays '+'. Each other byte outside
// the kept punctuation, letters and digits becomes % plus two upper-case hex digits.
void TestSignIn::formEncoding_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("expected"); // the user name and password items

    QTest::newRow("empty fields") << ""
                                  << "" << QByteArray("username=&password=");
    QTest::newRow("plus stays plus") << "a+b"
                                     << "+" << QByteArray("username=a+b&password=+");
    QTest::newRow("separators and blank")
        << "a b"
        << "x&y=z#w" << QByteArray("username=a%20b&password=x%26y%3Dz%23w");
    QTest::newRow("blanks are kept") << " padded "
                                     << "  " << QByteArray("username=%20padded%20&password=%20%20");
    // The typed text "%41" must reach the service as literal text, so its '%' is encoded: "%41"
    // becomes "%2541" and "%2B" becomes "%252B".
    QTest::newRow("percent escapes are the player's text")
        << "%41"
        << "p%41ss%2B" << QByteArray("username=%2541&password=p%2541ss%252B");
    QTest::newRow("lone percent") << "100%"
                                  << "%zz%" << QByteArray("username=100%25&password=%25zz%25");
    // Encoded byte by byte from UTF-8: ü is C3 BC, п is D0 BF, € is E2 82 AC, and U+1F600 takes
    // four bytes, F0 9F 98 80.
    QTest::newRow("outside ASCII")
        << QString::fromUtf8("J\u00fcrgen") << QString::fromUtf8("\u043f\u20ac\U0001F600")
        << QByteArray("username=J%C3%BCrgen&password=%D0%BF%E2%82%AC"
                      "%F0%9F%98%80");
    QTest::newRow("not allowed in a URL")
        << "\"<>\\"
        << "^`{|}" << QByteArray("username=%22%3C%3E%5C&password=%5E%60%7B%7C%7D");
    // Tab is 0x09, giving %09; 0x01, 0x1F and DEL (0x7F) likewise become their own byte values.
    QTest::newRow("control characters")
        << QString::fromLatin1("a\tb") << QString::fromLatin1("\x01\x1f\x7f")
        << QByteArray("username=a%09b&password=%01%1F%7F");
    QTest::newRow("other punctuation unchanged")
        << "'()*!$,;:@"
        << "/?[]~-._" << QByteArray("username='()*!$,;:@&password=/?[]~-._");
}

void TestSignIn::formEncoding() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QByteArray, expected);
    // The answer does not matter here; a failed one ends the exchange without a box.
    m_env->service().setFault("/api/login", Fault{Fault::Kind::Status, 500, 0, 0, {}});
    // Reading the text back shows the fields took it unchanged, so any difference in the body
    // comes from encoding alone.
    usernameInput(m_window.get())->setText(username);
    passwordInput(m_window.get())->setText(password);
    QCOMPARE(usernameInput(m_window.get())->text(), username);
    QCOMPARE(passwordInput(m_window.get())->text(), password);

    signInAndWait();

    const QList<RecordedRequest> requests = loginRequests(m_env->service());
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    // The items must appear in exactly this order, with nothing else in the body: the fixed head,
    // the two fields, then macAddress from macAddressParameter().
    QCOMPARE(requests.at(0).body,
             kFormStart + "&" + expected + "&macAddress=" + macAddressParameter().toUtf8());
}

// Resends the launcher's own body with a plain QNetworkAccessManager, so Content-Length and the
// other automatic headers match. The launcher's header list must then equal Qt's default list,
// with only the User-Agent and Accept-Encoding values replaced.
void TestSignIn::exactlyTheTwoHeaders() {
    m_env->service().setFault("/api/login", Fault{Fault::Kind::Status, 500, 0, 0, {}});
    usernameInput(m_window.get())->setText("player");
    passwordInput(m_window.get())->setText("secret");
    signInAndWait();
    const RecordedRequest launcher = loginRequests(m_env->service()).value(0);

    // What Qt sends of its own accord for a form post of the same length: the launcher may add
    // to it only its two headers, and asks for the reply as it is stored.
    m_env->service().clearRequests();
    QNetworkAccessManager manager;
    QNetworkRequest plain(QUrl(m_env->service().baseUrl() + "/api/login"));
    plain.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // The reply is declared after the manager, so it is destroyed first.
    std::unique_ptr<QNetworkReply> reply(manager.post(plain, launcher.body));
    QTRY_VERIFY(reply->isFinished());
    const RecordedRequest baseline = loginRequests(m_env->service()).value(0);

    // Qt's order of the headers is its own; compare them sorted.
    const auto sorted = [](QList<QPair<QByteArray, QByteArray>> headers) {
        for (auto &header : headers)
            header.first = header.first.toLower();
        std::sort(headers.begin(), headers.end());
        return headers;
    };
    QList<QPair<QByteArray, QByteArray>> expected = sorted(baseline.headers);
    for (auto &header : expected) {
        if (header.first == "user-agent")
            header.second = "Pebblecrest-Launcher";
        if (header.first == "accept-encoding")
            header.second = "identity";
    }
    // Makes sure the baseline really carries a different User-Agent, so the comparison below does
    // not pass on identical lists.
    QVERIFY(baseline.header("User-Agent") != "Pebblecrest-Launcher");
    QCOMPARE(sorted(launcher.headers), expected);
    QCOMPARE(launcher.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(launcher.header("User-Agent"), QByteArray("Pebblecrest-Launcher"));
}

// codeItems holds one body suffix per expected login request. The first suffix is empty because
// the first request carries no code, and each later one carries the answer typed at the prompt
// before it. A wrong answer therefore means three requests.
void TestSignIn::secondFactor_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("answers");         // typed into the prompts, in order
    QTest::addColumn<QList<QByteArray>>("codeItems"); // ends of the requests' bodies

    QTest::newRow("keepwatch, right at once") << "watched1"
                                              << "Keepwatch Authentication" << QStringList{"4242"}
                                              << QList<QByteArray>{"", "&keepwatchCode=4242"};
    QTest::newRow("keepwatch, wrong then right (8, 9)")
        << "watched2"
        << "Keepwatch Authentication" << QStringList{"1111", "4242"}
        << QList<QByteArray>{"", "&keepwatchCode=1111", "&keepwatchCode=4242"};
    QTest::newRow("two-step, right at once") << "twostep"
                                             << "Two Step Authentication" << QStringList{"123456"}
                                             << QList<QByteArray>{"", "&twostepCode=123456"};
    // The typed code is encoded like the fields: "9 9&9" goes out as 9%209%269.
    QTest::newRow("two-step, wrong then right (11, 12)")
        << "twostep"
        << "Two Step Authentication" << QStringList{"9 9&9", "123456"}
        << QList<QByteArray>{"", "&twostepCode=9%209%269", "&twostepCode=123456"};
}

void TestSignIn::secondFactor() {
    QFETCH(QString, username);
    QFETCH(QString, title);
    QFETCH(QStringList, answers);
    QFETCH(QList<QByteArray>, codeItems);
    usernameInput(m_window.get())->setText(username);
    passwordInput(m_window.get())->setText("pw");

    QList<PromptSeen> prompts;
    QStringList pending = answers;
    // Captures itself by reference and registers again while answers remain, so each registration
    // answers exactly one prompt. The snapshot is taken before answering, while the window is
    // still disabled.
    std::function<void(QInputDialog *)> answer = [&](QInputDialog *dialog) {
        PromptSeen seen;
        seen.title = dialog->windowTitle();
        seen.label = dialog->labelText();
        seen.enabled = dialog->isEnabled();
        seen.echo = dialog->textEchoMode();
        seen.windowEnabled = m_window->isEnabled();
        seen.playDisabled = playButton(m_window.get())->m_disabled;
        prompts << seen;
        // Each prompt must open empty, so a wrong code is not left in the field for the next
        // prompt.
        QVERIFY(dialog->textValue().isEmpty());
        dialog->setTextValue(pending.takeFirst());
        dialog->accept();
        if (!pending.isEmpty())
            whenOpened<QInputDialog>(this, answer);
    };
    whenOpened<QInputDialog>(this, answer);

    // A successful sign-in starts the game, which is missing here: the window comes back at once
    // and a new update check enables Play.
    m_window->login();
    // Waits for the exact number of login requests, one per codeItems entry, before waiting for
    // Play to come back.
    QTRY_VERIFY_WITH_TIMEOUT(loginRequests(m_env->service()).size() == codeItems.size(), 20000);
    waitForPlay();
    QVERIFY(m_window->isEnabled());

    QCOMPARE(prompts.size(), answers.size());
    for (const PromptSeen &seen : prompts) {
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.label, QStringLiteral("Enter code:"));
        QVERIFY2(seen.enabled, "the prompt takes no input while the window is disabled");
        QCOMPARE(seen.echo, QLineEdit::Normal);
        QVERIFY(!seen.windowEnabled);
        QVERIFY(seen.playDisabled);
    }
    const QList<RecordedRequest> requests = loginRequests(m_env->service());
    const QByteArray common = kFormStart + "&username=" + username.toUtf8() +
                              "&password=pw&macAddress=" + macAddressParameter().toUtf8();
    for (int i = 0; i < requests.size(); ++i)
        QCOMPARE(requests.at(i).body, common + codeItems.at(i));
    QVERIFY(m_messages->debugLines().contains("Unable to set execute permission"));

    // The codes went out once; the next sign-in carries none.
    m_env->service().clearRequests();
    // For a keepwatch account the code is now trusted and no prompt should open; for twostep a
    // prompt opens and is rejected. Either way only the code-less request is sent.
    whenOpened<QInputDialog>(this, [](QInputDialog *dialog) { dialog->reject(); });
    signInAndWait();
    QCOMPARE(loginRequests(m_env->service()).value(0).body, common);
}

// cancel true types text and then rejects the prompt; false accepts it empty. Both rows must end
// after the single request.
void TestSignIn::promptGivenUp_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<bool>("cancel");

    QTest::newRow("keepwatch cancelled") << "watched3" << true;
    QTest::newRow("keepwatch empty") << "watched4" << false;
    QTest::newRow("two-step cancelled") << "twostep" << true;
    QTest::newRow("two-step empty") << "twostep" << false;
}

void TestSignIn::promptGivenUp() {
    QFETCH(QString, username);
    QFETCH(bool, cancel);
    usernameInput(m_window.get())->setText(username);
    passwordInput(m_window.get())->setText("pw");
    // Counted by whenOpened for each prompt it handled.
    int prompts = 0;
    const auto giveUp = [cancel](QInputDialog *dialog) {
        if (cancel) {
            dialog->setTextValue("typed but cancelled");
            dialog->reject();
        } else {
            dialog->setTextValue(QString());
            dialog->accept();
        }
    };
    whenOpened<QInputDialog>(this, giveUp, &prompts);

    signInAndWait();

    QCOMPARE(prompts, 1);
    // Giving up sends no further request, and the fields keep what the player typed.
    QCOMPARE(loginRequests(m_env->service()).size(), 1);
    QVERIFY(!playButton(m_window.get())->m_disabled);
    QCOMPARE(usernameInput(m_window.get())->text(), username);
    QCOMPARE(passwordInput(m_window.get())->text(), QStringLiteral("pw"));

    // Nothing was stored: the next request carries no code.
    whenOpened<QInputDialog>(this, giveUp, &prompts);
    signInAndWait();
    QCOMPARE(prompts, 2);
    QVERIFY(!loginRequests(m_env->service()).constLast().body.contains("Code="));
}

void TestSignIn::errorBox_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    QTest::newRow("wrong password (1)") << "player"
                                        << "wrong"
                                        << "Wrong user name or password.";
    QTest::newRow("10") << "banned"
                        << "pw"
                        << "Suspended until Friday.";
    QTest::newRow("13") << "thirteen"
                        << "pw"
                        << "Thirteen.";
    QTest::newRow("negative") << "negative"
                              << "pw"
                              << "Negative.";
}

// Values are read inside the callback because the box is gone by the time signInAndWait returns.
// The box must accept input even though the main window is disabled at that moment.
void TestSignIn::errorBox() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, message);
    usernameInput(m_window.get())->setText(username);
    passwordInput(m_window.get())->setText(password);

    int boxes = 0;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool boxEnabled = false;
    bool windowEnabled = true;
    whenOpened<QMessageBox>(
        this,
        [&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            boxEnabled = box->isEnabled();
            windowEnabled = m_window->isEnabled();
            box->button(QMessageBox::Ok)->click();
        },
        &boxes);

    signInAndWait();

    QCOMPARE(boxes, 1);
    QCOMPARE(title, QStringLiteral("Login Error"));
    QCOMPARE(text, message);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(boxEnabled);
    QVERIFY(!windowEnabled);
    QVERIFY(!playButton(m_window.get())->m_disabled);
    QCOMPARE(loginRequests(m_env->service()).size(), 1);
}

// The line column is a prefix of the second debug line left after filtering. The endless row's
// bound of 1048576 bytes is 1 MiB.
void TestSignIn::transportError_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("line"); // how the last debug line starts

    QTest::newRow("server error") << Fault{Fault::Kind::Status, 500, 0, 0, {}}
                                  << QStringLiteral("error on login: \"");
    // The service takes the form and holds the connection without a word, far beyond the
    // test's silence limit.
    QTest::newRow("silent") << Fault{Fault::Kind::Delay, 0, 0, 10000, {}}
                            << QStringLiteral("error on login: \"Operation canceled\"");
    // The answer over and over: bytes never stop coming, so only the body's bound ends it.
    QTest::newRow("endless") << Fault{Fault::Kind::Endless, 0, 0, 0, {}}
                             << QStringLiteral(
                                    "error on login: \"The reply is larger than 1048576 bytes\"");
    // A byte every two seconds: never silent for long, and the answer takes minutes. Only the
    // exchange's own time limit ends it.
    QTest::newRow("trickling")
        << Fault{Fault::Kind::Trickle, 0, 1, 2000, {}}
        << QStringLiteral("error on login: \"The reply was not complete within 1.5 seconds\"");
}

void TestSignIn::transportError() {
    QFETCH(Fault, fault);
    QFETCH(QString, line);
    // Only the silent row may run into the short silence limit: a starved machine can take
    // longer than that to answer the others, and would turn their error into a timeout. Even
    // the silent row leaves the form some seconds to reach the service.
    const testsupport::SilenceLimit limit(fault.kind == Fault::Kind::Delay ? 2000 : 0);
    const testsupport::SignInLimit signInLimit(fault.kind == Fault::Kind::Trickle ? 1500 : 0);
    m_env->service().setFault("/api/login", fault);
    int boxes = 0;
    // Any box is closed and counted; the count must stay zero, since transport errors show no box.
    whenOpened<QMessageBox>(
        this, [](QMessageBox *box) { box->close(); }, &boxes);
    usernameInput(m_window.get())->setText("player");
    passwordInput(m_window.get())->setText("secret");
    // Cleared just before the sign-in, so only its lines are counted below.
    m_messages->clear();

    signInAndWait();

    QVERIFY(!playButton(m_window.get())->m_disabled);
    QCOMPARE(usernameInput(m_window.get())->text(), QStringLiteral("player"));
    QStringList lines = m_messages->debugLines();
    // The machine binding names the interface it chose; that line is the credential store's.
    lines = lines.filter(QRegularExpression("^(?!Using network interface:)"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("Logging in..."));
    QVERIFY2(lines.at(1).startsWith(line), qPrintable(lines.at(1)));
    QCOMPARE(boxes, 0);
}

// Four rows for each field, eight in all. Return signs in only while Play is enabled. Keypad Enter
// never signs in, and a letter is simply typed.
void TestSignIn::keys_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("playEnabled");
    QTest::addColumn<bool>("signsIn");

    for (const char *field : {"usernameInput", "passwordInput"}) {
        const QByteArray f(field);
        QTest::newRow(f + ", Return") << field << int(Qt::Key_Return) << true << true;
        QTest::newRow(f + ", Return while Play is disabled")
            << field << int(Qt::Key_Return) << false << false;
        QTest::newRow(f + ", keypad Enter") << field << int(Qt::Key_Enter) << true << false;
        QTest::newRow(f + ", a letter") << field << int(Qt::Key_A) << true << false;
    }
}

void TestSignIn::keys() {
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(bool, playEnabled);
    QFETCH(bool, signsIn);
    m_env->service().setFault("/api/login", Fault{Fault::Kind::Status, 500, 0, 0, {}});
    if (!playEnabled)
        playButton(m_window.get())->disable();
    // Looks the field up by its object name, which is the text in the field column.
    auto *edit = m_window->findChild<QLineEdit *>(field);
    edit->setText("x");
    QSignalSpy returnPressed(edit, &QLineEdit::returnPressed);

    QTest::keyClick(edit, Qt::Key(key));

    if (signsIn) {
        QVERIFY(!m_window->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isEnabled(), 20000);
        QCOMPARE(loginRequests(m_env->service()).size(), 1);
        // Consumed: the field never saw it.
        QCOMPARE(returnPressed.count(), 0);
    } else {
        // A sign-in would have disabled the window before the key press returned.
        QVERIFY(m_window->isEnabled());
        QVERIFY(loginRequests(m_env->service()).isEmpty());
        QVERIFY(!m_messages->debugLines().contains("Logging in..."));
        if (key == Qt::Key_A)
            QCOMPARE(edit->text(), QStringLiteral("xa"));
        else
            QCOMPARE(returnPressed.count(), 1);
    }
}

PEBBLECREST_TEST_MAIN(TestSignIn)
#include "tst_signin.moc"
