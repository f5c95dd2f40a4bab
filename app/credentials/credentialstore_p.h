#pragma once

#include <QByteArray>
#include <QJsonObject>

// The store with the machine value given instead of looked up, so that blobs can be written and
// read for machines other than this one.
QByteArray *encryptCredentials(const QJsonObject &credentials, quint64 machineValue);
QJsonObject decryptCredentials(const QByteArray &blob, quint64 machineValue);
