#pragma once

#include <QByteArray>
#include <QString>
#include <QTextStream>

// Small helpers shared by the benchmark programs.
namespace bench {

// A memory figure of /proc/<process>/status in KiB ("VmHWM" the peak resident memory, "VmRSS"
// the resident memory now) of `process` ("self", or a process id), or -1 when it cannot be read.
qint64 procStatusKiB(const QString &process, const char *field);

// Peak resident memory of this process in KiB (VmHWM), or -1 when it cannot be read.
qint64 peakResidentKiB();

// Writes `bytes` bytes of a fixed pseudo-random stream, chosen by `seed`, to `path`.
bool generateFile(const QString &path, qint64 bytes, quint64 seed, QString *error);

// Writes `dir`/manifest.json listing every file named in `sha384sumOutput` (the output of
// sha384sum run in `dir`: a digest, two blanks, the relative path) with its size and digest.
bool writeManifest(const QString &dir, const QByteArray &sha384sumOutput, QString *error);

// One "key value" result line on stdout; run-bench.sh reads these.
void printResult(const char *key, const QString &value);
void printResult(const char *key, qint64 value);
void printResult(const char *key, double value);

} // namespace bench
