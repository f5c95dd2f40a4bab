#pragma once

#include "patcher/manifestentry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The release manifest, read the way the update check acts on it. Paths stay as the manifest
// wrote them: whether they lie inside the installation is InstallationPaths' question.
class ReleaseManifest {
public:
    // `is32Bit`: the system takes the files' "x86" variants.
    static ReleaseManifest fromJson(const QByteArray &body, bool is32Bit);

    bool readable = false; // false: not JSON (an empty body included); nothing else is set
    // An outdated launcher goes no further: its manifest holds no removals and no files.
    bool launcherOutdated = false;
    QString outdatedMessage;
    QString outdatedLink;
    QStringList removedFiles; // in array order; an element that is not text reads as empty text
    // The files of this platform, ordered by the UTF-16 code units of their paths.
    QList<ManifestEntry> files;
};
