#pragma once

#include <QNetworkInterface>
#include <QString>

// What the choice of the machine's network interface looks at.
struct NetworkInterfaceRecord {
    QString humanReadableName;
    QNetworkInterface::InterfaceFlags flags;
    QString hardwareAddress;
};
