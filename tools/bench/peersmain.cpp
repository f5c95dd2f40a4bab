// The benchmark's side programs: the release generator, the plain download loop that the
// patcher's memory is compared with, and the bare thread-per-file mechanism.

#include "tools/bench/baremechanism.h"
#include "tools/bench/benchutil.h"
#include "tools/bench/plaindownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <cstdio>
#include <limits>

namespace {

// Returns 2, so bad arguments are told apart from runtime failures, which fail() reports with 1.
int usage() {
    std::fputs("usage: bench_peers generate FILE BYTES\n"
               "       bench_peers generate-many DIR COUNT BYTES\n"
               "       bench_peers manifest DIR < sha384sum-output\n"
               "       bench_peers plain-download URL FILE SHA384\n"
               "       bench_peers bare COUNT\n"
               "       bench_peers free-port\n",
               stderr);
    return 2;
}

int fail(const QString &error) {
    std::fprintf(stderr, "bench_peers: %s\n", qPrintable(error));
    return 1;
}

// Accepts only non-negative integers: "-5" and "abc" both leave *ok false.
qint64 number(const QString &text, bool *ok) {
    const qint64 value = text.toLongLong(ok);
    *ok = *ok && value >= 0;
    return value;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    QString error;
    bool ok = true;

    if (command == QLatin1String("generate") && args.size() == 3) {
        const qint64 bytes = number(args[2], &ok);
        if (!ok)
            return usage();
        // A single generated file uses seed 1, while generate-many starts at seed 2, so neither
        // command's files repeat each other's data.
        return bench::generateFile(args[1], bytes, 1, &error) ? 0 : fail(error);
    }

    if (command == QLatin1String("generate-many") && args.size() == 4) {
        const qint64 count = number(args[2], &ok);
        // Bytes are parsed only when the count was valid; otherwise ok stays false and usage is
        // printed.
        const qint64 bytes = ok ? number(args[3], &ok) : 0;
        if (!ok)
            return usage();
        if (!QDir().mkpath(args[1]))
            return fail(QStringLiteral("cannot create %1").arg(args[1]));
        for (qint64 i = 0; i < count; ++i) {
            const QString path =
                QDir(args[1]).filePath(QStringLiteral("%1.dat").arg(i, 5, 10, QLatin1Char('0')));
            if (!bench::generateFile(path, bytes, quint64(i) + 2, &error))
                return fail(error);
        }
        return 0;
    }

    if (command == QLatin1String("manifest") && args.size() == 2) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read standard input"));
        return bench::writeManifest(args[1], in.readAll(), &error) ? 0 : fail(error);
    }

    if (command == QLatin1String("plain-download") && args.size() == 4) {
        PlainDownload download(QUrl(args[1]), args[2], args[3].toLatin1());
        QObject::connect(&download, &PlainDownload::done, &app, &QCoreApplication::quit);
        QElapsedTimer timer;
        timer.start();
        download.start();
        // A download that already failed inside start() with an error returns here, without
        // entering the event loop.
        if (!download.succeeded() && !download.error().isEmpty())
            return fail(download.error());
        app.exec();
        // The time covers start() as well as the whole event loop.
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!download.succeeded())
            return fail(download.error());
        bench::printResult("seconds", seconds);
        bench::printResult("bytes", download.bytesWritten());
        bench::printResult("peak_rss_kib", bench::peakResidentKiB());
        return 0;
    }

    if (command == QLatin1String("bare") && args.size() == 2) {
        const qint64 count = number(args[1], &ok);
        // The count must fit an int because BareMechanism takes an int.
        if (!ok || count > std::numeric_limits<int>::max())
            return usage();
        BareMechanism mechanism{int(count)};
        // Queued, so a count of 0, which emits allDone() inside start() before exec() runs, still
        // ends the loop once it starts.
        QObject::connect(&mechanism, &BareMechanism::allDone, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        QElapsedTimer timer;
        timer.start();
        mechanism.start();
        app.exec();
        bench::printResult("seconds", timer.nsecsElapsed() / 1e9);
        bench::printResult("files", qint64(mechanism.completed()));
        return 0;
    }

    if (command == QLatin1String("free-port") && args.size() == 1) {
        // A port that was free a moment ago; the caller retries if nginx loses the race.
        QTcpServer server;
        // Listens on a port the system picks; the server closes when main returns, which frees the
        // port again for the caller.
        if (!server.listen(QHostAddress::LocalHost))
            return fail(server.errorString());
        bench::printResult("port", qint64(server.serverPort()));
        return 0;
    }

    return usage();
}
