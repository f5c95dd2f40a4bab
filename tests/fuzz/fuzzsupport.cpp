/*
 * Shared helpers for the fuzz targets: ending the process on a broken invariant, dropping Qt
 * messages short of fatal ones, handing out scratch folders that last the whole process, writing
 * input files, and snapshotting a folder tree so a target can compare it before and after an
 * input. The message handler and the list of scratch folders are process-wide state, set up while
 * a target initialises.
 */
#include "tests/fuzz/fuzztarget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace fuzz {

void fail(const char *what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::fflush(stderr);
    // abort rather than exit, so the fuzzer records the input as a crash and a replay ends with a
    // failing status.
    std::abort();
}

void silenceDebugOutput() {
    // Every message below fatal is dropped; a fatal one is printed and then ends the process here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            std::abort();
        }
    });
}

QString makeScratchFolder() {
    // The vector owns each QTemporaryDir, which removes its folder when destroyed, so every folder
    // handed out stays until the process exits.
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    folders.push_back(std::make_unique<QTemporaryDir>());
    if (!folders.back()->isValid())
        fail("no temporary folder");
    return folders.back()->path();
}

void writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    // Failing to open the file and writing fewer bytes than given both count as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        fail("cannot write the input file");
}

QMap<QString, QByteArray> snapshotTree(const QString &root) {
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QByteArray state = "folder";
        // exists() follows links, so a dangling link skips this branch, fails to open in the next
        // one and is recorded as "unreadable".
        if (it.fileInfo().exists() && !it.fileInfo().isDir() && !it.fileInfo().isFile()) {
            // A pipe or a device, or a link to one: opening may wait and reading never end.
            state = "special";
        } else if (!it.fileInfo().isDir()) {
            QFile file(path);
            state = file.open(QIODevice::ReadOnly)
                        ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                        : QByteArray("unreadable");
        }
        // Keys are relative to root, so two snapshots of the same tree compare equal wherever the
        // tree lives.
        entries.insert(QDir(root).relativeFilePath(path), state);
    }
    return entries;
}

void useOffscreenPlatform() {
    // A platform the environment already chose is left alone; only an unset or empty variable is
    // filled in.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace fuzz
