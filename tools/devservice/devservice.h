#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

// A local stand-in for the launcher's two remote parties, the web service and the content
// server, on 127.0.0.1 only. Tests drive it in-process; the demo runs it as a program.
// Every setter may be called while the service runs; requests in flight see either the old or
// the new value.
namespace devservice {

// How one path misbehaves. Paths are compared with the request path without its query.
struct Fault {
    enum class Kind {
        None,
        Status,          // answer with `status` and a short body
        ResetAfterBytes, // announce the full length, send `bytes` bytes of the body, then reset
        NoContentLength, // send the body without a Content-Length (chunked)
        Trickle,         // send `bytes` bytes every `delayMs` milliseconds
        WrongBytes,      // send a body of the right length whose bytes differ
        Delay,           // wait `delayMs` milliseconds, then answer normally
        Redirect,        // answer 302 with Location: `location`
        Endless,         // send the body over and over without end (chunked)
        // Send the body compressed, with Content-Encoding naming the compression, whatever the
        // request accepts; with `bytes` above 0 the body is that many zero bytes instead, which
        // inflate from about a thousandth of their size.
        Gzip,
        Deflate,
    };
    Kind kind = Kind::None;
    int status = 500;
    qint64 bytes = 0;
    int delayMs = 0;
    QByteArray location;
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path;                              // as sent, query included
    QList<QPair<QByteArray, QByteArray>> headers; // in the order received
    QByteArray body;                              // raw, as received

    QByteArray header(const QByteArray &name) const; // first match, case-insensitive
};

// One account of the sign-in. A sign-in with the right user name and password answers with the
// token and game server, unless a second factor is pending: a keepwatch code (answered with
// "error" 8 until the request carries "keepwatchCode" equal to it) or a two-step code ("error"
// 11 until "twostepCode" matches). `errorCode` other than 0 makes every sign-in of the account
// fail with that code and `message`.
struct Account {
    QString username;
    QString password;
    QString token;
    QString gameserver;
    QString keepwatchCode;
    QString twoStepCode;
    int errorCode = 0;
    QString message;
};

// What a release folder alone does not say: paths the release removed, files that belong to
// some platforms only, and files with an "x86" variant, which lies in the folder under its
// download name (bin/client.dll -> bin/client_x86.dll) and is not listed as a file of its own.
struct ReleaseExtras {
    QStringList removedFiles;
    QMap<QString, QStringList> distributions; // path -> platform names
    QStringList x86;                          // paths whose variant lies beside them
    QString outdatedMessage;                  // with outdatedLink: the "outdatedMessage" object
    QString outdatedLink;
};

class DevService {
public:
    struct Options {
        bool tls = true;  // HTTPS with a certificate of the service's own test authority
        quint16 port = 0; // 0: a free port
        QString stateDir; // where the authority and certificate are kept; empty: a temporary one
        // Each log upload is told on standard error: the logs received (never the key), or
        // that the key was refused.
        bool reportUploads = false;
    };

    explicit DevService(const Options &options);
    ~DevService();
    DevService(const DevService &) = delete;
    DevService &operator=(const DevService &) = delete;

    bool start(QString *error); // listens on 127.0.0.1 in a thread of its own
    void stop();

    quint16 port() const;
    QString baseUrl() const;         // "https://127.0.0.1:<port>" (or http)
    QString releaseBaseUrl() const;  // baseUrl() + "/release/"
    QByteArray authorityPem() const; // the test authority's certificate (tls only)

    // Scenario: accounts, news, log-upload key and release, from a JSON file (see README of the
    // tool for its form). Returns false with a message naming the file on any fault.
    bool loadScenario(const QString &path, QString *error);

    // Web service.
    void setAccounts(const QList<Account> &accounts);
    void setNews(const QJsonArray &articles); // served as GET /api/news
    void setNewsBody(const QByteArray &body); // serve exactly these bytes as /api/news
    // Served as GET <path>, with headers that let a client cache it for a day.
    void putNewsImage(const QString &path, const QByteArray &bytes);
    // Answers every sign-in with exactly these bytes (status 200, JSON content type), whatever
    // the form holds: for replies that no account gives. A null array returns to the accounts.
    void setLoginReplyBody(const QByteArray &body);
    void setUploadKey(const QByteArray &key); // the plain key that /api/uploadLogs accepts
    QByteArray uploadKey() const;
    QList<QByteArray> uploadedLogs() const; // each "logs" field received, decoded

    // Content server, under /release/.
    // Serves the files of `folder` (relative paths) and a manifest built from them, with sizes and
    // SHA-384 digests; `launcherVersion` is the "win32" entry of "launcherVersions".
    bool setReleaseFolder(const QString &folder, const QString &launcherVersion, QString *error);
    bool setReleaseFolder(const QString &folder, const QString &launcherVersion,
                          const ReleaseExtras &extras, QString *error);
    QByteArray manifestBody() const;              // what GET /release/manifest.json serves now
    void setManifestBody(const QByteArray &body); // serve exactly these bytes as manifest.json
    void putFile(const QString &remoteName, const QByteArray &bytes); // /release/<remoteName>
    void removeFile(const QString &remoteName);

    // Fault injection and the request record.
    void setFault(const QString &path, const Fault &fault);
    void clearFaults();
    QList<RecordedRequest> requests() const;
    void clearRequests();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace devservice
