// The launcher's side of the benchmark: one update check by the real Patcher against the
// release at BASE_URL, in the installation folder INSTALL_DIR.

#include "app/config/launcherconfig.h"
#include "tools/bench/benchutil.h"
#include "tools/bench/patcherrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

// Stands in for the console that the launcher's debug lines go to: each line is written as it
// comes, as Qt's own handler writes it with the default pattern, without the pattern's
// formatting, the checks for a system log and the lock that Qt's handler spends some
// microseconds a line on. The lines are the patcher's own, unchanged.
void writeLine(QtMsgType type, const QMessageLogContext &, const QString &message) {
    QByteArray line = message.toLocal8Bit();
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int main(int argc, char *argv[]) {
    qInstallMessageHandler(writeLine);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2) {
        std::fputs("usage: bench_patcher BASE_URL INSTALL_DIR\n", stderr);
        return 2;
    }

    LauncherConfig config;
    config.webServiceBaseUrl = QUrl(QStringLiteral("http://127.0.0.1/"));
    config.releaseBaseUrls = QStringList{args[0]};
    LauncherConfig::install(config);
    if (!QDir::setCurrent(args[1])) {
        std::fprintf(stderr, "bench_patcher: cannot enter %s\n", qPrintable(args[1]));
        return 1;
    }

    PatcherRun run;
    QObject::connect(&run, &PatcherRun::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    run.start();
    app.exec();
    if (!run.succeeded()) {
        std::fputs("bench_patcher: the update check was aborted\n", stderr);
        return 1;
    }
    bench::printResult("seconds_total", run.secondsTotal());
    bench::printResult("seconds_files", run.secondsFiles());
    bench::printResult("files", run.filesAnnounced());
    bench::printResult("progress_signals", run.progressSignals());
    bench::printResult("peak_rss_kib", bench::peakResidentKiB());
    return 0;
}
