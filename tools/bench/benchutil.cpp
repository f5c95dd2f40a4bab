/*
 * Helpers for the benchmark programs. They read memory figures from /proc status files, write
 * reproducible pseudo-random files, build manifest.json from sha384sum output, and print the "key
 * value" lines that a runner script parses from stdout.
 */
#include "tools/bench/benchutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/resource.h>

#include <cstdio>
#include <limits>
#include <vector>

namespace bench {

// Returns the number of the first line starting with "field:". For example, "VmHWM:    12345 kB"
// trims to "12345 kB", and its first word gives 12345. A missing field, a number that won't parse,
// or an unreadable file gives -1.
qint64 procStatusKiB(const QString &process, const char *field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // Read in one go: /proc files report no size, and a line reader is enough here.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            bool ok = false;
            const qint64 kib =
                line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kib : -1;
        }
    }
    return -1;
}

// Falls back to getrusage's maximum resident size when /proc cannot be read.
qint64 peakResidentKiB() {
    const qint64 peak = procStatusKiB(QStringLiteral("self"), "VmHWM");
    if (peak >= 0)
        return peak;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return usage.ru_maxrss; // KiB on Linux
    return -1;
}

bool generateFile(const QString &path, qint64 bytes, quint64 seed, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // splitmix64: fast, and every block differs, so nothing downstream can compress or
    // deduplicate the data.
    quint64 state = seed;
    // The buffer holds bytes/8+1 words, capped at 131072 words (1 MiB). For 20 bytes that is 3
    // words (24 bytes), of which the chunk writes 20. With 0 bytes the loop never runs and the
    // file is left empty.
    std::vector<quint64> block(qMin<qint64>(bytes / 8 + 1, (1 << 20) / 8));
    qint64 left = bytes;
    while (left > 0) {
        // The state carries over between refills, so each block continues the stream, and the same
        // seed always yields the same file.
        for (quint64 &word : block) {
            quint64 z = (state += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
        // The last chunk is cut to what is left, so the file has exactly `bytes` bytes.
        const qint64 chunk = qMin<qint64>(left, qint64(block.size() * sizeof(quint64)));
        if (file.write(reinterpret_cast<const char *>(block.data()), chunk) != chunk) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return false;
        }
        left -= chunk;
    }
    // Flushes here so a buffered write error is reported before returning true.
    if (!file.flush()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool writeManifest(const QString &dir, const QByteArray &sha384sumOutput, QString *error) {
    // Matches 96 lowercase hex digits (a SHA-384 digest), a space, then either a space or '*'
    // (sha384sum's binary-mode marker), then the path.
    static const QRegularExpression kLine(QStringLiteral("^([0-9a-f]{96}) [ *](.+)$"));
    QJsonObject files;
    const QList<QByteArray> lines = sha384sumOutput.split('\n');
    for (const QByteArray &raw : lines) {
        // Skips blank lines, such as the one after the output's final newline.
        if (raw.isEmpty())
            continue;
        const QString line = QString::fromUtf8(raw);
        const QRegularExpressionMatch match = kLine.match(line);
        if (!match.hasMatch()) {
            *error = QStringLiteral("not a sha384sum line: %1").arg(line);
            return false;
        }
        QString path = match.captured(2);
        // Strips "./" so manifest keys are plain paths relative to `dir`.
        if (path.startsWith(QLatin1String("./")))
            path.remove(0, 2);
        const QFileInfo info(QDir(dir).filePath(path));
        if (QDir::isAbsolutePath(path) || !info.isFile()) {
            *error = QStringLiteral("not a file inside %1: %2").arg(dir, path);
            return false;
        }
        // The launcher reads sizes as 32-bit integers and takes anything larger as 0.
        if (info.size() > std::numeric_limits<qint32>::max()) {
            *error = QStringLiteral("too large for the manifest: %1").arg(path);
            return false;
        }
        // A path listed twice keeps the entry of its last line.
        files.insert(path, QJsonObject{{QStringLiteral("size"), info.size()},
                                       {QStringLiteral("sha384"), match.captured(1)}});
    }
    // QSaveFile writes to a temporary file and replaces manifest.json only on commit(), so a
    // failed run leaves any earlier manifest whole.
    QSaveFile out(QDir(dir).filePath(QStringLiteral("manifest.json")));
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    out.write(QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson());
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

void printResult(const char *key, const QString &value) {
    // Flushes after each line so a reader on a pipe sees each result as soon as it is printed.
    std::printf("%s %s\n", key, qPrintable(value));
    std::fflush(stdout);
}

void printResult(const char *key, qint64 value) {
    printResult(key, QString::number(value));
}

void printResult(const char *key, double value) {
    // Doubles always print with six decimals: 1.5 becomes "1.500000".
    printResult(key, QString::number(value, 'f', 6));
}

} // namespace bench
