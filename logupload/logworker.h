#pragma once

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Once per start, looks at the logs the game left in user/logs, sends those that record a crash
// (a traceback) to the web service in one form, and moves every log it looked at aside by
// renaming its "-0.log" ending to "-1.log". A log showing that the graphics driver could not
// give the game OpenGL is never sent; it raises gpuWarning() instead.
//
// The collection runs on the caller's thread (the GUI thread, so that a warning is shown at
// once). The upload's network manager and reply are made, read and released on the worker's own
// thread, the one that handles the reply.
class LogWorker : public QObject {
    Q_OBJECT
public:
    explicit LogWorker(QObject *parent = nullptr);
    ~LogWorker() override;

    void collectAndUpload();
    bool processLog(const QString &fileName);
    void uploadLogs();
    void cleanup();

signals:
    void gpuWarning();

public slots:
    void uploadDone();

private:
    void sendUpload();
    void releaseManager();

    int m_totalSize;
    QDir m_logDir;
    QByteArray m_postData;
    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
};
