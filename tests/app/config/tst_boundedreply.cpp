#include "app/config/boundedreply.h"
#include "app/config/transferrequest.h"
#include "tests/support/messagecapture.h"
#include "tests/support/rawhttpresponder.h"
#include "tests/support/residentpeak.h"
#include "tests/support/silencelimit.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QtTest>

#include <memory>

using devservice::Fault;

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Fault::Kind)

namespace {

// Larger than Qt's read buffer under the reader, so that a body arrives in several reads.
constexpr qint64 kBound = 200 * 1000;

// Printable bytes that differ from one offset to the next, so that a piece read twice or left
// out shows.
QByteArray bodyOfSize(qint64 size) {
    QByteArray body(int(size), Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char('!' + (i * 7 + i / 93) % 90);
    return body;
}

// What Qt's network thread may hold for a reply whose thread is busy: its read buffer and the
// sockets' own. Read on without a limit, a full-speed sender on the loopback fills hundreds of
// megabytes in the time held.
constexpr qint64 kReadAheadCeilingKib = 64 * 1024;

} // namespace

class TestBoundedReply : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bound_data();
    void bound();
    void failure_data();
    void failure();
    void compressedBodyComesAsSent_data();
    void compressedBodyComesAsSent();
    void readAheadAtFullSpeed_data();
    void readAheadAtFullSpeed();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestBoundedReply::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
}

void TestBoundedReply::bound_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("overBound");

    const Fault plain;
    const Fault chunked{Fault::Kind::NoContentLength, 0, 0, 0, {}};
    QTest::newRow("empty") << qint64(0) << plain << false;
    QTest::newRow("one byte under the bound") << kBound - 1 << plain << false;
    QTest::newRow("at the bound") << kBound << plain << false;
    QTest::newRow("one byte over the bound") << kBound + 1 << plain << true;
    QTest::newRow("at the bound, no length announced") << kBound << chunked << false;
    QTest::newRow("one byte over, no length announced") << kBound + 1 << chunked << true;
    QTest::newRow("far over the bound") << 50 * kBound << plain << true;
    QTest::newRow("endless") << qint64(1000) << Fault{Fault::Kind::Endless, 0, 0, 0, {}} << true;
}

void TestBoundedReply::bound() {
    QFETCH(qint64, size);
    QFETCH(Fault, fault);
    QFETCH(bool, overBound);
    const QString path = QStringLiteral("/news-images/body.bin");
    const QByteArray sent = bodyOfSize(size);
    m_env->service().putNewsImage(path, sent);
    m_env->service().setFault(path, fault);

    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(m_env->service().baseUrl() + path))));
    auto *reader = new BoundedReply(reply.get(), kBound);
    QCOMPARE(BoundedReply::of(reply.get()), reader);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);

    if (overBound) {
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QVERIFY(reader->isOverBound());
        QCOMPARE(reader->takeBody(), QByteArray());
    } else {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(!reader->isOverBound());
        QCOMPARE(reader->takeBody(), sent);
    }
}

void TestBoundedReply::failure_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<int>("silenceMs");   // 0: the launcher's own silence limit
    QTest::addColumn<bool>("lateReader"); // made once the reply has finished
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QString>("errorString");

    const Fault plain;
    const QString larger = QStringLiteral("The reply is larger than %1 bytes").arg(kBound);
    QTest::newRow("complete") << qint64(1000) << plain << 0 << 0 << false << QNetworkReply::NoError
                              << QString();
    QTest::newRow("complete within the deadline")
        << qint64(1000) << plain << 60000 << 0 << false << QNetworkReply::NoError << QString();
    QTest::newRow("over the bound on the way") << 50 * kBound << plain << 0 << 0 << false
                                               << QNetworkReply::OperationCanceledError << larger;
    // As when the last bytes come with the end of the reply: Qt takes the reply for complete,
    // and only the reader knows better.
    QTest::newRow("over the bound, found at the end")
        << kBound + 1 << plain << 0 << 0 << true << QNetworkReply::OperationCanceledError << larger;
    // A byte now and then keeps the silence limit from running out: only the deadline ends it.
    QTest::newRow("past the deadline")
        << qint64(1000) << Fault{Fault::Kind::Trickle, 0, 1, 400, {}} << 1500 << 0 << false
        << QNetworkReply::OperationCanceledError
        << QStringLiteral("The reply was not complete within 1.5 seconds");
    QTest::newRow("silent") << qint64(1000) << Fault{Fault::Kind::Delay, 0, 0, 5000, {}} << 0
                            << 1000 << false << QNetworkReply::OperationCanceledError
                            << QStringLiteral("Operation canceled");
    QTest::newRow("server error") << qint64(1000) << Fault{Fault::Kind::Status, 500, 0, 0, {}} << 0
                                  << 0 << false << QNetworkReply::InternalServerError
                                  << QStringLiteral("Internal Server Error");
}

void TestBoundedReply::failure() {
    QFETCH(qint64, size);
    QFETCH(Fault, fault);
    QFETCH(int, deadlineMs);
    QFETCH(int, silenceMs);
    QFETCH(bool, lateReader);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, errorString);
    const testsupport::SilenceLimit limit(silenceMs);
    const QString path = QStringLiteral("/news-images/body.bin");
    const QByteArray sent = bodyOfSize(size);
    m_env->service().putNewsImage(path, sent);
    m_env->service().setFault(path, fault);
    testsupport::MessageCapture messages;

    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(m_env->service().baseUrl() + path));
    prepareTransfer(request);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    BoundedReply *reader = nullptr;
    if (!lateReader)
        reader = new BoundedReply(reply.get(), kBound, deadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
    if (lateReader) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        reader = new BoundedReply(reply.get(), kBound, deadlineMs);
    }

    QCOMPARE(reader->failed(), error != QNetworkReply::NoError);
    QCOMPARE(reader->error(), error);
    if (error != QNetworkReply::NoError)
        QVERIFY2(reader->errorString().contains(errorString), qPrintable(reader->errorString()));
    QCOMPARE(reader->takeBody(), error == QNetworkReply::NoError ? sent : QByteArray());
    // A reply that was aborted is closed: reading it is no business of the reader's.
    for (const QString &line : messages.lines())
        QVERIFY2(!line.contains(QLatin1String("device not open")), qPrintable(line));
}

// Qt asks for gzip and deflate on its own and inflates what comes so, before the reader can
// count a byte; asked for the body as it is stored, it hands over what was sent.
void TestBoundedReply::compressedBodyComesAsSent_data() {
    QTest::addColumn<Fault::Kind>("compression");
    QTest::addColumn<qint64>("zeros"); // the body: that many zero bytes, or 0 for a short text

    QTest::newRow("a text, gzip") << Fault::Kind::Gzip << qint64(0);
    QTest::newRow("a text, deflate") << Fault::Kind::Deflate << qint64(0);
    QTest::newRow("64 MiB of zeros, gzip") << Fault::Kind::Gzip << qint64(64 << 20);
    QTest::newRow("64 MiB of zeros, deflate") << Fault::Kind::Deflate << qint64(64 << 20);
}

void TestBoundedReply::compressedBodyComesAsSent() {
    QFETCH(Fault::Kind, compression);
    QFETCH(qint64, zeros);
    const QString path = QStringLiteral("/news-images/body.bin");
    m_env->service().putNewsImage(path, bodyOfSize(1000));
    m_env->service().setFault(path, Fault{compression, 0, zeros, 0, {}});
    m_env->service().clearRequests();

    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(m_env->service().baseUrl() + path));
    prepareTransfer(request);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    auto *reader = new BoundedReply(reply.get(), kBound);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);

    QVERIFY(!reader->failed());
    const QByteArray body = reader->takeBody();
    // The compressed form, about a thousandth of the zeros.
    QVERIFY(!body.isEmpty());
    QVERIFY2(body.size() < qMax<qint64>(zeros / 500, 1000),
             qPrintable(QString::number(body.size())));
    QVERIFY(body.startsWith(compression == Fault::Kind::Gzip ? QByteArray("\x1f\x8b")
                                                             : QByteArray("\x78")));
    QCOMPARE(m_env->service().requests().value(0).header("Accept-Encoding"),
             QByteArray("identity"));
}

// The sign-in and the log upload are POSTs: Qt starts their transfer from a queued call, and a
// read buffer set before that reaches nothing on its network thread.
void TestBoundedReply::readAheadAtFullSpeed_data() {
    QTest::addColumn<bool>("post");

    QTest::newRow("GET") << false;
    QTest::newRow("POST") << true;
}

void TestBoundedReply::readAheadAtFullSpeed() {
    QFETCH(bool, post);
    testsupport::RawHttpResponder responder;
    QString error;
    QVERIFY2(responder.start(&error), qPrintable(error));
    responder.setAnswer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                        "10000\r\n" + bodyOfSize(0x10000) + "\r\n");

    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(responder.baseUrl() + QStringLiteral("/endless")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    prepareTransfer(request);
    std::unique_ptr<QNetworkReply> reply(post ? manager.post(request, QByteArray("a=b"))
                                              : manager.get(request));
    auto *reader = new BoundedReply(reply.get(), kBound);
    QTRY_COMPARE(responder.requestCount(), 1);

    // The thread that owns the reply is held, as a busy GUI thread would be, while the server
    // sends as fast as it can: what Qt's network thread reads meanwhile waits in memory.
    QVERIFY2(testsupport::resetResidentPeak(),
             "this test reads the peak resident memory that Linux keeps");
    const qint64 before = testsupport::residentPeakKib();
    QThread::msleep(1500);
    const qint64 growth = testsupport::residentPeakKib() - before;
    QVERIFY2(growth < kReadAheadCeilingKib,
             qPrintable(QStringLiteral("%1 MiB more resident, %2 MiB sent")
                            .arg(growth / 1024)
                            .arg(responder.bytesSent() >> 20)));

    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
    QVERIFY(reader->isOverBound());
}

PEBBLECREST_TEST_GUILESS_MAIN(TestBoundedReply)
#include "tst_boundedreply.moc"
