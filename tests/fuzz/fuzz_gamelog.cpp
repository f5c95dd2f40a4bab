// A game log in user/logs, collected by the log worker the way the launcher does it at start-up.
// The first byte of an input sets the scene, the rest is the log:
//   bit 0: an older "-1.log" of the same name is already there;
//   bits 1 and 2, as a number:
//     1: the log's name is a link to a file elsewhere that holds the rest of the input;
//     2: beside the log lie a link to /dev/zero, a link to a named pipe and a named pipe, all
//        named like logs;
//     3: a larger crash log is collected first, leaving 64 * (byte >> 3) bytes of the budget
//        (at several megabytes it is slow, and the budget needs few inputs).
// Whatever the log holds, the upload (when there is one) carries whole logs within the budget
// and the key once, as its last field; the log ends under its "-1.log" name with its content
// unchanged, or stays where it is when that name is taken; nothing outside user/logs changes.
// What is not a plain file is neither read nor renamed.
#include "app/config/launcherconfig.h"
#include "logupload/logworker.h"
#include "tests/fuzz/fuzztarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

namespace {

constexpr int kBudget = 4800000;
// 64 printable characters, punctuation among them, as an installation's key is.
const QByteArray kKey = "k3y+with/punct&uation=64-characters.long~enough?for:the#service!";

const QString kLog = QStringLiteral("pebblecrest-fuzz-0.log");
const QString kLogDone = QStringLiteral("pebblecrest-fuzz-1.log");
const QString kFiller = QStringLiteral("pebblecrest-a-filler-0.log");
const QString kFillerDone = QStringLiteral("pebblecrest-a-filler-1.log");
const QByteArray kOlder = "Pebblecrest 2.0.1 Session: 0ld-0001\nan older run\n";
const QString kLinked = QStringLiteral("outside/linked.log"); // below s_root
const QStringList kSpecials{QStringLiteral("pebblecrest-zero-0.log"),
                            QStringLiteral("pebblecrest-pipe-link-0.log"),
                            QStringLiteral("pebblecrest-pipe-0.log"), QStringLiteral("pipe")};

QString s_root;    // holds install/ and outside/
QString s_install; // the working directory
QMap<QString, QByteArray> s_before;
bool s_nothingToUpload = false;

// Receives the uploads: one request per connection, answered with an empty 200.
class UploadSink : public QObject {
public:
    UploadSink() {
        if (!m_server.listen(QHostAddress::LocalHost))
            fuzz::fail("no upload sink");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> takeBodies() { return std::exchange(m_bodies, {}); }

private:
    void read(QTcpSocket *socket) {
        Request &request = m_requests[socket];
        request.bytes += socket->readAll();
        if (request.bodyStart < 0) {
            const int headerEnd = request.bytes.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            request.bodyStart = headerEnd + 4;
            for (const QByteArray &line : request.bytes.left(headerEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    request.length = line.mid(15).trimmed().toInt();
            }
        }
        if (request.bytes.size() - request.bodyStart < request.length)
            return;
        m_bodies << request.bytes.mid(request.bodyStart, request.length);
        m_requests.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    struct Request {
        QByteArray bytes;
        int bodyStart = -1;
        int length = 0;
    };
    QTcpServer m_server;
    QMap<QTcpSocket *, Request> m_requests;
    QList<QByteArray> m_bodies;
};

UploadSink *s_sink = nullptr;

// Everything but the logs folder, which the worker is meant to change.
QMap<QString, QByteArray> snapshot(const QString &root) {
    QMap<QString, QByteArray> entries = fuzz::snapshotTree(root);
    for (auto it = entries.begin(); it != entries.end();) {
        if (it.key().startsWith(QLatin1String("install/user/logs/")) || it.key() == kLinked)
            it = entries.erase(it);
        else
            ++it;
    }
    return entries;
}

QByteArray fileContent(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A crash log the worker takes, of exactly `size` bytes, and its field in the upload. The last
// one is kept: building it costs more than collecting it.
struct Filler {
    QByteArray log;
    QByteArray field;
};

const Filler &fillerLog(int size) {
    static Filler filler;
    if (filler.log.size() == size)
        return filler;
    QByteArray &log = filler.log;
    log = "Pebblecrest 2.0.1 Session: f111-0001\n"
          "Traceback (most recent call last):\n";
    const int header = log.size();
    log.resize(size);
    char *bytes = log.data();
    for (int i = header; i < size; ++i)
        bytes[i] = (i % 80 == 79) ? '\n' : char('a' + i % 26);
    filler.field = "logs=" + log.toPercentEncoding();
    return filler;
}

void write(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    fuzz::writeFile(path, content);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (message == QLatin1String("No logs to upload."))
            s_nothingToUpload = true;
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            std::abort();
        }
    });
    new QCoreApplication(*argc, *argv); // lives as long as the process
    s_sink = new UploadSink;

    LauncherConfig config;
    config.webServiceBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(s_sink->port()));
    config.logUploadKey = kKey;
    LauncherConfig::install(config);

    s_root = fuzz::makeScratchFolder();
    s_install = QDir(s_root).filePath(QStringLiteral("install"));
    write(QDir(s_root).filePath(QStringLiteral("outside/keep.log")), kOlder);
    write(QDir(s_install).filePath(QStringLiteral("user/settings.json")), "{}");
    write(QDir(s_install).filePath(QStringLiteral("user/pebblecrest-0.log")), kOlder);
    write(QDir(s_install).filePath(QStringLiteral("pebblecrest-root-0.log")), kOlder);
    QDir().mkpath(QDir(s_install).filePath(QStringLiteral("user/logs")));
    if (!QDir::setCurrent(s_install))
        fuzz::fail("no installation folder");
    s_before = snapshot(s_root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const quint8 scene = data[0];
    const QByteArray log = fuzz::bytes(data + 1, size - 1);
    const bool olderThere = scene & 1;
    const int kind = (scene >> 1) & 3;
    const bool linked = kind == 1;
    const bool specials = kind == 2;
    const int room = 64 * (scene >> 3);
    static const Filler kNoFiller;
    const Filler &large = kind == 3 ? fillerLog(kBudget - room) : kNoFiller;
    const QByteArray &filler = large.log;
    const QByteArray logField = "logs=" + log.toPercentEncoding();

    QDir logs(QDir(s_install).filePath(QStringLiteral("user/logs")));
    logs.removeRecursively();
    QDir().mkpath(logs.path());
    const QString linkedPath = QDir(s_root).filePath(kLinked);
    if (linked) {
        write(linkedPath, log);
        if (!QFile::link(linkedPath, logs.filePath(kLog)))
            fuzz::fail("cannot make the link");
    } else {
        write(logs.filePath(kLog), log);
    }
    if (specials) {
        const QByteArray pipe = QFile::encodeName(logs.filePath(QStringLiteral("pipe")));
        const QByteArray logPipe = QFile::encodeName(logs.filePath(kSpecials.at(2)));
        if (mkfifo(pipe.constData(), 0600) != 0 || mkfifo(logPipe.constData(), 0600) != 0 ||
            !QFile::link(QStringLiteral("/dev/zero"), logs.filePath(kSpecials.at(0))) ||
            !QFile::link(QFile::decodeName(pipe), logs.filePath(kSpecials.at(1))))
            fuzz::fail("cannot make the special files");
    }
    if (olderThere)
        write(logs.filePath(kLogDone), kOlder);
    if (!filler.isEmpty())
        write(logs.filePath(kFiller), filler);

    s_nothingToUpload = false;
    QList<QByteArray> bodies;
    {
        LogWorker worker;
        worker.collectAndUpload();
        QCoreApplication::sendPostedEvents(); // the upload goes out from the worker's own thread
        QElapsedTimer waited;
        waited.start();
        while (!s_nothingToUpload && bodies.isEmpty() && waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            bodies = s_sink->takeBodies();
        }
        if (!s_nothingToUpload && bodies.isEmpty())
            fuzz::fail("neither an upload nor nothing to upload");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bodies += s_sink->takeBodies();

    if (bodies.size() > 1)
        fuzz::fail("more than one upload");
    if (!bodies.isEmpty()) {
        const QByteArray body = bodies.first();
        const QByteArray keyField = "&key=" + kKey.toPercentEncoding();
        if (!body.startsWith("&logs=") || !body.endsWith(keyField) ||
            body.indexOf("&key=") != body.size() - keyField.size())
            fuzz::fail("the key is not the one last field after the logs");
        const QList<QByteArray> fields = body.left(body.size() - keyField.size()).mid(1).split('&');
        qint64 carried = 0;
        for (const QByteArray &field : fields) {
            if (!field.startsWith("logs="))
                fuzz::fail("a field that is neither a log nor the key");
            if (field == logField)
                carried += log.size();
            else if (!filler.isEmpty() && field == large.field)
                carried += filler.size();
            else
                fuzz::fail("a field that is not one whole log, encoded as a form carries it");
        }
        if (carried > kBudget)
            fuzz::fail("an upload over the budget");
    }

    if (snapshot(s_root) != s_before)
        fuzz::fail("something outside user/logs changed");

    QStringList expected;
    if (!filler.isEmpty()) {
        expected << kFillerDone;
        if (fileContent(logs.filePath(kFillerDone)) != filler)
            fuzz::fail("the larger log changed");
    }
    if (specials)
        expected << kSpecials;
    if (linked) {
        expected << kLog;
        if (olderThere)
            expected << kLogDone;
        if (QFileInfo(logs.filePath(kLog)).symLinkTarget() != linkedPath ||
            fileContent(linkedPath) != log)
            fuzz::fail("the link or the file it leads to changed");
        if (!bodies.isEmpty())
            fuzz::fail("a file reached through a link was sent");
    } else if (olderThere) {
        expected << kLog << kLogDone;
        if (fileContent(logs.filePath(kLogDone)) != kOlder)
            fuzz::fail("the older log was replaced");
        if (fileContent(logs.filePath(kLog)) != log)
            fuzz::fail("the log changed");
    } else {
        expected << kLogDone;
        if (fileContent(logs.filePath(kLogDone)) != log)
            fuzz::fail("the log changed on its way to its new name");
    }
    expected.sort();
    if (logs.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name) != expected)
        fuzz::fail("the logs folder does not hold what it should");
    return 0;
}
