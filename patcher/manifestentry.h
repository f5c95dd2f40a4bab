#pragma once

#include <QString>
#include <QtGlobal>

// One file of an update check, carried by value from the manifest reader through the driver's
// list to the worker that brings the file up to date.
class ManifestEntry {
public:
    QString path; // relative to the installation folder; where the file is checked and written
    qint64 size = 0;
    QString sha384; // lower-case hex; empty: the size alone decides
    bool x86 = false;

    // The name under which the file is fetched; the local file always keeps `path`.
    QString remoteName() const;
};
