#include "app/config/boundedreply.h"
#include "tests/support/testenvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtTest>

#include <memory>

using devservice::Fault;

Q_DECLARE_METATYPE(Fault)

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

} // namespace

class TestBoundedReply : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bound_data();
    void bound();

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

QTEST_GUILESS_MAIN(TestBoundedReply)
#include "tst_boundedreply.moc"
