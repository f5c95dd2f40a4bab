#pragma once

#include <QByteArray>
#include <QObject>

class QNetworkReply;

// Reads the body of a reply as it arrives, up to a byte bound, so that a service that sends
// without end can cost neither unbounded memory nor an endless wait: the silence limit only
// ends a transfer that stops sending. Qt's network thread reads no further ahead than a small
// buffer; once the body would pass the bound the reply is aborted, which finishes it at once
// with QNetworkReply::OperationCanceledError, and the body read so far is let go.
//
// Made right after the request is sent, before control returns to the event loop; it becomes
// the reply's child and goes with it. Its owner handles the reply's end as before (the
// manager's or the reply's finished()), finds the reader with of() and asks it for the body.
class BoundedReply : public QObject {
    Q_OBJECT
public:
    BoundedReply(QNetworkReply *reply, qint64 maxBytes);

    // The reader made for `reply`, or null when there is none.
    static BoundedReply *of(const QNetworkReply *reply);

    qint64 maxBytes() const { return m_maxBytes; }

    // True once the body went over the bound, or the reply announced a larger one: the reply was
    // aborted, or, read at its end, its last bytes went over.
    bool isOverBound() const { return m_overBound; }

    // Once the reply has finished: the whole body, what is still buffered included. Empty when
    // the body went over the bound; ask isOverBound() then.
    QByteArray takeBody();

private:
    void readAvailable();
    void stop();

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    bool m_overBound = false;
    QByteArray m_body;
};
