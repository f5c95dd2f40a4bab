#pragma once

#include "abstractstatebutton.h"
#include "loadingwidget.h"
#include "mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// What the tests of the sign-in and the game start look at in the main window.
namespace signintest {

inline AbstractStateButton *playButton(MainWindow *window) {
    for (AbstractStateButton *button : window->findChildren<AbstractStateButton *>()) {
        if (button->pos() == QPoint(655, 603))
            return button;
    }
    qFatal("no Play button");
    return nullptr;
}

inline QLineEdit *usernameInput(MainWindow *window) {
    return window->findChild<QLineEdit *>(QStringLiteral("usernameInput"));
}

inline QLineEdit *passwordInput(MainWindow *window) {
    return window->findChild<QLineEdit *>(QStringLiteral("passwordInput"));
}

inline QCheckBox *rememberBox(MainWindow *window) {
    return window->findChild<QCheckBox *>(QStringLiteral("rememberBox"));
}

inline LoadingWidget *loadingWidget(MainWindow *window) {
    return window->findChild<LoadingWidget *>();
}

// The managers the window made itself, in the order made: the news list's, then the sign-in's.
inline QNetworkAccessManager *loginManager(MainWindow *window) {
    const auto managers =
        window->findChildren<QNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly);
    Q_ASSERT(managers.size() == 2);
    return managers.at(1);
}

// Runs `act` on the first visible top-level widget of type T once one opens, from the modal
// loop that shows it. The returned timer is stopped when it has acted.
template <typename T>
QTimer *whenOpened(QObject *context, std::function<void(T *)> act, int *count = nullptr) {
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, act, count] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            T *found = qobject_cast<T *>(widget);
            if (found && found->isVisible()) {
                if (count)
                    ++*count;
                timer->stop();
                act(found);
                return;
            }
        }
    });
    timer->start();
    return timer;
}

// Every message written through Qt's logger, of any type and category, for tests that look for
// what the launcher writes. Messages may come from other threads.
class MessageCapture {
public:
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
            self->m_lines << message;
            if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0)
                self->m_debugLines << message;
        }
        // Warnings and failures still reach the test log.
        if (type != QtDebugMsg && self->m_previous)
            self->m_previous(type, context, message);
    }

    static inline MessageCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
    QStringList m_debugLines;
};

} // namespace signintest
