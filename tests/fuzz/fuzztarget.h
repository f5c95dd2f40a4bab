#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstddef>
#include <cstdint>

// Each fuzz target is one file that defines these two functions. Built with libFuzzer they are
// its entry points; in every other build replaymain.cpp calls them on each input of the target's
// corpus, so that the inputs that ever found a fault stay checked by ctest.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size));
}

// Ends the process: libFuzzer keeps the input as a finding, a replay fails.
[[noreturn]] void fail(const char *what);

// The readers write debug lines for every input; at fuzzing speed they are only noise.
void silenceDebugOutput();

// Makes an empty folder of the process's own that lives until the process ends.
QString makeScratchFolder();

// Writes the whole file, or fails.
void writeFile(const QString &path, const QByteArray &content);

// Every entry below `root` by its relative name: "folder", or the SHA-256 of a file's content,
// so that two snapshots differ when anything was removed, changed or created.
QMap<QString, QByteArray> snapshotTree(const QString &root);

// The offscreen platform, unless the environment chose one: no display is needed.
void useOffscreenPlatform();

} // namespace fuzz
