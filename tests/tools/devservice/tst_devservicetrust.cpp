#include "app/config/launcherconfig.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

// The process trusts the service's authority: requests take the real TLS path and succeed.
class TestDevServiceTrust : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    }

    void configurationPointsAtTheService() {
        const LauncherConfig &config = LauncherConfig::instance();
        QCOMPARE(config.webServiceBaseUrl.toString(), m_env->service().baseUrl());
        QCOMPARE(config.releaseBaseUrls, QStringList{m_env->service().releaseBaseUrl()});
        QCOMPARE(config.logUploadKey, TestEnvironment::uploadKey());
        QCOMPARE(config.credentialPasswordPrefix, TestEnvironment::credentialPasswordPrefix());
        QCOMPARE(config.credentialSalt, TestEnvironment::credentialSalt());
        QCOMPARE(QDir::currentPath(), m_env->installDir());
    }

    void httpsRequestSucceeds() {
        m_env->service().setNews(QJsonArray{QJsonObject{{"title", "Hello"}}});
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(m_env->service().baseUrl() + "/api/news"))));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray(R"([{"title":"Hello"}])"));
    }

    // Last: the launcher's addresses stay on the first environment's service, so one made after
    // it is gone must say it is not valid rather than leave every request to a dead port.
    void laterEnvironmentIsNotValid() {
        const QString firstService = m_env->service().baseUrl();
        m_env.reset();

        TestEnvironment later;

        QVERIFY(!later.isValid());
        QVERIFY2(later.error().contains("second TestEnvironment"), qPrintable(later.error()));
        QCOMPARE(LauncherConfig::instance().webServiceBaseUrl.toString(), firstService);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

PEBBLECREST_TEST_MAIN(TestDevServiceTrust)
#include "tst_devservicetrust.moc"
