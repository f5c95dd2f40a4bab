// Runs a fuzz target over the inputs kept for it: each file named on the command line, and each
// file in each folder named there.
#include "tests/fuzz/fuzztarget.h"
#include "tests/support/threadfaultguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    // Over the target's own handler, which drops all but fatal messages: the fault still ends the
    // replay with its text.
    testsupport::ThreadFaultGuard::install();

    QStringList inputs;
    for (int i = 1; i < argc; ++i) {
        const QString path = QFile::decodeName(argv[i]);
        if (QFileInfo(path).isDir()) {
            const QDir folder(path);
            for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name))
                inputs << folder.filePath(name);
        } else {
            inputs << path;
        }
    }
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const QString &input : qAsConst(inputs)) {
        QFile file(input);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(input));
            return 1;
        }
        const QByteArray content = file.readAll();
        std::fprintf(stderr, "replaying %s\n", qPrintable(input));
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(content.constData()),
                               static_cast<size_t>(content.size()));
    }
    std::fprintf(stderr, "replayed %d inputs\n", int(inputs.size()));
    return 0;
}
