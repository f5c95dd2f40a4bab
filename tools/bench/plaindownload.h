#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
struct evp_md_ctx_st;

// The contrast to the patcher's bounded download: a plain readyRead loop (readAll, hash,
// write) on a reply whose read buffer is left unlimited, so the network library may buffer as
// much as arrives faster than the loop stores it.
class PlainDownload : public QObject {
    Q_OBJECT
public:
    PlainDownload(const QUrl &url, const QString &path, const QByteArray &expectedSha384Hex,
                  QObject *parent = nullptr);
    ~PlainDownload() override;

    void start();

    bool succeeded() const { return m_error.isEmpty() && m_finished; }
    QString error() const { return m_error; }
    qint64 bytesWritten() const { return m_bytes; }
    QByteArray sha384Hex() const { return m_digestHex; }

signals:
    void done();

private slots:
    void readChunk();
    void finished();

private:
    void fail(const QString &error);

    QUrl m_url;
    QFile m_file;
    QByteArray m_expected;
    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st *)> m_hash;
    qint64 m_bytes = 0;
    bool m_finished = false;
    QString m_error;
    QByteArray m_digestHex;
};
