#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>

namespace testsupport {

// Linux keeps the process's peak resident size (VmHWM) and lets the process set it back to what
// it holds now: the peak then shows what the work that follows took, whether or not it was freed
// since. False where the system does not offer it.
inline bool resetResidentPeak() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// The peak resident size in KiB, or -1 where the system does not tell it.
inline qint64 residentPeakKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^VmHWM:\\s*(\\d+) kB$"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace testsupport
