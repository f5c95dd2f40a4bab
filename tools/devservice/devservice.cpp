#include "tools/devservice/devservice.h"

#include "tools/devservice/formdata.h"
#include "tools/devservice/httpserver.h"
#include "tools/devservice/releasemanifest.h"
#include "tools/devservice/testauthority.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace devservice {
namespace {

// The largest piece read from a body per provider call or per deflate input step: 262144 bytes.
constexpr size_t kChunkBytes = 256 * 1024;

// Replaced in the news text on every request by the base URL of the running server.
const char kBaseUrlPlaceholder[] = "${BASE_URL}";

// A response body: bytes in memory (shared, never copied per request) or a file on disk.
struct Body {
    QByteArray bytes;
    // When non-empty, the body is read from this file and bytes is unused.
    QString filePath;
    // For a file body this is the size given when it was stored; reads stop here even if the file
    // on disk is longer.
    qint64 size = 0;

    static Body fromBytes(const QByteArray &bytes) { return {bytes, QString(), bytes.size()}; }
};

struct Answer {
    int status = 200;
    std::string contentType = "application/octet-stream";
    Body body;
    bool cacheable = false; // sent with headers that let a client keep it for a day
};

Answer jsonAnswer(const QJsonObject &object) {
    return {200, "application/json",
            Body::fromBytes(QJsonDocument(object).toJson(QJsonDocument::Compact))};
}

Answer textAnswer(int status, const QByteArray &text,
                  const std::string &contentType = "text/plain; charset=utf-8") {
    return {status, contentType, Body::fromBytes(text)};
}

// Matches the suffix case-insensitively, so "photo.JPG" gives image/jpeg; anything unknown gives
// application/octet-stream.
std::string contentTypeFor(const QString &path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("json"))
        return "application/json";
    return "application/octet-stream";
}

// Reads a body piece by piece, from memory or from an open file.
class BodyReader {
public:
    explicit BodyReader(const Body &body)
        : m_body(body) {
        // The file is opened once for the reader's lifetime; if opening fails every read returns
        // empty.
        if (!body.filePath.isEmpty()) {
            m_file.setFileName(body.filePath);
            m_ok = m_file.open(QIODevice::ReadOnly);
        }
    }

    // Up to `max` bytes from `offset`; the data stay valid until the next call.
    QByteArray read(qint64 offset, qint64 max) {
        // Clamps to what remains: size 1000, offset 900, max 262144 gives 100; at or past the end
        // gives nothing.
        const qint64 n = qMin(max, m_body.size - offset);
        if (!m_ok || n <= 0)
            return QByteArray();
        if (m_body.filePath.isEmpty())
            return QByteArray::fromRawData(m_body.bytes.constData() + offset, int(n));
        if (!m_file.seek(offset))
            return QByteArray();
        return m_file.read(n);
    }

private:
    Body m_body;
    QFile m_file;
    bool m_ok = true;
};

// Inverts every bit, so the length is kept but each byte differs from the original.
QByteArray flipped(QByteArray bytes) {
    for (char &c : bytes)
        c = char(~c);
    return bytes;
}

// The body as a server that compresses it sends it: gzip, or "deflate", which HTTP takes for the
// zlib format. With `zeros` above 0 that many zero bytes are compressed instead, fed a piece at a
// time, so that a body that inflates to gigabytes costs the service only its compressed form.
QByteArray compressedBody(Fault::Kind kind, const Body &body, qint64 zeros) {
    z_stream stream{};
    // zlib writes a gzip header and trailer when 16 is added to the window bits, and the zlib
    // format otherwise.
    const int windowBits = kind == Fault::Kind::Gzip ? 15 + 16 : 15;
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return QByteArray();
    BodyReader reader(body);
    const QByteArray zeroPiece(int(kChunkBytes), '\0');
    // With zeros set to 1 GiB, the loop below feeds 4096 pieces of 256 KiB.
    const qint64 total = zeros > 0 ? zeros : body.size;
    QByteArray packed;
    QByteArray out(64 * 1024, Qt::Uninitialized);
    for (qint64 offset = 0;;) {
        // The last zero piece is cut to the remainder, so exactly `zeros` bytes are fed.
        QByteArray in = zeros > 0 ? zeroPiece.left(int(qMin<qint64>(kChunkBytes, total - offset)))
                                  : reader.read(offset, kChunkBytes);
        offset += in.size();
        // The final step comes when the source runs dry, also on a failed file read, or when
        // offset reaches total; Z_FINISH then writes the trailer.
        const bool last = in.isEmpty() || offset >= total;
        stream.next_in = reinterpret_cast<Bytef *>(in.data());
        stream.avail_in = uInt(in.size());
        // A full output buffer means deflate may hold more output, so it is drained until room is
        // left over.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            packed.append(out.constData(), out.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
        if (last)
            break;
    }
    deflateEnd(&stream);
    return packed;
}

// Title and text are inserted as they are, without HTML escaping.
QByteArray page(const char *title, const char *text) {
    return QByteArray("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + title +
           "</title></head><body><h1>" + title + "</h1><p>" + text + "</p></body></html>\n";
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const {
    for (const auto &h : headers) {
        // Header names compare case-insensitively and the first match wins; a missing header gives
        // a null array.
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// State shared by the listener's handler threads and the public setters; every field from the
// mutex down is read and written only under it.
class DevService::Private {
public:
    explicit Private(const Options &o)
        : options(o) {}

    void handle(const httplib::Request &req, httplib::Response &res);
    void record(const httplib::Request &req);
    Answer route(const httplib::Request &req);
    Answer login(const QByteArray &body);
    Answer uploadLogs(const QByteArray &body);
    static void reportUpload(const QList<QByteArray> *logs); // null: refused
    void deliver(const Answer &answer, const Fault &fault, httplib::Response &res);
    bool pause(int ms) const;

    Options options;
    TestAuthority authority;
    // Holds the TLS state when none was configured; it is removed along with Private.
    std::unique_ptr<QTemporaryDir> temporaryState;
    std::unique_ptr<HttpServer> server;
    std::thread listener;
    // Set once by start() before the listener thread runs.
    quint16 port = 0;

    mutable std::mutex mutex;
    QList<Account> accounts;
    // Usernames that have given their keepwatch code; setAccounts empties it.
    QSet<QString> keepwatchPassed;
    // When non-null, login returns it for every request before any credential is checked.
    QByteArray loginReply;
    QByteArray news = "[]";
    QMap<QString, QByteArray> newsImages;
    QByteArray uploadKey;
    QList<QByteArray> uploads;
    // Null means no release and serves 404.
    QByteArray manifest;
    QMap<QString, Body> releaseFiles;
    QMap<QString, Fault> faults;
    QList<RecordedRequest> requests;
    QByteArray startedAt; // HTTP date, the Last-Modified of what may be cached
};

bool DevService::Private::pause(int ms) const {
    // Sleeps in steps of at most 20 ms so a stopping server is noticed; 50 ms becomes 20, 20, 10.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (server->isStopping())
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
    }
    return true;
}

void DevService::Private::record(const httplib::Request &req) {
    RecordedRequest r;
    r.method = QByteArray::fromStdString(req.method);
    r.path = QByteArray::fromStdString(req.target);
    r.body = QByteArray::fromStdString(req.body);
    // Headers are taken from the raw bytes the stream consumed, keeping their order and spelling
    // as sent.
    if (ConnectionStream *stream = HttpServer::currentStream()) {
        const QByteArray raw = stream->consumed();
        // The header block ends at the first blank line; without one all consumed bytes are
        // scanned.
        const int end = raw.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = raw.left(end < 0 ? raw.size() : end).split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    requests.append(r);
}

void DevService::Private::handle(const httplib::Request &req, httplib::Response &res) {
    record(req);
    Fault fault;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Faults are keyed by the request path without its query, while the record above keeps the
        // raw target.
        fault = faults.value(QString::fromStdString(req.path));
    }
    switch (fault.kind) {
    // Status and redirect faults answer without routing, so login and uploads never run for that
    // path.
    case Fault::Kind::Status:
        res.status = fault.status;
        res.set_content("injected fault\n", "text/plain");
        return;
    case Fault::Kind::Redirect:
        res.set_redirect(fault.location.toStdString(), 302);
        return;
    case Fault::Kind::Delay:
        // If the server starts stopping during the delay, the response is left as the library made
        // it.
        if (!pause(fault.delayMs))
            return;
        break;
    default:
        break;
    }
    const Answer answer = route(req);
    deliver(answer, fault, res);
    // These headers are added after deliver; only news images are marked cacheable.
    if (answer.cacheable) {
        res.set_header("Cache-Control", "public, max-age=86400");
        res.set_header("Last-Modified", startedAt.toStdString());
    }
}

Answer DevService::Private::route(const httplib::Request &req) {
    const QString path = QString::fromStdString(req.path);
    // HEAD is routed like GET.
    const bool get = req.method == "GET" || req.method == "HEAD";
    const bool post = req.method == "POST";
    const QByteArray body = QByteArray::fromStdString(req.body);

    // These two are dispatched before the lock below because they take the same non-recursive
    // mutex themselves.
    if (post && path == QLatin1String("/api/login"))
        return login(body);
    if (post && path == QLatin1String("/api/uploadLogs"))
        return uploadLogs(body);
    if (!get)
        return textAnswer(405, "method not allowed\n");

    std::lock_guard<std::mutex> lock(mutex);
    if (path == QLatin1String("/api/news")) {
        QByteArray text = news;
        text.replace(kBaseUrlPlaceholder, QByteArray(QStringLiteral("%1://127.0.0.1:%2")
                                                         .arg(options.tls ? "https" : "http")
                                                         .arg(port)
                                                         .toUtf8()));
        return {200, "application/json", Body::fromBytes(text)};
    }
    if (path == QLatin1String("/forgotpass"))
        return textAnswer(200,
                          page("Forgotten password", "Ask the development team for a new one."),
                          "text/html; charset=utf-8");
    if (path.startsWith(QLatin1String("/issues/")))
        return textAnswer(200,
                          page("Graphics driver", "Install the newest driver of your graphics "
                                                  "card and start the game again."),
                          "text/html; charset=utf-8");
    if (path == QLatin1String("/release/manifest.json")) {
        if (manifest.isNull())
            return textAnswer(404, "no release\n");
        return {200, "application/json", Body::fromBytes(manifest)};
    }
    if (path.startsWith(QLatin1String("/release/"))) {
        // mid(9) strips "/release/", so "/release/data/a.pak" looks up "data/a.pak".
        const auto file = releaseFiles.constFind(path.mid(9));
        if (file == releaseFiles.cend())
            return textAnswer(404, "not found\n");
        // The Body is copied out under the lock; a file body is then read by the provider without
        // it.
        return {200, "application/octet-stream", *file};
    }
    const auto image = newsImages.constFind(path);
    if (image != newsImages.cend())
        return {200, contentTypeFor(path), Body::fromBytes(*image), true};
    return textAnswer(404, "not found\n");
}

Answer DevService::Private::login(const QByteArray &body) {
    const FormItems form = parseForm(body);
    const QString username = QString::fromUtf8(formValue(form, "username"));
    const QString password = QString::fromUtf8(formValue(form, "password"));

    std::lock_guard<std::mutex> lock(mutex);
    if (!loginReply.isNull())
        return {200, "application/json", Body::fromBytes(loginReply)};
    const Account *account = nullptr;
    // The loop does not stop at a match, so with duplicate usernames the last account wins.
    for (const Account &a : accounts) {
        if (a.username == username)
            account = &a;
    }
    if (!account || account->password != password)
        return jsonAnswer({{"error", 1}, {"message", "Wrong user name or password."}});
    // An account's own error code is returned only after its password matched.
    if (account->errorCode != 0)
        return jsonAnswer({{"error", account->errorCode}, {"message", account->message}});

    // Once a keepwatch code was given, the account is trusted for the rest of the run; a two-step
    // code is asked for at every sign-in.
    if (!account->keepwatchCode.isEmpty() && !keepwatchPassed.contains(username)) {
        const QByteArray code = formValue(form, "keepwatchCode");
        if (code.isEmpty())
            return jsonAnswer({{"error", 8}});
        if (QString::fromUtf8(code) != account->keepwatchCode)
            return jsonAnswer({{"error", 9}});
        keepwatchPassed.insert(username);
    }
    if (!account->twoStepCode.isEmpty()) {
        const QByteArray code = formValue(form, "twostepCode");
        if (code.isEmpty())
            return jsonAnswer({{"error", 11}});
        if (QString::fromUtf8(code) != account->twoStepCode)
            return jsonAnswer({{"error", 12}});
    }
    return jsonAnswer({{"token", account->token}, {"gameserver", account->gameserver}});
}

Answer DevService::Private::uploadLogs(const QByteArray &body) {
    const FormItems form = parseForm(body);
    QList<QByteArray> received;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const QByteArray key = formValue(form, "key");
        // An empty upload key refuses every upload, even one that sends an empty key.
        if (uploadKey.isEmpty() || key != uploadKey) {
            if (options.reportUploads)
                reportUpload(nullptr);
            return textAnswer(403, "wrong key\n");
        }
        // Every form item named "logs" is kept, in order; repeated names are expected.
        for (const auto &item : form) {
            if (item.first == "logs")
                received.append(item.second);
        }
        uploads.append(received);
    }
    // Reported after the lock is released, so writing to stderr does not hold up other requests.
    if (options.reportUploads)
        reportUpload(&received);
    return textAnswer(200,
                      QByteArray("received ") + QByteArray::number(received.size()) + " logs\n");
}

void DevService::Private::reportUpload(const QList<QByteArray> *logs) {
    QByteArray text;
    if (!logs) {
        text = "pebblecrest-devservice: log upload refused: wrong or missing key\n";
    } else {
        text = "pebblecrest-devservice: log upload of " + QByteArray::number(logs->size()) +
               " log(s)\n";
        // Enough of each log to recognise it; a log may be megabytes long.
        for (const QByteArray &log : *logs) {
            text += "  --- " + QByteArray::number(log.size()) + " bytes\n";
            const QList<QByteArray> lines = log.split('\n');
            // At most 12 lines are printed; the empty piece that follows a final newline is
            // skipped, so "a\nb\n" prints two lines.
            for (int i = 0; i < lines.size() && i < 12; ++i) {
                if (i == lines.size() - 1 && lines.at(i).isEmpty())
                    break;
                text += "  | " + lines.at(i) + "\n";
            }
            if (lines.size() > 12)
                text += "  | ...\n";
        }
    }
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

void DevService::Private::deliver(const Answer &answer, const Fault &fault,
                                  httplib::Response &res) {
    res.status = answer.status;
    const Body body = answer.body;
    // Compressed faults build the whole compressed body in memory and send it with a fixed length;
    // fault.bytes serves as the zero count.
    if (fault.kind == Fault::Kind::Gzip || fault.kind == Fault::Kind::Deflate) {
        res.set_header("Content-Encoding", fault.kind == Fault::Kind::Gzip ? "gzip" : "deflate");
        // A type the library does not compress on its own, which would compress it twice.
        res.set_content(compressedBody(fault.kind, body, fault.bytes).toStdString(),
                        "application/octet-stream");
        return;
    }
    // Shared so that every copy of the provider lambda uses one reader and keeps its file open
    // across calls.
    auto reader = std::make_shared<BodyReader>(body);

    // Endless with an empty body falls through to the cases below.
    if (fault.kind == Fault::Kind::Endless && body.size > 0) {
        HttpServer *srv = server.get();
        res.set_chunked_content_provider(
            answer.contentType, [reader, body, srv](size_t offset, httplib::DataSink &sink) {
                // Whole pieces, the body repeated as often as it fits: a short body sent a copy
                // at a time would cost a chunk, and a TLS record, for every few bytes.
                QByteArray chunk;
                // Fills up to 256 KiB, wrapping around the body: a 100-byte body gives 2621 copies
                // plus 44 bytes, and the next call, at that offset, starts at byte 44.
                while (chunk.size() < qint64(kChunkBytes)) {
                    const QByteArray piece =
                        reader->read(qint64((offset + size_t(chunk.size())) % size_t(body.size)),
                                     qint64(kChunkBytes) - chunk.size());
                    if (piece.isEmpty())
                        break;
                    chunk += piece;
                }
                // sink.done() is never called, so the stream ends only when a write fails or the
                // server stops.
                return !chunk.isEmpty() && sink.write(chunk.constData(), size_t(chunk.size())) &&
                       !srv->isStopping();
            });
        return;
    }
    if (fault.kind == Fault::Kind::NoContentLength) {
        res.set_chunked_content_provider(
            answer.contentType, [reader, body](size_t offset, httplib::DataSink &sink) {
                // Chunked transfer sends no Content-Length; done() is called once offset plus this
                // chunk reaches the body size.
                const QByteArray chunk = reader->read(qint64(offset), kChunkBytes);
                if (!chunk.isEmpty() && !sink.write(chunk.constData(), size_t(chunk.size())))
                    return false;
                if (qint64(offset) + chunk.size() >= body.size)
                    sink.done();
                return true;
            });
        return;
    }
    // An empty body gets zero-length content instead of a provider.
    if (body.size == 0) {
        res.set_content(std::string(), answer.contentType);
        return;
    }

    const Fault f = fault;
    HttpServer *srv = server.get();
    res.set_content_provider(
        size_t(body.size), answer.contentType,
        [this, reader, f, srv](size_t offset, size_t length, httplib::DataSink &sink) {
            // length is what the library still expects of the body.
            qint64 max = qint64(qMin<size_t>(length, kChunkBytes));
            if (f.kind == Fault::Kind::Trickle)
                max = qMax<qint64>(1, qMin(max, f.bytes));
            if (f.kind == Fault::Kind::ResetAfterBytes) {
                // With f.bytes 1000, the first call sends up to 1000 bytes; the call at offset
                // 1000 finds nothing left, asks for a reset and aborts.
                const qint64 left = f.bytes - qint64(offset);
                if (left <= 0) {
                    if (ConnectionStream *stream = HttpServer::currentStream())
                        stream->resetOnClose();
                    return false;
                }
                max = qMin(max, left);
            }
            QByteArray chunk = reader->read(qint64(offset), max);
            // An empty read, such as from a file that cannot be read, aborts the response.
            if (chunk.isEmpty())
                return false;
            if (f.kind == Fault::Kind::WrongBytes)
                chunk = flipped(chunk);
            if (!sink.write(chunk.constData(), size_t(chunk.size())))
                return false;
            // The delay runs after each piece shorter than what remains, so none follows the piece
            // that completes the body.
            if (f.kind == Fault::Kind::Trickle && size_t(chunk.size()) < length &&
                !pause(f.delayMs))
                return false;
            return !srv->isStopping();
        });
}

DevService::DevService(const Options &options)
    : d(std::make_unique<Private>(options)) {}

DevService::~DevService() {
    stop();
}

bool DevService::start(QString *error) {
    // A second start while running does nothing and reports success.
    if (d->server)
        return true;
    // Ignored for the whole process, so a write to a closed peer returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    QString stateDir = d->options.stateDir;
    // TLS without a state directory uses a temporary one, so a fresh authority is loaded or
    // created each run.
    if (d->options.tls && stateDir.isEmpty()) {
        d->temporaryState = std::make_unique<QTemporaryDir>();
        stateDir = d->temporaryState->path();
    }
    if (d->options.tls && !d->authority.loadOrCreate(stateDir, error))
        return false;

    auto server = std::make_unique<HttpServer>();
    if (d->options.tls &&
        !server->useTls(d->authority.serverCertificatePem(), d->authority.serverKeyPem())) {
        *error = QStringLiteral("%1: the test certificate cannot be used").arg(stateDir);
        return false;
    }
    Private *p = d.get();
    // The raw Private pointer stays valid because stop() joins the listener before Private is
    // destroyed.
    const auto handler = [p](const httplib::Request &req, httplib::Response &res) {
        p->handle(req, res);
    };
    // The library refuses a form body over 8 KiB before a plain handler sees it; a log upload
    // carries megabytes, so its body is read here.
    server->Post("/api/uploadLogs", [p](const httplib::Request &req, httplib::Response &res,
                                        const httplib::ContentReader &content) {
        // A copy of the request receives the streamed body before it goes through the common
        // handle path.
        httplib::Request whole = req;
        content([&whole](const char *data, size_t length) {
            whole.body.append(data, length);
            return true;
        });
        p->handle(whole, res);
    });
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);

    // Port 0 asks for any free port; the chosen one is stored below.
    int port = d->options.port;
    if (port == 0) {
        port = server->bind_to_any_port("127.0.0.1");
    } else if (!server->bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    // The message shows the requested port, which is 0 when any port was asked for.
    if (port <= 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(d->options.port);
        return false;
    }
    d->port = quint16(port);
    // The C locale keeps day and month names in English, as an HTTP date needs.
    d->startedAt = QLocale::c()
                       .toString(QDateTime::currentDateTimeUtc(),
                                 QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                       .toLatin1();
    d->server = std::move(server);
    HttpServer *running = d->server.get();
    // start() returns while the listener serves on its own thread.
    d->listener = std::thread([running] { running->listen_after_bind(); });
    return true;
}

void DevService::stop() {
    if (!d->server)
        return;
    // Stopping and joining before the reset ensures no handler still uses the server when it is
    // destroyed.
    d->server->stopServing();
    if (d->listener.joinable())
        d->listener.join();
    d->server.reset();
}

quint16 DevService::port() const {
    return d->port;
}

QString DevService::baseUrl() const {
    // Built the same way as the news placeholder, so both give the same base URL.
    return QStringLiteral("%1://127.0.0.1:%2").arg(d->options.tls ? "https" : "http").arg(d->port);
}

QString DevService::releaseBaseUrl() const {
    return baseUrl() + QStringLiteral("/release/");
}

QByteArray DevService::authorityPem() const {
    return d->authority.authorityPem();
}

void DevService::setAccounts(const QList<Account> &accounts) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->accounts = accounts;
    // Replacing the accounts forgets every keepwatch pass.
    d->keepwatchPassed.clear();
}

void DevService::setNews(const QJsonArray &articles) {
    const QByteArray text = QJsonDocument(articles).toJson(QJsonDocument::Compact);
    std::lock_guard<std::mutex> lock(d->mutex);
    d->news = text;
}

void DevService::setNewsBody(const QByteArray &body) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->news = body;
}

void DevService::putNewsImage(const QString &path, const QByteArray &bytes) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->newsImages.insert(path, bytes);
}

void DevService::setUploadKey(const QByteArray &key) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->uploadKey = key;
}

QByteArray DevService::uploadKey() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->uploadKey;
}

QList<QByteArray> DevService::uploadedLogs() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->uploads;
}

bool DevService::setReleaseFolder(const QString &folder, const QString &launcherVersion,
                                  QString *error) {
    return setReleaseFolder(folder, launcherVersion, ReleaseExtras(), error);
}

bool DevService::setReleaseFolder(const QString &folder, const QString &launcherVersion,
                                  const ReleaseExtras &extras, QString *error) {
    QByteArray manifest;
    QMap<QString, ReleaseFile> files;
    if (!buildReleaseManifest(folder, launcherVersion, extras, &manifest, &files, error))
        return false;
    QMap<QString, Body> bodies;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        bodies.insert(it.key(), Body{QByteArray(), it->diskPath, it->size});
    std::lock_guard<std::mutex> lock(d->mutex);
    // Manifest and files change under one lock, so a request never sees one without the other.
    d->manifest = manifest;
    d->releaseFiles = bodies;
    return true;
}

QByteArray DevService::manifestBody() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->manifest;
}

void DevService::setLoginReplyBody(const QByteArray &body) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->loginReply = body;
}

void DevService::setManifestBody(const QByteArray &body) {
    std::lock_guard<std::mutex> lock(d->mutex);
    // A null body is stored as an empty one, so the manifest path serves an empty 200 rather than
    // 404.
    d->manifest = body.isNull() ? QByteArray("") : body;
}

void DevService::putFile(const QString &remoteName, const QByteArray &bytes) {
    std::lock_guard<std::mutex> lock(d->mutex);
    // Replaces any file of the same name, including one served from disk.
    d->releaseFiles.insert(remoteName, Body::fromBytes(bytes));
}

void DevService::removeFile(const QString &remoteName) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->releaseFiles.remove(remoteName);
}

void DevService::setFault(const QString &path, const Fault &fault) {
    std::lock_guard<std::mutex> lock(d->mutex);
    // One fault per path; setting another replaces it.
    d->faults.insert(path, fault);
}

void DevService::clearFaults() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.clear();
}

QList<RecordedRequest> DevService::requests() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

void DevService::clearRequests() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

} // namespace devservice
