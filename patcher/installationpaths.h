#pragma once

#include <QDir>
#include <QHash>
#include <QString>

// Where the paths of a release manifest lead in the installation folder. Two checks for two
// ways out: the text of a path may climb out of the folder, and a path whose text stays inside
// may still lead out through a link on the disk.
class InstallationPaths {
public:
    // By the text alone, without looking at the disk: a relative path that names something
    // inside the installation folder and not the folder itself, without control characters.
    static bool textNamesInside(const QString &path);

    // `installation` is the installation folder; paths are taken relative to it.
    explicit InstallationPaths(const QDir &installation);

    // On the disk, every link on the way resolved: the folder that holds `path`, or the deepest
    // part of it that exists, lies in the installation. For paths whose text names something
    // inside; a link in the path's own place is not followed.
    bool folderResolvesInside(const QString &path);
    // The same, and a link in the path's own place leads inside too: writing `path` stays in
    // the installation.
    bool resolvesInside(const QString &path);

private:
    bool folderLeadsInside(const QString &folder);
    bool liesInside(const QString &canonical) const;

    QDir m_installation;
    QString m_root; // the installation folder, every link resolved
    // Answers by folder, since the files of a release share few folders.
    QHash<QString, bool> m_knownFolders;
};
