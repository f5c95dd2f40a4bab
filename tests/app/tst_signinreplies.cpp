#include "devservice.h"
#include "launcherconfig.h"
#include "signintesthelpers.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace signintest;

namespace {

// Answers every POST /api/login with the body it was given, byte for byte: the replies that the
// stand-in service never gives (codes as strings, arrays, broken JSON). Plain HTTP on loopback,
// which the launcher's configuration allows; the TLS path is tested against the stand-in.
class CannedLoginService : public QTcpServer {
public:
    QByteArray body;
    int answered = 0;

protected:
    void incomingConnection(qintptr handle) override {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            const int headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            qint64 length = 0;
            for (const QByteArray &line : buffer.left(headerEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (buffer.size() < headerEnd + 4 + length)
                return;
            m_buffers.remove(socket);
            ++answered;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

class TestSignInReplies : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void reply_data();
    void reply();

private:
    QTemporaryDir m_installDir;
    QTemporaryDir m_emptyRelease;
    QString m_previousDir;
    std::unique_ptr<devservice::DevService> m_release;
    CannedLoginService m_login;
};

void TestSignInReplies::initTestCase() {
    QVERIFY(m_installDir.isValid());
    m_release = std::make_unique<devservice::DevService>([] {
        devservice::DevService::Options options;
        options.tls = false;
        return options;
    }());
    QString error;
    QVERIFY2(m_release->start(&error), qPrintable(error));
    QVERIFY2(m_release->setReleaseFolder(m_emptyRelease.path(), "2.0.1", &error),
             qPrintable(error));
    QVERIFY(m_login.listen(QHostAddress::LocalHost));

    LauncherConfig config;
    config.webServiceBaseUrl =
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_login.serverPort()));
    config.releaseBaseUrls = QStringList{m_release->releaseBaseUrl()};
    config.driverHelpUrl = QUrl(m_release->baseUrl() + "/issues/ch001192.htm");
    config.logUploadKey = QByteArray(64, 'k');
    config.credentialPasswordPrefix = QByteArray(128, 'p');
    config.credentialSalt = QByteArray(32, 's');
    LauncherConfig::install(config);

    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_installDir.path()));
    QVERIFY(QFile::copy(QStringLiteral(PEBBLECREST_STANDIN_GAME), "pebblecrest.exe"));
    // The stand-in game inherits these: it closes itself, and it must see the token in place of
    // a variable of the same name that the launcher's own environment holds.
    qputenv("PEBBLECREST_STANDIN_EXIT_AFTER_MS", "0");
    qputenv("GX_USERNAME", "stale-from-the-launcher-environment");
}

void TestSignInReplies::cleanupTestCase() {
    QDir::setCurrent(m_previousDir);
    m_release->stop();
}

void TestSignInReplies::cleanup() {
    qDeleteAll(findChildren<QTimer *>());
}

void TestSignInReplies::reply_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome"); // "box", "game" or "nothing"
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QJsonObject>("gameEnvironment");

    const auto game = [](const char *token, const char *gameserver) {
        return QJsonObject{
            {"PEBBLECREST_LAUNCHER", "1"}, {"GX_USERNAME", token}, {"GX_GAMESERVER", gameserver}};
    };

    QTest::newRow("token and game server")
        << QByteArray(R"({"token":"tok-1","gameserver":"10.0.0.5:7777","message":"ignored"})")
        << "game" << QString() << game("tok-1", "10.0.0.5:7777");
    QTest::newRow("empty object") << QByteArray("{}") << "game" << QString() << game("", "");
    QTest::newRow("array") << QByteArray("[]") << "game" << QString() << game("", "");
    QTest::newRow("members that are not strings")
        << QByteArray(R"({"token":42,"gameserver":["a"]})") << "game" << QString() << game("", "");
    QTest::newRow("10 without message")
        << QByteArray(R"({"error":10})") << "box" << QString() << QJsonObject();
    QTest::newRow("0") << QByteArray(R"({"error":0,"message":"zero"})") << "box"
                       << "zero" << QJsonObject();
    QTest::newRow("\"8\" as a string")
        << QByteArray(R"({"error":"8","message":"a string"})") << "box"
        << "a string" << QJsonObject();
    QTest::newRow("null") << QByteArray(R"({"error":null,"message":"null"})") << "box"
                          << "null" << QJsonObject();
    QTest::newRow("8.5") << QByteArray(R"({"error":8.5,"message":"fraction"})") << "box"
                         << "fraction" << QJsonObject();
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << "nothing" << QString()
                              << QJsonObject();
    QTest::newRow("empty body") << QByteArray() << "nothing" << QString() << QJsonObject();
}

void TestSignInReplies::reply() {
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(QString, boxText);
    QFETCH(QJsonObject, gameEnvironment);
    QFile::remove("standin-game-env.json");
    m_login.body = body;
    m_login.answered = 0;

    MainWindow window;
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(!playButton(&window)->m_disabled, 20000);
    QStringList boxes;
    int prompts = 0;
    whenOpened<QMessageBox>(this, [&boxes](QMessageBox *box) {
        boxes << box->windowTitle() + ": " + box->text();
        box->button(QMessageBox::Ok)->click();
    });
    whenOpened<QInputDialog>(
        this, [](QInputDialog *dialog) { dialog->reject(); }, &prompts);

    window.login();
    QTRY_VERIFY_WITH_TIMEOUT(window.isEnabled(), 20000);

    QCOMPARE(m_login.answered, 1);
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
        QTRY_VERIFY_WITH_TIMEOUT(!playButton(&window)->m_disabled, 20000);
    } else {
        QVERIFY(!recorded.exists());
        QVERIFY(!playButton(&window)->m_disabled);
    }
}

QTEST_MAIN(TestSignInReplies)
#include "tst_signinreplies.moc"
