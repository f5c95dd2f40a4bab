/*
 * Walks a release folder, hashes each file with SHA-384 and emits an indented JSON manifest of
 * sizes and digests, with optional distributions, nested "x86" variants, the launcher version,
 * removed files and an optional outdated notice. buildReleaseManifest first collects every file
 * and checks that each listed x86 base has its variant beside it. It then describes the remaining
 * files through describe, putting each variant's description under its base instead of listing the
 * variant on its own. x86RemoteName is the single rule that pairs a base name with its variant
 * name.
 */
#include "tools/devservice/releasemanifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace devservice {
namespace {

// Streams the whole file through the hash; a failure to open or to read gives the same message and
// leaves entry untouched.
bool describe(const QString &diskPath, QJsonObject *entry, QString *error) {
    QFile file(diskPath);
    QCryptographicHash hash(QCryptographicHash::Sha384);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        *error = QStringLiteral("%1: cannot be read").arg(diskPath);
        return false;
    }
    // JSON numbers are doubles, so the byte count is stored as one.
    entry->insert(QStringLiteral("size"), double(file.size()));
    entry->insert(QStringLiteral("sha384"), QString::fromLatin1(hash.result().toHex()));
    return true;
}

} // namespace

QString x86RemoteName(const QString &path) {
    const QString suffix = QFileInfo(path).completeSuffix();
    if (suffix.isEmpty())
        return path + QStringLiteral("_x86");
    // Cuts off the complete suffix and its dot: bin/client.dll has suffix dll, so 14 - 3 - 1 = 10
    // characters give bin/client, which becomes bin/client_x86.dll, while a.tar.gz becomes
    // a_x86.tar.gz.
    return QStringLiteral("%1_x86.%2").arg(path.left(path.size() - suffix.size() - 1), suffix);
}

bool buildReleaseManifest(const QString &folder, const QString &launcherVersion,
                          const ReleaseExtras &extras, QByteArray *manifest,
                          QMap<QString, ReleaseFile> *files, QString *error) {
    const QDir root(folder);
    if (!root.exists()) {
        *error = QStringLiteral("%1: the release folder does not exist").arg(folder);
        return false;
    }

    QMap<QString, ReleaseFile> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString diskPath = it.next();
        // Keys are relative paths with forward slashes, so they can be matched against the names
        // in extras; hidden files are included, directories are not.
        found.insert(root.relativeFilePath(diskPath), {diskPath, it.fileInfo().size()});
    }

    QSet<QString> variants;
    for (const QString &path : extras.x86) {
        const QString variant = x86RemoteName(path);
        if (!found.contains(path) || !found.contains(variant)) {
            *error = QStringLiteral("%1: \"x86\" needs both %2 and %3 in the release folder")
                         .arg(folder, path, variant);
            return false;
        }
        // Remembered so that the loop below skips variants as top-level entries.
        variants.insert(variant);
    }

    QJsonObject fileEntries;
    for (auto file = found.cbegin(); file != found.cend(); ++file) {
        if (variants.contains(file.key()))
            continue;
        QJsonObject entry;
        if (!describe(file->diskPath, &entry, error))
            return false;
        if (extras.distributions.contains(file.key()))
            entry.insert(QStringLiteral("distributions"),
                         QJsonArray::fromStringList(extras.distributions.value(file.key())));
        if (extras.x86.contains(file.key())) {
            QJsonObject variant;
            // The variant was confirmed present above, so this lookup yields a real disk path.
            if (!describe(found.value(x86RemoteName(file.key())).diskPath, &variant, error))
                return false;
            entry.insert(QStringLiteral("x86"), variant);
        }
        fileEntries.insert(file.key(), entry);
    }

    QJsonObject top{
        {QStringLiteral("launcherVersions"),
         QJsonObject{{QStringLiteral("win32"), launcherVersion}}},
        {QStringLiteral("dynamicLibraries"), false},
        {QStringLiteral("files"), fileEntries},
        {QStringLiteral("removedFiles"), QJsonArray::fromStringList(extras.removedFiles)},
    };
    if (!extras.outdatedMessage.isEmpty() || !extras.outdatedLink.isEmpty())
        top.insert(QStringLiteral("outdatedMessage"),
                   QJsonObject{{QStringLiteral("message"), extras.outdatedMessage},
                               {QStringLiteral("link"), extras.outdatedLink}});
    *manifest = QJsonDocument(top).toJson(QJsonDocument::Indented);
    *files = found;
    return true;
}

} // namespace devservice
