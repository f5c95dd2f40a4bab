/*
 * Fetches x86 entries under "_x86" before the complete suffix, so "a/b.tar.gz" becomes
 * "a/b_x86.tar.gz".
 */
#include "patcher/manifestentry.h"

#include <QFileInfo>

QString ManifestEntry::remoteName() const {
    if (!x86)
        return path;
    const QString suffix = QFileInfo(path).completeSuffix();
    if (suffix.isEmpty())
        return path + QLatin1String("_x86");
    return QStringLiteral("%1_x86.%2").arg(path.left(path.size() - suffix.size() - 1), suffix);
}
