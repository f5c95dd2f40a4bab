#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

// The close seen from outside, on the teardown probe: with a transfer that Qt's network thread
// reads on for good, the teardown would wait five seconds for that thread in Qt's destructor of
// the network manager; the deadline ends the program first. Without such a transfer the teardown
// ends on its own, long before the deadline.
class TestExitDeadline : public QObject {
    Q_OBJECT

private slots:
    void closeDuringHeldTransfer_data();
    void closeDuringHeldTransfer();
};

void TestExitDeadline::closeDuringHeldTransfer_data() {
    QTest::addColumn<QString>("held"); // the path whose answer never ends its header
    QTest::addColumn<int>("status");   // 3: the deadline ended the program

    QTest::newRow("nothing held") << QString() << 0;
    QTest::newRow("news list") << "/api/news" << 3;
    QTest::newRow("news picture") << "/held.png" << 3;
    QTest::newRow("manifest") << "/release/manifest.json" << 3;
    QTest::newRow("file download") << "/release/held.dat" << 3;
    QTest::newRow("log upload") << "/api/uploadLogs" << 3;
    QTest::newRow("sign-in") << "/api/login" << 3;
}

void TestExitDeadline::closeDuringHeldTransfer() {
    QFETCH(QString, held);
    QFETCH(int, status);

    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer running;
    running.start();
    probe.start(QStringLiteral(PEBBLECREST_TEARDOWNPROBE),
                held.isEmpty() ? QStringList() : QStringList{held});
    // Only a hang fails here: the probe sets up, waits for its transfers, and ends.
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished(-1);
        QFAIL("the probe did not end");
    }
    const QString output = QString::fromLocal8Bit(probe.readAll());
    const QString teardown =
        output.split(QLatin1Char('\n')).filter(QStringLiteral("teardown")).value(0);
    qInfo("the probe ran for %lld ms%s", running.elapsed(),
          qPrintable(teardown.isEmpty() ? QString() : QStringLiteral("; ") + teardown));
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit, qPrintable(output));
    QVERIFY2(probe.exitCode() == status,
             qPrintable(QStringLiteral("exit status %1:\n%2").arg(probe.exitCode()).arg(output)));
    QCOMPARE(output.contains(QLatin1String("teardown ended")), status == 0);
}

PEBBLECREST_TEST_GUILESS_MAIN(TestExitDeadline)
#include "tst_exitdeadline.moc"
