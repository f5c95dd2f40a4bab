#include "tools/devservice/devservice.h"
#include "tools/devservice/launcherini.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// Returns 2, so that each caller can end with "return fail(...)".
int fail(const QString &message) {
    std::fprintf(stderr, "pebblecrest-devservice: %s\n", qPrintable(message));
    return 2;
}

// Each byte is drawn from the system generator, uniform over 0 to 255.
QByteArray randomBytes(int size) {
    QByteArray bytes(size, '\0');
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pebblecrest-devservice"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the launcher's web service and content server."));
    parser.addHelpOption();
    const QCommandLineOption scenario(QStringLiteral("scenario"),
                                      QStringLiteral("Scenario file (JSON)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1 (default: a free one)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption http(QStringLiteral("http"), QStringLiteral("Serve plain HTTP."));
    const QCommandLineOption https(
        QStringLiteral("https"), QStringLiteral("Serve HTTPS with the test authority (default)."));
    const QCommandLineOption stateDir(
        QStringLiteral("state-dir"),
        QStringLiteral("Folder that keeps the test authority (default: a temporary one)."),
        QStringLiteral("DIR"));
    const QCommandLineOption printPort(QStringLiteral("print-port"),
                                       QStringLiteral("Print only the port once listening."));
    const QCommandLineOption launcherIni(
        QStringLiteral("launcher-ini"),
        QStringLiteral("Once listening, write FILE: a launcher.ini pointing at this service, with "
                       "the scenario's upload key and new credential key material."),
        QStringLiteral("FILE"));
    parser.addOptions({scenario, port, http, https, stateDir, printPort, launcherIni});
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    // showHelp prints the help and exits the process with the given code.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    if (parser.isSet(http) && parser.isSet(https))
        return fail(QStringLiteral("--http and --https exclude each other"));
    bool portOk = false;
    // A value such as "-1" or "abc" fails to parse, and "70000" parses but is above the port
    // range; both are refused.
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535)
        return fail(QStringLiteral("--port needs a number from 0 to 65535, not %1")
                        .arg(parser.value(port)));

    // Every thread the service starts inherits the blocked signals, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask is set before the service exists, so its threads start with these signals blocked.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    devservice::DevService::Options options;
    options.tls = !parser.isSet(http);
    options.port = quint16(portNumber);
    options.stateDir = parser.value(stateDir);
    // The program always reports uploads on standard error; tests that run the service in-process
    // choose for themselves.
    options.reportUploads = true;
    devservice::DevService service(options);

    QString error;
    // The scenario is loaded before listening, so the first request already sees its data.
    if (parser.isSet(scenario) && !service.loadScenario(parser.value(scenario), &error))
        return fail(error);
    if (!service.start(&error))
        return fail(error);
    // Before the port is printed, so that whoever waits for the port finds the file.
    if (parser.isSet(launcherIni)) {
        devservice::LauncherIni ini = devservice::LauncherIni::pointingAt(service);
        // pointingAt copies the service's key, which stays empty unless the scenario gave one.
        if (ini.uploadKey.isEmpty())
            return fail(QStringLiteral("--launcher-ini needs a scenario with an upload key"));
        // Fresh key material is drawn on every run: 128 bytes for the prefix and 32 for the salt.
        ini.credentialPasswordPrefix = randomBytes(128);
        ini.credentialSalt = randomBytes(32);
        if (!ini.write(parser.value(launcherIni), &error))
            return fail(error);
    }

    // With --print-port, the output is only the number and a newline, with nothing else on
    // standard output.
    if (parser.isSet(printPort))
        std::printf("%u\n", unsigned(service.port()));
    else
        std::printf("pebblecrest-devservice: serving %s\n", qPrintable(service.baseUrl()));
    std::fflush(stdout);

    int signal = 0;
    // Blocks until one of the blocked stop signals arrives; the service keeps serving on its own
    // threads meanwhile.
    sigwait(&stopSignals, &signal);
    service.stop();
    return 0;
}
