#include "logupload/logworker.h"

#include "app/config/configvalue.h"
#include "app/config/launcherconstants.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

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

const ConfigValue<QUrl> kUploadUrl{
    [](const LauncherConfig &c) { return c.serviceUrl(QStringLiteral("/api/uploadLogs")); }};
// Kept encoded, as the form carries it.
const ConfigValue<QByteArray> kUploadKey{
    [](const LauncherConfig &c) { return c.logUploadKey.toPercentEncoding(); }};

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

    const QStringList names =
        m_logDir.entryList({QStringLiteral("pebblecrest*-0.log")}, QDir::Files, QDir::Size);
    for (const QString &name : names) {
        processLog(name);
        // Whatever was decided, the log is not looked at again; the rename never replaces an
        // older "-1.log", so such a log stays and comes up again at the next start.
        const QString path = m_logDir.filePath(name);
        QFile::rename(path,
                      QString(path).replace(QLatin1String("-0.log"), QLatin1String("-1.log")));
    }
    uploadLogs();
}

bool LogWorker::processLog(const QString &fileName) {
    qDebug() << "reading:" << fileName;
    QFile file(m_logDir.filePath(fileName));

    const qint64 room = qint64(kMaxLogUploadBytes) - m_totalSize;
    if (file.size() > room)
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Failed to open log file for reading:" << fileName;
        return false;
    }

    const QString firstLine = QString::fromUtf8(file.readLine());
    if (!kSessionHeaderPattern.match(firstLine).hasMatch()) {
        qDebug() << "skipping log file with invalid header:" << firstLine;
        return false;
    }

    // The game may still be writing to the log: what is there now can be more than the size
    // that fitted a moment ago, and the budget is a promise to the service.
    file.seek(0);
    const QByteArray content = file.read(room + 1);
    file.close();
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
    QNetworkRequest request(kUploadUrl.get());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
    connect(m_manager, &QNetworkAccessManager::finished, this, &LogWorker::uploadDone);
    m_reply = m_manager->post(request, m_postData);
}

void LogWorker::uploadDone() {
    disconnect(m_manager, &QNetworkAccessManager::finished, this, &LogWorker::uploadDone);
    if (m_reply->error() != QNetworkReply::NoError)
        qDebug() << "Failed to upload logs:" << m_reply->error();
    else
        qDebug() << m_reply->readAll();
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
