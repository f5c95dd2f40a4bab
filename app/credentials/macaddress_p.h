#pragma once

#include "app/credentials/networkinterfacerecord.h"

#include <QString>
#include <QVector>

// The index of the first candidate that counts as the machine's own interface, or -1.
int chooseNetworkInterface(const QVector<NetworkInterfaceRecord> &candidates);

// macAddressValue() and macAddressParameter() for a given hardware-address text.
quint64 macAddressValue(const QString &hardwareAddress);
QString macAddressParameter(const QString &hardwareAddress);
