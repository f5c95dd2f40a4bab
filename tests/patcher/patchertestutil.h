#pragma once

#include "tools/devservice/devservice.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace patchertest {

inline QString sha384Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha384).toHex());
}

inline bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes that differ from one offset to the next, so that a shifted or cut body shows.
inline QByteArray pattern(int size, char seed = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed) ^ (i >> 8));
    return bytes;
}

// The paths of the requests the service received, without the query.
inline QStringList requestPaths(const devservice::DevService &service) {
    QStringList paths;
    for (const devservice::RecordedRequest &request : service.requests())
        paths << QString::fromUtf8(request.path.split('?').constFirst());
    return paths;
}

} // namespace patchertest

namespace patchertest {

// A first base URL that refuses every connection, before the stand-in service's own, for the
// tests of moving on to the next base URL. Each such test runs in a process of its own, since
// the index of the base URL in use only grows.
inline const char kRefusingBaseUrl[] = "https://127.0.0.1:1/release/";

} // namespace patchertest
