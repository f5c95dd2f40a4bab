#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;
class QPixmap;

// Downloads and decodes the news pictures, one at a time, on the news thread. Every picture goes
// through a manager and disk cache of its own on the same cache folder, so cached pictures
// survive from one start to the next without a manager living longer than its picture.
class NewsWorker : public QObject {
    Q_OBJECT

public:
    explicit NewsWorker(QObject *parent = nullptr);
    ~NewsWorker() override;

    // A picture's address and bytes come from anywhere on the network: a reply may deliver at
    // most this much, and a picture may have at most this many pixels, before it is taken for
    // one that does not decode.
    static constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;
    static constexpr qint64 kMaxPicturePixels = 4096 * 4096;

signals:
    // Always a heap pixmap, empty when the picture could not be had; the receiver owns it.
    void gotImage(QPixmap *img);

private slots:
    void imageDownloaded();

public slots:
    void fetchImage(QUrl url);

private:
    void ensureManager();
    void releaseManager();

    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    QPointer<QNetworkDiskCache> m_cache;
};
