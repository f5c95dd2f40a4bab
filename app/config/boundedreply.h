#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>

// Reads the body of a reply as it arrives, up to a byte bound, so that a service that sends
// without end can cost neither unbounded memory nor an endless wait: the silence limit only
// ends a transfer that stops sending. Qt's network thread reads no further ahead than a small
// buffer; once the body would pass the bound the reply is aborted, which finishes it at once
// with QNetworkReply::OperationCanceledError, and the body read so far is let go. A deadline,
// where one is given, ends in the same way a reply that trickles on without end.
//
// Made right after the request is sent, before control returns to the event loop; it becomes
// the reply's child and goes with it. Its owner handles the reply's end as before (the
// manager's or the reply's finished()), finds the reader with of() and asks it whether the
// reply failed before it takes the body.
class BoundedReply : public QObject {
    Q_OBJECT
public:
    // `deadlineMs` above 0: the whole reply must have come within that many milliseconds.
    BoundedReply(QNetworkReply *reply, qint64 maxBytes, int deadlineMs = 0);

    // The reader made for `reply`, or null when there is none.
    static BoundedReply *of(const QNetworkReply *reply);

    qint64 maxBytes() const { return m_maxBytes; }

    // Once the reply has finished: whether it failed, for whatever reason, the reader's own
    // included. What is still buffered is read first, so that a body whose last bytes pass the
    // bound fails like one stopped on the way, although Qt took the reply for complete.
    bool failed();
    // The reply's error, or QNetworkReply::OperationCanceledError once the reader stopped it.
    QNetworkReply::NetworkError error() const;
    // What went wrong, in words: the reader's reason, or the reply's own error string.
    QString errorString() const;

    // The body went over the bound, or the reply announced a larger one.
    bool isOverBound() const { return m_stopped == Stop::OverBound; }

    // Once the reply has finished: the whole body, what is still buffered included. Empty when
    // the reply failed.
    QByteArray takeBody();

private:
    enum class Stop { None, OverBound, PastDeadline };

    void readAvailable();
    void stop(Stop reason);

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    int m_deadlineMs;
    Stop m_stopped = Stop::None;
    QByteArray m_body;
};
