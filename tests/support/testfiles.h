#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace testsupport {

// Writes the bytes, creating the folders on the way; false when any step fails.
inline bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The whole file, or `unreadable` when it cannot be read. A test that expects an empty file
// passes a marker, so that a missing file does not pass for an empty one.
inline QByteArray readFile(const QString &path, const QByteArray &unreadable = QByteArray()) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : unreadable;
}

// Bytes that differ from one offset to the next, so that a shifted or cut body shows.
inline QByteArray pattern(int size, char seed = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed) ^ (i >> 8));
    return bytes;
}

} // namespace testsupport
