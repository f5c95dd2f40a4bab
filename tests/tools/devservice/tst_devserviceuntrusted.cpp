/*
 * Checks that the TLS check is real by building a test environment whose process does not trust
 * the service's authority. A GET to the news endpoint must then end in a failed handshake, with
 * the missing issuer as the first reported certificate error.
 */
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

// Without trust in the service's authority the same request must fail on the certificate, so
// that a test passing through TLS really checked it.
class TestDevServiceUntrusted : public QObject {
    Q_OBJECT

private slots:
    void httpsRequestFailsOnTheCertificate() {
        TestEnvironment::Options options;
        options.trustAuthority = false;
        TestEnvironment env(options);
        QVERIFY2(env.isValid(), qPrintable(env.error()));

        QNetworkAccessManager manager;
        QList<QSslError> sslErrors;
        // Every batch of certificate errors the manager reports is appended, so the check below
        // sees all of them, not just the last batch.
        connect(
            &manager, &QNetworkAccessManager::sslErrors,
            [&sslErrors](QNetworkReply *, const QList<QSslError> &errors) { sslErrors += errors; });
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(env.service().baseUrl() + "/api/news"))));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        QVERIFY(!sslErrors.isEmpty());
        QCOMPARE(sslErrors.first().error(), QSslError::UnableToGetLocalIssuerCertificate);
        // An empty request log shows the handshake stopped the exchange before any HTTP request
        // reached the service.
        QVERIFY(env.service().requests().isEmpty());
    }
};

PEBBLECREST_TEST_MAIN(TestDevServiceUntrusted)
#include "tst_devserviceuntrusted.moc"
