#include "logupload/logworker.h"

#include "app/config/boundedreply.h"
#include "app/config/configvalue.h"
#include "app/config/launcherconstants.h"
#include "app/config/transferrequest.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kTracebackMarker = QByteArrayLiteral("Traceback (most recent call last):");
const QByteArray kHardwareAccelerationMarker =
    QByteArrayLiteral("The application requested hardware acceleration, but your OpenGL");
const QByteArray kSoftwareRendererMarker =
    QByteArrayLiteral("The application requested a software renderer, but your OpenGL");
// Tested in this order; the first one found decides.
const QByteArray *const kOpenGLMarkers[] = {&kHardwareAccelerationMarker, &kSoftwareRendererMarker};
const QRegularExpression kSessionHeaderPattern(QStringLiteral("Session: [0-9a-z-]+\r?\n"));
// What the service accepts in one upload, counted in raw log bytes before encoding.
constexpr int kMaxLogUploadBytes = 4800000;
// The service acknowledges an upload in a line; the body is only written to the debug output.
// A megabyte is far beyond any acknowledgement and still nothing to hold.
constexpr qint64 kMaxUploadReplyBytes = 1024 * 1024;

const ConfigValue<QUrl> kUploadUrl{
    [](const LauncherConfig &c) { return c.serviceUrl(QStringLiteral("/api/uploadLogs")); }};
// Kept encoded, as the form carries it.
const ConfigValue<QByteArray> kUploadKey{
    [](const LauncherConfig &c) { return c.logUploadKey.toPercentEncoding(); }};

// Opens a log for reading only when it is a regular file of the folder itself. The game writes
// plain files there; a link could lead to a device that never ends, a pipe that never opens or
// another account's file, and a special file named like a log is none of the game's. The entry
// may change between the listing and the open, so the file that was opened is what is checked:
// a link is never followed, a pipe never waited for.
bool openRegularFile(QFile *file, const QString &path) {
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    file->setFileName(path);
    return file->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
#endif
}

} // namespace

LogWorker::LogWorker(QObject *parent)
    : QObject(parent)
    , m_totalSize(0)
    , m_logDir(QStringLiteral("user/logs")) {}

LogWorker::~LogWorker() {
    // The worker goes after its thread has finished (or on that thread), when no event loop would
    // carry out a deleteLater() of an upload still under way: its manager, and with it the
    // reply, go now.
    if (m_manager)
        m_manager->disconnect(this);
    delete m_manager.data();
    cleanup();
}

void LogWorker::collectAndUpload() {
    cleanup();
    if (!m_logDir.exists())
        return;

    // Links are left alone, neither read nor renamed; without QDir::System, pipes, devices and
    // sockets are not listed either.
    const QStringList names = m_logDir.entryList({QStringLiteral("pebblecrest*-0.log")},
                                                 QDir::Files | QDir::NoSymLinks, QDir::Size);
    for (const QString &name : names) {
        processLog(name);
        // Whatever was decided, the log is not looked at again; the rename never replaces an
        // older "-1.log", so such a log stays and comes up again at the next start. An entry
        // that has become something else than a plain file since the listing keeps its name.
        const QString path = m_logDir.filePath(name);
        const QFileInfo entry(path);
        if (entry.isFile() && !entry.isSymLink())
            QFile::rename(path,
                          QString(path).replace(QLatin1String("-0.log"), QLatin1String("-1.log")));
    }
    uploadLogs();
}

bool LogWorker::processLog(const QString &fileName) {
    qDebug() << "reading:" << fileName;
    const QString path = m_logDir.filePath(fileName);

    const qint64 room = qint64(kMaxLogUploadBytes) - m_totalSize;
    if (QFileInfo(path).size() > room)
        return false;
    QFile file;
    if (!openRegularFile(&file, path)) {
        qDebug() << "Failed to open log file for reading:" << fileName;
        return false;
    }
    if (file.size() > room)
        return false;

    // The game may still be writing: the log can have grown since its size was checked, and the
    // budget is a promise to the service. One read that stops just past the budget therefore
    // serves the header line as well, however long that line has become.
    const QByteArray content = file.read(room + 1);
    file.close();
    const int lineEnd = content.indexOf('\n');
    const QString firstLine = QString::fromUtf8(lineEnd < 0 ? content : content.left(lineEnd + 1));
    if (!kSessionHeaderPattern.match(firstLine).hasMatch()) {
        qDebug() << "skipping log file with invalid header:" << firstLine;
        return false;
    }
    if (content.size() > room)
        return false;

    for (const QByteArray *marker : kOpenGLMarkers) {
        if (content.contains(*marker)) {
            emit gpuWarning();
            return false;
        }
    }
    if (!content.contains(kTracebackMarker)) {
        qDebug() << "Skipping log as it does not have a traceback:" << fileName;
        return false;
    }

    m_postData.append("&logs=").append(content.toPercentEncoding());
    m_totalSize += content.size();
    return true;
}

void LogWorker::uploadLogs() {
    if (m_totalSize == 0) {
        qDebug() << "No logs to upload.";
        return;
    }
    m_postData.append("&key=").append(kUploadKey.get());
    // Sent from the worker's thread, so that the manager and the reply belong to the thread that
    // handles the reply; from here on only that thread touches the upload's state.
    QMetaObject::invokeMethod(
        this, [this] { sendUpload(); }, Qt::QueuedConnection);
}

void LogWorker::sendUpload() {
    m_manager = new QNetworkAccessManager;
    // The manager and its reply, with the reply's silence timer, belong to this thread and go
    // on it as it ends, whatever ended it: a deleteLater() posted to a thread that has stopped
    // is never carried out, and a timer cannot be stopped from another thread.
    connect(QThread::currentThread(), &QThread::finished, this, &LogWorker::releaseManager,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    QNetworkRequest request(kUploadUrl.get());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
    prepareTransfer(request);
    connect(m_manager, &QNetworkAccessManager::finished, this, &LogWorker::uploadDone);
    m_reply = m_manager->post(request, m_postData);
    // A body without end would keep the silence limit from ever running out.
    new BoundedReply(m_reply, kMaxUploadReplyBytes);
}

void LogWorker::releaseManager() {
    delete m_manager.data();
}

void LogWorker::uploadDone() {
    disconnect(m_manager, &QNetworkAccessManager::finished, this, &LogWorker::uploadDone);
    // A body over the bound is a failed upload, cancelled, however late its last bytes showed it.
    BoundedReply *body = BoundedReply::of(m_reply);
    if (body->failed())
        qDebug() << "Failed to upload logs:" << body->error();
    else
        qDebug() << body->takeBody();
    cleanup();
}

void LogWorker::cleanup() {
    if (m_manager)
        m_manager->deleteLater();
    if (m_reply)
        m_reply->deleteLater();
    m_postData.clear();
    m_totalSize = 0;
}
