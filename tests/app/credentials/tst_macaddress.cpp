/*
 * Tests how the credential code picks this machine's network interface and turns its hardware
 * address into a 64-bit machine value and a URL-safe Base64 parameter. chooseNetworkInterface is
 * given hand-made NetworkInterfaceRecord lists. It must return the index of the first candidate
 * that is running, is not a loopback and whose name does not mark a virtual or loopback adapter,
 * or -1 if there is none. The text conversions are checked on fixed addresses, and thisMachine
 * checks that the no-argument forms agree with what QNetworkInterface reports.
 */
#include "app/credentials/macaddress.h"
#include "app/credentials/macaddress_p.h"
#include "tests/support/testmain.h"

#include <QNetworkInterface>
#include <QtTest>

// Registers the record vector with the meta-type system so that QTest::addColumn and QFETCH can
// carry it.
Q_DECLARE_METATYPE(QVector<NetworkInterfaceRecord>)

namespace {

// These are the default flags of a record; rows that test the flags pass others.
constexpr QNetworkInterface::InterfaceFlags kRunning =
    QNetworkInterface::IsUp | QNetworkInterface::IsRunning;

NetworkInterfaceRecord record(const QString &name,
                              QNetworkInterface::InterfaceFlags flags = kRunning) {
    // Every record has the same hardware address, so only the returned index tells which record
    // was chosen.
    return {name, flags, QStringLiteral("02:00:00:00:00:01")};
}

} // namespace

class TestMacAddress : public QObject {
    Q_OBJECT

private slots:
    void chooseNetworkInterface_data();
    void chooseNetworkInterface();
    void macAddressValueFromText_data();
    void macAddressValueFromText();
    void macAddressParameterFromText_data();
    void macAddressParameterFromText();
    void thisMachine();
};

void TestMacAddress::chooseNetworkInterface_data() {
    QTest::addColumn<QVector<NetworkInterfaceRecord>>("candidates");
    QTest::addColumn<int>("chosen");

    const NetworkInterfaceRecord ethernet = record(QStringLiteral("Ethernet"));

    QTest::newRow("no candidates") << QVector<NetworkInterfaceRecord>{} << -1;
    QTest::newRow("one running interface") << QVector<NetworkInterfaceRecord>{ethernet} << 0;
    QTest::newRow("first of two that qualify")
        << QVector<NetworkInterfaceRecord>{record(QStringLiteral("Wi-Fi")), ethernet} << 0;
    // IsRunning alone qualifies, while IsUp alone, in a later row, does not.
    QTest::newRow("running is enough, up is not needed")
        << QVector<NetworkInterfaceRecord>{record(QStringLiteral("eth0"),
                                                  QNetworkInterface::IsRunning)}
        << 0;
    // The loopback flag rejects an interface even when its name looks plain.
    QTest::newRow("loopback flag on a plain name")
        << QVector<NetworkInterfaceRecord>{record(QStringLiteral("eth0"),
                                                  kRunning | QNetworkInterface::IsLoopBack),
                                           ethernet}
        << 1;
    QTest::newRow("up but not running")
        << QVector<NetworkInterfaceRecord>{record(QStringLiteral("eth0"), QNetworkInterface::IsUp),
                                           ethernet}
        << 1;
    QTest::newRow("no flags at all")
        << QVector<NetworkInterfaceRecord>{record(QStringLiteral("eth0"), {}), ethernet} << 1;
    // The VMware name and the interface that is up but not running are skipped, and the first one
    // that qualifies wins over the later Wi-Fi.
    QTest::newRow("later in the list after rejected ones")
        << QVector<NetworkInterfaceRecord>{record(QStringLiteral("VMware Network Adapter VMnet8")),
                                           record(QStringLiteral("eth1"), QNetworkInterface::IsUp),
                                           ethernet, record(QStringLiteral("Wi-Fi"))}
        << 2;
    QTest::newRow("none qualifies")
        << QVector<NetworkInterfaceRecord>{record(QStringLiteral("lo"),
                                                  kRunning | QNetworkInterface::IsLoopBack),
                                           record(QStringLiteral("vEthernet (WSL)")),
                                           record(QStringLiteral("eth0"), QNetworkInterface::IsUp)}
        << -1;

    // Each name must be rejected however it is cased; the list mixes cases of vmware, virtual,
    // loopback and vethernet, alone or inside longer names.
    const QStringList excludedNames{
        QStringLiteral("VMware Network Adapter VMnet1"),
        QStringLiteral("vmware"),
        QStringLiteral("VirtualBox Host-Only Network"),
        QStringLiteral("Hyper-V VIRTUAL Ethernet Adapter"),
        QStringLiteral("my ViRtUaL nic"),
        QStringLiteral("Npcap Loopback Adapter"),
        QStringLiteral("LOOPBACK"),
        QStringLiteral("vEthernet (Default Switch)"),
        QStringLiteral("VETHERNET"),
    };
    for (const QString &name : excludedNames) {
        // Each name gets its own row and stands ahead of a plain Ethernet, so an index of 1 means
        // the name was skipped.
        QTest::addRow("name \"%s\"", qPrintable(name))
            << QVector<NetworkInterfaceRecord>{record(name), ethernet} << 1;
    }
}

void TestMacAddress::chooseNetworkInterface() {
    QFETCH(QVector<NetworkInterfaceRecord>, candidates);
    QFETCH(int, chosen);
    // The leading :: calls the free function, not this slot of the same name.
    QCOMPARE(::chooseNetworkInterface(candidates), chosen);
}

void TestMacAddress::macAddressValueFromText_data() {
    QTest::addColumn<QString>("hardwareAddress");
    QTest::addColumn<quint64>("value");

    QTest::newRow("none") << QString() << quint64(0);
    QTest::newRow("six bytes, first most significant")
        << QStringLiteral("01:23:45:67:89:AB") << quint64(0x0123456789ABull);
    QTest::newRow("lower-case digits")
        << QStringLiteral("01:23:45:67:89:ab") << quint64(0x0123456789ABull);
    // Bytes from FF down are read unsigned; sign extension would fill the top two bytes with ones.
    QTest::newRow("high bytes are not sign-extended")
        << QStringLiteral("FF:FE:FD:FC:FB:FA") << quint64(0xFFFEFDFCFBFAull);
    QTest::newRow("eight bytes") << QStringLiteral("01:23:45:67:89:AB:CD:EF")
                                 << quint64(0x0123456789ABCDEFull);
    // Each colon-separated byte is shifted in from the right, so past eight bytes the first ones
    // fall off: the ten bytes 00 to 99 leave 0x2233445566778899.
    QTest::newRow("longer than eight bytes keeps the last eight")
        << QStringLiteral("00:11:22:33:44:55:66:77:88:99") << quint64(0x2233445566778899ull);
}

void TestMacAddress::macAddressValueFromText() {
    QFETCH(QString, hardwareAddress);
    QFETCH(quint64, value);
    QCOMPARE(macAddressValue(hardwareAddress), value);
}

void TestMacAddress::macAddressParameterFromText_data() {
    QTest::addColumn<QString>("hardwareAddress");
    QTest::addColumn<QString>("parameter");

    // An empty address gives the fixed parameter AA.
    QTest::newRow("none") << QString() << QStringLiteral("AA");
    // Base64 of the text itself, not of the bytes it denotes.
    QTest::newRow("six-byte address")
        << QStringLiteral("AA:BB:CC:DD:EE:FF") << QStringLiteral("QUE6QkI6Q0M6REQ6RUU6RkY");
    // The Base64 of >>>? is Pj4+Pw==; the URL-safe form swaps + for - and drops the trailing =
    // signs.
    QTest::newRow("plus becomes minus, padding cut")
        << QStringLiteral(">>>?") << QStringLiteral("Pj4-Pw");
    QTest::newRow("slash becomes underscore") << QStringLiteral("???") << QStringLiteral("Pz8_");
}

void TestMacAddress::macAddressParameterFromText() {
    QFETCH(QString, hardwareAddress);
    QFETCH(QString, parameter);
    QCOMPARE(macAddressParameter(hardwareAddress), parameter);
}

// Whatever this machine offers, the lookup through the bearer classes must agree with the
// interfaces Qt reports, and only the interface's name goes to the debug output.
void TestMacAddress::thisMachine() {
    const QString address = findMacAddress();
    // With no interface that qualifies, both derived forms fall back to their results for an empty
    // address.
    if (address.isEmpty()) {
        QCOMPARE(macAddressValue(), quint64(0));
        QCOMPARE(macAddressParameter(), QStringLiteral("AA"));
        return;
    }

    QNetworkInterface chosen;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        // The last interface with that address is kept; the checks below only need one that owns
        // it.
        if (interface.hardwareAddress() == address)
            chosen = interface;
    }
    QVERIFY2(chosen.isValid(), "the address belongs to no interface of this machine");
    QVERIFY(chosen.flags().testFlag(QNetworkInterface::IsRunning));
    QVERIFY(!chosen.flags().testFlag(QNetworkInterface::IsLoopBack));

    const QByteArray line =
        "Using network interface: \"" + chosen.humanReadableName().toUtf8() + '"';
    // ignoreMessage hides the expected debug line and fails the test unless findMacAddress prints
    // exactly that line.
    QTest::ignoreMessage(QtDebugMsg, line.constData());
    QCOMPARE(findMacAddress(), address);
    QCOMPARE(macAddressValue(), macAddressValue(address));
    QCOMPARE(macAddressParameter(), macAddressParameter(address));
}

PEBBLECREST_TEST_GUILESS_MAIN(TestMacAddress)
#include "tst_macaddress.moc"
