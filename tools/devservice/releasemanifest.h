#pragma once

#include "tools/devservice/devservice.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace devservice {

// A file of a release folder, by its download name.
struct ReleaseFile {
    QString diskPath;
    qint64 size = 0;
};

// The download name of a file's "x86" variant: bin/client.dll -> bin/client_x86.dll.
QString x86RemoteName(const QString &path);

// Reads every file of `folder` and builds the manifest that describes it. `files` receives each
// file of the folder under its relative path, which is also its download name.
bool buildReleaseManifest(const QString &folder, const QString &launcherVersion,
                          const ReleaseExtras &extras, QByteArray *manifest,
                          QMap<QString, ReleaseFile> *files, QString *error);

} // namespace devservice
