#include "app/credentials/macaddress.h"
#include "app/credentials/macaddress_p.h"

#include <QByteArray>
#include <QDebug>
#include <QNetworkConfiguration>
#include <QNetworkConfigurationManager>
#include <QNetworkSession>
#include <QStringList>

namespace {

// Virtual adapters come and go with hypervisors and VPNs; binding to one would lock the player
// out of saved credentials the next time it is missing.
bool isMachineInterface(const NetworkInterfaceRecord &candidate) {
    if (candidate.flags.testFlag(QNetworkInterface::IsLoopBack))
        return false;
    const QString name = candidate.humanReadableName.toLower();
    for (const char *excluded : {"vmware", "virtual", "loopback", "vethernet"}) {
        if (name.contains(QLatin1String(excluded)))
            return false;
    }
    return candidate.flags.testFlag(QNetworkInterface::IsRunning);
}

} // namespace

int chooseNetworkInterface(const QVector<NetworkInterfaceRecord> &candidates) {
    for (int i = 0; i < candidates.size(); ++i) {
        if (isMachineInterface(candidates.at(i)))
            return i;
    }
    return -1;
}

QString findMacAddress() {
    QVector<NetworkInterfaceRecord> candidates;
    // The bearer classes are deprecated in Qt 5.15 but still the way to learn which interfaces
    // carry an active Ethernet or WLAN connection.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QNetworkConfigurationManager manager;
    const QList<QNetworkConfiguration> configurations =
        manager.allConfigurations(QNetworkConfiguration::Active);
    for (const QNetworkConfiguration &configuration : configurations) {
        if (configuration.type() != QNetworkConfiguration::InternetAccessPoint)
            continue;
        const QNetworkConfiguration::BearerType bearer = configuration.bearerType();
        if (bearer != QNetworkConfiguration::BearerWLAN &&
            bearer != QNetworkConfiguration::BearerEthernet)
            continue;
        const QNetworkInterface interface = QNetworkSession(configuration).interface();
        candidates.append(
            {interface.humanReadableName(), interface.flags(), interface.hardwareAddress()});
    }
    QT_WARNING_POP

    const int chosen = chooseNetworkInterface(candidates);
    if (chosen < 0)
        return QString();
    qDebug() << "Using network interface:" << candidates.at(chosen).humanReadableName;
    return candidates.at(chosen).hardwareAddress;
}

quint64 macAddressValue(const QString &hardwareAddress) {
    quint64 value = 0;
    // Shifting through a 64-bit value keeps the last eight bytes of a longer address.
    for (const char byte : QByteArray::fromHex(hardwareAddress.toLatin1()))
        value = (value << 8) | static_cast<quint8>(byte);
    return value;
}

quint64 macAddressValue() {
    return macAddressValue(findMacAddress());
}

QString macAddressParameter(const QString &hardwareAddress) {
    if (hardwareAddress.isEmpty())
        return QStringLiteral("AA");
    return QString::fromLatin1(hardwareAddress.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                                 QByteArray::OmitTrailingEquals));
}

QString macAddressParameter() {
    return macAddressParameter(findMacAddress());
}
