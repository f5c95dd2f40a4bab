/*
 * Turns the manifest body into a ReleaseManifest. A null document stops with readable false.
 * Otherwise the launcher version check comes first, and only a current launcher gets its removed
 * paths and its platform's file entries, sorted by path and switched to their x86 variants where
 * asked.
 */
#include "patcher/releasemanifest.h"

#include "app/config/launcherconstants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

bool isLauncherOutdated(const QJsonObject &manifest) {
    const QJsonObject versions = manifest.value(QLatin1String("launcherVersions")).toObject();
    if (versions.isEmpty())
        return false;
    // With the object present, any platform value other than kLauncherVersion counts as outdated;
    // a value that is not text reads as empty text first.
    return versions.value(QLatin1String(kPlatformName)).toString() !=
           QLatin1String(kLauncherVersion);
}

// A size counts only as an integer within the signed 32-bit range.
qint64 readSize(const QJsonValue &value) {
    if (!value.isDouble())
        return 0;
    const double size = value.toDouble();
    // 1.5 and 3e9 both read as size 0, like a non-number; 1024.0 reads as 1024.
    if (size < double(INT_MIN) || size > double(INT_MAX) || std::floor(size) != size)
        return 0;
    return static_cast<qint64>(size);
}

QList<ManifestEntry> readFiles(const QJsonObject &files, bool is32Bit) {
    const QJsonValue platform{QLatin1String(kPlatformName)};
    const QLatin1String distributionsKey("distributions");
    const QLatin1String x86Key("x86");

    // Ordered by UTF-16 code units, whatever order the JSON object keeps.
    QStringList paths = files.keys();
    std::sort(paths.begin(), paths.end());

    QList<ManifestEntry> entries;
    entries.reserve(paths.size());
    for (const QString &path : qAsConst(paths)) {
        QJsonObject entry = files.value(path).toObject();
        // An entry without distributions is kept for every platform; a distributions value that is
        // not an array reads as empty and drops the entry.
        if (entry.contains(distributionsKey) &&
            !entry.value(distributionsKey).toArray().contains(platform))
            continue;
        // Size and sha384 then come from the x86 object; an x86 value that is not an object leaves
        // them 0 and empty.
        const bool x86 = is32Bit && entry.contains(x86Key);
        if (x86)
            entry = entry.value(x86Key).toObject();

        ManifestEntry file;
        file.path = path;
        file.size = readSize(entry.value(QLatin1String("size")));
        file.sha384 = entry.value(QLatin1String("sha384")).toString();
        file.x86 = x86;
        entries.append(file);
    }
    return entries;
}

} // namespace

ReleaseManifest ReleaseManifest::fromJson(const QByteArray &body, bool is32Bit) {
    ReleaseManifest manifest;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isNull())
        return manifest;
    manifest.readable = true;

    // A top-level array still counts as readable: object() gives an empty object, so nothing is
    // outdated, removed or listed.
    const QJsonObject top = document.object();
    manifest.launcherOutdated = isLauncherOutdated(top);
    if (manifest.launcherOutdated) {
        const QJsonObject outdated = top.value(QLatin1String("outdatedMessage")).toObject();
        manifest.outdatedMessage = outdated.value(QLatin1String("message")).toString();
        manifest.outdatedLink = outdated.value(QLatin1String("link")).toString();
        return manifest;
    }
    const QJsonArray removed = top.value(QLatin1String("removedFiles")).toArray();
    for (const QJsonValue &value : removed)
        manifest.removedFiles << value.toString();
    manifest.files = readFiles(top.value(QLatin1String("files")).toObject(), is32Bit);
    return manifest;
}
