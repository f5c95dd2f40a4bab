#include "patcher/installationpaths.h"

#include <QFileInfo>
#include <QStringRef>

bool InstallationPaths::textNamesInside(const QString &path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return false;
    // A file is opened by its name up to the first NUL, which is not the name checked here and
    // on the disk. No other control character belongs in a file name either.
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    if (path.size() >= 2 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':'))
        return false;
    bool onlyDots = true;
    int start = 0;
    while (start <= path.size()) {
        int end = start;
        while (end < path.size() && path.at(end) != QLatin1Char('/') &&
               path.at(end) != QLatin1Char('\\'))
            ++end;
        const QStringRef part = path.midRef(start, end - start);
        if (part == QLatin1String(".."))
            return false;
        if (!part.isEmpty() && part != QLatin1String("."))
            onlyDots = false;
        start = end + 1;
    }
    return !onlyDots;
}

InstallationPaths::InstallationPaths(const QDir &installation)
    : m_installation(installation)
    , m_root(installation.canonicalPath()) {}

bool InstallationPaths::folderResolvesInside(const QString &path) {
    return folderLeadsInside(QFileInfo(m_installation, path).path());
}

bool InstallationPaths::resolvesInside(const QString &path) {
    const QFileInfo info(m_installation, path);
    if (!folderLeadsInside(info.path()))
        return false;
    return !info.isSymLink() || liesInside(info.canonicalFilePath());
}

// Whether `folder`, or the deepest part of it that exists, leads into the installation once
// every link on the way is resolved.
bool InstallationPaths::folderLeadsInside(const QString &folder) {
    const auto it = m_knownFolders.constFind(folder);
    if (it != m_knownFolders.cend())
        return *it;
    bool inside;
    const QFileInfo info(folder);
    if (info.exists()) {
        inside = liesInside(info.canonicalFilePath());
    } else if (info.isSymLink()) {
        inside = false; // a link to nowhere: whatever it would make lies out of sight
    } else {
        const QString parent = info.path();
        inside = parent == folder || folderLeadsInside(parent);
    }
    m_knownFolders.insert(folder, inside);
    return inside;
}

// Whether `canonical`, a path with every link resolved, lies in the installation folder or is
// that folder.
bool InstallationPaths::liesInside(const QString &canonical) const {
    if (canonical.isEmpty())
        return false;
    if (canonical == m_root)
        return true;
    return canonical.startsWith(m_root) &&
           (m_root.endsWith(QLatin1Char('/')) || canonical.at(m_root.size()) == QLatin1Char('/'));
}
