/*
 * Runs a DevService inside a TestEnvironment made once for the whole test case, and drives it over
 * real HTTP with QNetworkAccessManager. It checks the release manifest and files, per-path faults,
 * news-image caching, endless and delayed bodies, sign-in rules, log upload and request recording.
 * cleanup clears faults and recorded requests after each test. Files put into the service stay for
 * later tests. The fetch helper turns one request into a Fetched value that the assertions read.
 */
#include "tests/support/testenvironment.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QUrlQuery>
#include <QtTest>

using devservice::Fault;
using testsupport::pattern;
using testsupport::writeFile;

Q_DECLARE_METATYPE(Fault::Kind)

namespace {

// A Fetched is the outcome of one request as fetch collects it. If the reply does not finish in
// time, the defaults remain: NoError, status 0 and only the body read so far.
struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    // Counts readyRead signals, so the Trickle row can show that the body came in several pieces.
    int readyReads = 0;
    // The raw header. It is a null QByteArray when the reply carries no Content-Length, which is
    // what the NoContentLength row checks.
    QByteArray contentLength;
    QUrl redirect;
};

} // namespace

class TestDevService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    }

    // Without this, a fault set by one test would still apply to its path in the next one, and
    // recordKeepsHeadersInOrderAndTheRawBody would see requests made by earlier tests.
    void cleanup() {
        service().clearFaults();
        service().clearRequests();
    }

    // The files include one of 70000 bytes, one of zero bytes, and a 32-bit variant that is named
    // after its file with an "_x86" suffix.
    void manifestDescribesTheFolder() {
        const QString folder = QDir(m_env->installDir()).filePath("release");
        QVERIFY(writeFile(folder + "/pebblecrest.exe", pattern(70000)));
        QVERIFY(writeFile(folder + "/data/pack.tar.gz", "pack"));
        QVERIFY(writeFile(folder + "/data/empty.dat", QByteArray()));
        QVERIFY(writeFile(folder + "/bin/client.dll", "client for 64-bit"));
        QVERIFY(writeFile(folder + "/bin/client_x86.dll", "client for 32-bit systems"));
        QVERIFY(writeFile(folder + "/bin/linux.so", "linux"));

        // client.dll is declared to have an x86 variant, linux.so is limited to the "linux"
        // distribution, and "old/folder" is listed as removed.
        devservice::ReleaseExtras extras;
        extras.x86 = QStringList{"bin/client.dll"};
        extras.distributions.insert("bin/linux.so", {"linux"});
        extras.removedFiles = QStringList{"old/folder"};
        QString error;
        QVERIFY2(service().setReleaseFolder(folder, "2.0.1", extras, &error), qPrintable(error));

        const Fetched manifest = fetch("/release/manifest.json");
        QCOMPARE(manifest.error, QNetworkReply::NoError);
        const QJsonObject top = QJsonDocument::fromJson(manifest.body).object();
        QCOMPARE(top.value("launcherVersions").toObject().value("win32").toString(),
                 QString("2.0.1"));
        QCOMPARE(top.value("removedFiles").toArray(), QJsonArray{"old/folder"});
        const QJsonObject files = top.value("files").toObject();
        // client_x86.dll is not among the keys: it appears only inside client.dll's entry, under
        // "x86".
        QCOMPARE(files.keys(), (QStringList{"bin/client.dll", "bin/linux.so", "data/empty.dat",
                                            "data/pack.tar.gz", "pebblecrest.exe"}));
        QCOMPARE(files.value("bin/linux.so").toObject().value("distributions").toArray(),
                 QJsonArray{"linux"});
        // The distributions key appears only on files named in extras.distributions.
        QVERIFY(!files.value("pebblecrest.exe").toObject().contains("distributions"));

        // Every digest and size as an independent tool sees the file, and as it is served.
        const auto check = [&](const QJsonObject &entry, const QString &diskName,
                               const QString &remoteName) {
            // With -r, openssl prints the hex digest, a space, then the file name; the first field
            // is the digest.
            QProcess openssl;
            openssl.start("openssl", {"dgst", "-sha384", "-r", folder + "/" + diskName});
            QVERIFY(openssl.waitForFinished());
            const QByteArray digest = openssl.readAllStandardOutput().split(' ').first();
            QCOMPARE(entry.value("sha384").toString().toLatin1(), digest);
            // The fallback of -1 makes a missing size fail, even for empty.dat, whose real size is
            // 0.
            QCOMPARE(entry.value("size").toInt(-1), int(QFileInfo(folder + "/" + diskName).size()));
            const Fetched served = fetch("/release/" + remoteName);
            QCOMPARE(served.error, QNetworkReply::NoError);
            QCOMPARE(QCryptographicHash::hash(served.body, QCryptographicHash::Sha384).toHex(),
                     digest);
        };
        for (const QString &name : files.keys())
            check(files.value(name).toObject(), name, name);
        // The variant is read from disk and fetched under its own name, although the manifest
        // lists it only inside client.dll's entry.
        check(files.value("bin/client.dll").toObject().value("x86").toObject(),
              "bin/client_x86.dll", "bin/client_x86.dll");
        QVERIFY(!files.contains("bin/client_x86.dll"));
    }

    // "tool" is declared to have an x86 variant, but no tool_x86 lies beside it, so the error must
    // name the missing file. The second call uses a folder that does not exist, through the
    // overload without extras.
    void releaseFolderErrors() {
        const QString folder = QDir(m_env->installDir()).filePath("broken");
        QVERIFY(writeFile(folder + "/tool", "no variant beside it"));
        devservice::ReleaseExtras extras;
        extras.x86 = QStringList{"tool"};
        QString error;
        QVERIFY(!service().setReleaseFolder(folder, "2.0.1", extras, &error));
        QVERIFY2(error.contains("tool_x86"), qPrintable(error));
        QVERIFY(!service().setReleaseFolder(folder + "/missing", "2.0.1", &error));
    }

    // bytes and delayMs matter only for the kinds that use them; the other rows pass zero.
    void faults_data() {
        QTest::addColumn<Fault::Kind>("kind");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("delayMs");

        QTest::newRow("status") << Fault::Kind::Status << qint64(0) << 0;
        QTest::newRow("reset after bytes") << Fault::Kind::ResetAfterBytes << qint64(40000) << 0;
        QTest::newRow("reset before the body") << Fault::Kind::ResetAfterBytes << qint64(0) << 0;
        QTest::newRow("no content length") << Fault::Kind::NoContentLength << qint64(0) << 0;
        QTest::newRow("trickle") << Fault::Kind::Trickle << qint64(20000) << 30;
        QTest::newRow("wrong bytes") << Fault::Kind::WrongBytes << qint64(0) << 0;
        QTest::newRow("redirect") << Fault::Kind::Redirect << qint64(0) << 0;
    }

    void faults() {
        QFETCH(Fault::Kind, kind);
        QFETCH(qint64, bytes);
        QFETCH(int, delayMs);
        // status 503 matters only to the Status row, and location only to the Redirect row. Each
        // row sets the same fault fields and differs only in kind, bytes and delay.
        const QByteArray content = pattern(200000);
        service().putFile("big.bin", content);
        Fault fault;
        fault.kind = kind;
        fault.status = 503;
        fault.bytes = bytes;
        fault.delayMs = delayMs;
        fault.location = "https://127.0.0.1:1/elsewhere";
        service().setFault("/release/big.bin", fault);

        // The query string is added to the request, yet each row expects its fault to act, so a
        // fault is matched on the path alone.
        const Fetched got = fetch("/release/big.bin?ignored=1");
        switch (kind) {
        case Fault::Kind::Status:
            QCOMPARE(got.error, QNetworkReply::ServiceUnavailableError);
            QCOMPARE(got.status, 503);
            break;
        // Content-Length still announces all 200000 bytes, but the connection drops after the
        // row's byte count. The body must equal exactly that prefix: 40000 bytes, or none for the
        // second row.
        case Fault::Kind::ResetAfterBytes:
            QVERIFY(got.error != QNetworkReply::NoError);
            QCOMPARE(got.contentLength, QByteArray::number(content.size()));
            QCOMPARE(got.body, content.left(int(bytes)));
            break;
        case Fault::Kind::NoContentLength:
            QCOMPARE(got.error, QNetworkReply::NoError);
            QVERIFY(got.contentLength.isNull());
            QCOMPARE(got.body, content);
            break;
        case Fault::Kind::Trickle:
            QCOMPARE(got.error, QNetworkReply::NoError);
            QCOMPARE(got.contentLength, QByteArray::number(content.size()));
            QCOMPARE(got.body, content);
            // At least three readyRead signals show that the body was sent in parts.
            QVERIFY2(got.readyReads >= 3, qPrintable(QString::number(got.readyReads)));
            break;
        case Fault::Kind::WrongBytes:
            QCOMPARE(got.error, QNetworkReply::NoError);
            QCOMPARE(got.body.size(), content.size());
            // Same length, and every byte must differ from the stored content.
            for (int i = 0; i < content.size(); ++i)
                QVERIFY(got.body.at(i) != content.at(i));
            break;
        case Fault::Kind::Redirect:
            // The target is port 1 on the local host; only the status and the target URL are
            // checked.
            QCOMPARE(got.status, 302);
            QCOMPARE(got.redirect, QUrl("https://127.0.0.1:1/elsewhere"));
            break;
        default:
            QFAIL("no such row");
        }

        // The fault belongs to its path only.
        const Fetched other = fetch("/release/manifest.json");
        QCOMPARE(other.error, QNetworkReply::NoError);
    }

    // A news image must carry a one-day cache lifetime (86400 s) and a Last-Modified time within
    // ten minutes of now.
    void newsImagesMayBeCached() {
        service().putNewsImage("/news-images/a.png", "picture bytes");
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(request("/news-images/a.png")));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->readAll(), QByteArray("picture bytes"));
        QCOMPARE(reply->rawHeader("Cache-Control"), QByteArray("public, max-age=86400"));
        const QDateTime modified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
        QVERIFY(modified.isValid());
        QVERIFY(qAbs(modified.secsTo(QDateTime::currentDateTimeUtc())) < 600);

        // Only the pictures: the news list is asked for afresh every time.
        std::unique_ptr<QNetworkReply> list(manager.get(request("/api/news")));
        QTRY_VERIFY(list->isFinished());
        QVERIFY(!list->hasRawHeader("Cache-Control"));
    }

    // The Endless fault serves the 1000-byte image over and over with no Content-Length. The reply
    // must still be open after more than 4 MiB, and the first 3000 bytes must be the image three
    // times.
    void endlessBodyGoesOnPastItsLength() {
        service().putNewsImage("/news-images/endless.png", pattern(1000));
        Fault fault;
        fault.kind = Fault::Kind::Endless;
        service().setFault("/news-images/endless.png", fault);

        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(request("/news-images/endless.png")));
        QByteArray received;
        connect(reply.get(), &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
        QTRY_VERIFY_WITH_TIMEOUT(received.size() > 4 * 1024 * 1024, 20000);
        QVERIFY(!reply->isFinished());
        QVERIFY(!reply->hasRawHeader("Content-Length"));
        QCOMPARE(received.left(3000), pattern(1000).repeated(3));
        // Aborting stops the endless transfer before the unique_ptr deletes the reply.
        reply->abort();
    }

    // Both requests run at once on one manager. The fast one must finish while the slow one, held
    // back 1500 ms, is still open, and the slow one must then arrive intact.
    void delayHoldsBackOnlyItsPath() {
        service().putFile("slow.bin", "slow");
        service().putFile("fast.bin", "fast");
        Fault fault;
        fault.kind = Fault::Kind::Delay;
        fault.delayMs = 1500;
        service().setFault("/release/slow.bin", fault);

        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> slow(manager.get(request("/release/slow.bin")));
        std::unique_ptr<QNetworkReply> fast(manager.get(request("/release/fast.bin")));
        QTRY_VERIFY(fast->isFinished());
        QVERIFY(!slow->isFinished());
        QTRY_VERIFY(slow->isFinished());
        QCOMPARE(slow->error(), QNetworkReply::NoError);
        QCOMPARE(slow->readAll(), QByteArray("slow"));
    }

    void signIn_data() {
        QTest::addColumn<QStringList>("attempts"); // "user|password|keepwatchCode|twostepCode"
        QTest::addColumn<QList<int>>("errors");    // 0: signed in

        QTest::newRow("wrong password") << QStringList{"plain|nope||"} << QList<int>{1};
        QTest::newRow("unknown user") << QStringList{"nobody|x||"} << QList<int>{1};
        // The password holds "+", a space, "&" and "=". It must survive form encoding, and the
        // same text with a space in place of "+" must be refused.
        QTest::newRow("plus and blank kept")
            << QStringList{"plain|a+b c&d=||", "plain|a b c&d=||"} << QList<int>{0, 1};
        // Error 8 asks for a keepwatch code, and 9 rejects the wrong code "000". Once 4242 has
        // been accepted, the next sign-in needs no code.
        QTest::newRow("keepwatch once")
            << QStringList{"watched|pw||", "watched|pw|000||", "watched|pw|4242|", "watched|pw||"}
            << QList<int>{8, 9, 0, 0};
        // A two-step code is asked for again after a success. Error 11 means no code was given,
        // and 12 means a wrong one.
        QTest::newRow("two-step every time")
            << QStringList{"twostep|demo||", "twostep|demo||654321", "twostep|demo||123456",
                           "twostep|demo||"}
            << QList<int>{11, 12, 0, 11};
        QTest::newRow("banned") << QStringList{"banned|pw||"} << QList<int>{10};
        // A wrong password gives error 1 even for the banned account.
        QTest::newRow("banned, wrong password") << QStringList{"banned|x||"} << QList<int>{1};
    }

    void signIn() {
        QFETCH(QStringList, attempts);
        QFETCH(QList<int>, errors);
        // One account for each rule: a password with form-sensitive characters, a keepwatch code
        // 4242, a two-step code 123456, and an account answered with error 10 and a message.
        service().setAccounts({
            {"plain", "a+b c&d=", "tok-plain", "game:1", "", "", 0, ""},
            {"watched", "pw", "tok-watched", "game:2", "4242", "", 0, ""},
            {"twostep", "demo", "tok-two", "game:3", "", "123456", 0, ""},
            {"banned", "pw", "", "", "", "", 10, "Your account is suspended."},
        });
        for (int i = 0; i < attempts.size(); ++i) {
            const QStringList parts = attempts.at(i).split('|');
            // Built as the launcher builds its form.
            QUrlQuery form;
            form.addQueryItem("distribution", "open");
            form.addQueryItem("username", parts.at(0));
            form.addQueryItem("password", parts.at(1));
            if (!parts.at(3).isEmpty())
                form.addQueryItem("twostepCode", parts.at(3));
            if (!parts.at(2).isEmpty())
                form.addQueryItem("keepwatchCode", parts.at(2));
            const Fetched got = fetch("/api/login", form.query(QUrl::FullyEncoded).toUtf8(), true);
            QCOMPARE(got.error, QNetworkReply::NoError);
            const QJsonObject reply = QJsonDocument::fromJson(got.body).object();
            if (errors.at(i) == 0) {
                QVERIFY2(!reply.contains("error"), got.body.constData());
                QVERIFY(reply.value("token").toString().startsWith("tok-"));
                QVERIFY(reply.value("gameserver").toString().startsWith("game:"));
            } else {
                QCOMPARE(reply.value("error").toInt(), errors.at(i));
                QVERIFY(!reply.contains("token"));
            }
        }
        // A separate request checks that the banned account's message is returned alongside its
        // error.
        const QJsonObject banned =
            QJsonDocument::fromJson(fetch("/api/login", "username=banned&password=pw", true).body)
                .object();
        QCOMPARE(banned.value("message").toString(), QString("Your account is suspended."));
    }

    // The log holds a newline, "&", "=", "+" and "%", so it must be percent-decoded to compare
    // equal. The body begins with "&", and the key is sent last.
    void logUpload() {
        const QByteArray log = "Session: abc-1\nTraceback (most recent call last):\n  & = + %\n";
        const QByteArray body = "&logs=" + log.toPercentEncoding() +
                                "&logs=" + QByteArray("second").toPercentEncoding() + "&key=";

        // A wrong key gets 403 and must store no logs at all.
        const Fetched wrong = fetch("/api/uploadLogs", body + "not-the-key", true);
        QCOMPARE(wrong.status, 403);
        QVERIFY(service().uploadedLogs().isEmpty());

        const Fetched right =
            fetch("/api/uploadLogs", body + TestEnvironment::uploadKey().toPercentEncoding(), true);
        QCOMPARE(right.error, QNetworkReply::NoError);
        // Both logs fields are stored, decoded and in the order sent.
        QCOMPARE(service().uploadedLogs(), (QList<QByteArray>{log, "second"}));
    }

    // The record keeps headers in the order sent, Zeta before Alpha, and the body exactly as sent
    // ("%2B" and "+" stay as they are). The path includes its query.
    void recordKeepsHeadersInOrderAndTheRawBody() {
        QNetworkAccessManager manager;
        QNetworkRequest req = request("/api/login?x=1");
        req.setRawHeader("Zeta", "last letter, sent first");
        req.setRawHeader("Alpha", "sent second");
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        std::unique_ptr<QNetworkReply> reply(manager.post(req, QByteArray("password=a%2Bb+c")));
        QTRY_VERIFY(reply->isFinished());

        const QList<devservice::RecordedRequest> requests = service().requests();
        QCOMPARE(requests.size(), 1);
        const devservice::RecordedRequest &r = requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/api/login?x=1"));
        QCOMPARE(r.body, QByteArray("password=a%2Bb+c"));
        // The header lookup ignores case: "zeta" finds "Zeta".
        QCOMPARE(r.header("zeta"), QByteArray("last letter, sent first"));
        int zeta = -1;
        int alpha = -1;
        for (int i = 0; i < r.headers.size(); ++i) {
            if (r.headers.at(i).first == "Zeta")
                zeta = i;
            if (r.headers.at(i).first == "Alpha")
                alpha = i;
        }
        // Alpha must come directly after Zeta, as it was set.
        QVERIFY(zeta >= 0 && alpha == zeta + 1);
    }

private:
    devservice::DevService &service() { return m_env->service(); }

    QNetworkRequest request(const QString &path) const {
        return QNetworkRequest(QUrl(m_env->service().baseUrl() + path));
    }

    // Each call uses its own manager. The body is gathered on every readyRead, then once more
    // after the reply finishes, to pick up the rest. A POST is always sent as an urlencoded form.
    Fetched fetch(const QString &path, const QByteArray &body = QByteArray(), bool post = false) {
        QNetworkAccessManager manager;
        QNetworkRequest req = request(path);
        if (post)
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        std::unique_ptr<QNetworkReply> reply(post ? manager.post(req, body) : manager.get(req));
        Fetched got;
        connect(reply.get(), &QNetworkReply::readyRead, [&] {
            ++got.readyReads;
            got.body += reply->readAll();
        });
        // Gives up after 30 s and returns what arrived so far, with the default error and status.
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 30000))
            return got;
        got.body += reply->readAll();
        got.error = reply->error();
        // The status is 0 when the reply carries no HTTP status.
        got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        got.contentLength = reply->rawHeader("Content-Length");
        got.redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        return got;
    }

    std::unique_ptr<TestEnvironment> m_env;
};

PEBBLECREST_TEST_MAIN(TestDevService)
#include "tst_devservice.moc"
