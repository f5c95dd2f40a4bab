#include "tests/support/mainwindowparts.h"
#include "tests/support/messagecapture.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testmain.h"

#include <QtTest>

// The sign-in must check the service's certificate: in this process the stand-in's authority is
// not trusted, so the exchange ends before the service sees the form.
class TestSignInUntrusted : public QObject {
    Q_OBJECT

private slots:
    void untrustedCertificateEndsTheSignIn() {
        TestEnvironment::Options options;
        options.trustAuthority = false;
        TestEnvironment env(options);
        QVERIFY2(env.isValid(), qPrintable(env.error()));
        testsupport::MessageCapture messages;
        MainWindow window;
        window.show();
        testsupport::usernameInput(&window)->setText("player");
        testsupport::passwordInput(&window)->setText("secret");

        window.login();
        QVERIFY(!window.isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(window.isEnabled(), 20000);

        QVERIFY(!testsupport::playButton(&window)->m_disabled);
        const QStringList errors = messages.debugLines().filter("error on login:");
        QCOMPARE(errors.size(), 1);
        for (const devservice::RecordedRequest &request : env.service().requests())
            QVERIFY(request.path != "/api/login");
    }
};

PEBBLECREST_TEST_MAIN(TestSignInUntrusted)
#include "tst_signinuntrusted.moc"
