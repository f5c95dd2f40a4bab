// The program tst_exitdeadline runs: the launcher's window against a responder that holds one of
// its transfers (named by the argument) with a header line that never ends, which Qt's network
// thread reads on without ever returning to its event loop. Once that transfer is under way the
// window is closed and torn down under the exit deadline, as main does. Ends with
// kDeadlineStatus when the deadline ended it, with 0 when the teardown ended first.
#include "app/config/launcherconfig.h"
#include "app/exitdeadline.h"
#include "app/mainwindow.h"
#include "tests/support/offlineconfig.h"
#include "tests/support/rawhttpresponder.h"
#include "tests/support/threadfaultguard.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kDeadlineStatus = 3;
constexpr int kSetupFailedStatus = 2;

QByteArray answer(const QByteArray &contentType, const QByteArray &body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

bool waitFor(const std::function<bool()> &condition) {
    QDeadlineTimer deadline(20000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    testsupport::ThreadFaultGuard::install();
    const QByteArray held = argc > 1 ? QByteArray(argv[1]) : QByteArray();

    QTemporaryDir installation;
    testsupport::RawHttpResponder responder;
    QString error;
    if (!installation.isValid() || !QDir::setCurrent(installation.path()) ||
        !responder.start(&error)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return kSetupFailedStatus;
    }

    const QString base = responder.baseUrl();
    responder.setAnswer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    responder.setAnswerFor("/api/news",
                           answer("application/json",
                                  held == "/held.png"
                                      ? "[{\"title\": \"T\", \"short_text\": \"S\", \"image\": \"" +
                                            base.toUtf8() + "/held.png\"}]"
                                      : "[]"));
    responder.setAnswerFor(
        "/release/manifest.json",
        answer("application/json", held == "/release/held.dat"
                                       ? "{\"files\": {\"held.dat\": {\"size\": 10}}}"
                                       : "{\"files\": {}}"));
    responder.setAnswerFor("/api/login", answer("application/json", "{\"error\": 1}"));
    responder.setAnswerFor("/api/uploadLogs", answer("text/plain", "ok"));
    if (!held.isEmpty())
        responder.setAnswerFor(held, "HTTP/1.1 200 OK\r\nX-Filler: ", QByteArray(4096, 'a'));

    LauncherConfig config = testsupport::offlineConfig();
    config.webServiceBaseUrl = QUrl(base);
    config.releaseBaseUrls = QStringList{base + QStringLiteral("/release/")};
    LauncherConfig::install(config);

    // The news list and the manifest, then whatever else the held transfer needs first.
    int requests = 2;
    if (held == "/api/uploadLogs") {
        QDir().mkpath(QStringLiteral("user/logs"));
        QFile log(QStringLiteral("user/logs/pebblecrest-0.log"));
        if (!log.open(QIODevice::WriteOnly) ||
            log.write("Session: abc-123\nTraceback (most recent call last):\n  boom\n") <= 0)
            return kSetupFailedStatus;
        ++requests;
    }
    if (held == "/held.png" || held == "/release/held.dat")
        ++requests;

    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!waitFor([&] { return responder.requestCount() >= requests; }))
        return kSetupFailedStatus;
    if (held == "/api/login") {
        window->login();
        if (!waitFor([&] { return responder.requestCount() > requests; }))
            return kSetupFailedStatus;
    }
    // Well into the header that never ends.
    QDeadlineTimer settle(300);
    waitFor([&] { return settle.hasExpired(); });

    window->close();
    QElapsedTimer teardown;
    teardown.start();
    {
        const ExitDeadline deadline(kTeardownLimit, kDeadlineStatus);
        window.reset();
    }
    std::printf("teardown ended after %lld ms\n", teardown.elapsed());
    return 0;
}
