#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <QtGlobal>

namespace testsupport {

// Every message written through Qt's logger while it lives, of any type and category, for tests
// that look at what the launcher writes, and on which thread. Messages may come from other
// threads. Warnings and failures still reach the test log.
class MessageCapture {
public:
    struct Line {
        QString text;
        QThread *thread; // the one that wrote it
    };

    MessageCapture() {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QStringList lines() const {
        QMutexLocker lock(&m_mutex);
        QStringList texts;
        texts.reserve(m_lines.size());
        for (const Line &line : m_lines)
            texts << line.text;
        return texts;
    }
    QVector<Line> linesWithThreads() const {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Debug lines of the "default" category, as the launcher writes them.
    QStringList debugLines() const {
        QMutexLocker lock(&m_mutex);
        return m_debugLines;
    }
    void clear() {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
        m_debugLines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        MessageCapture *self = s_current;
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append({message, QThread::currentThread()});
            if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0)
                self->m_debugLines << message;
        }
        if (type != QtDebugMsg && self->m_previous)
            self->m_previous(type, context, message);
    }

    static inline MessageCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QVector<Line> m_lines;
    QStringList m_debugLines;
};

} // namespace testsupport
