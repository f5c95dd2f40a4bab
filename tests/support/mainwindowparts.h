#pragma once

#include "app/mainwindow.h"
#include "app/widgets/abstractstatebutton.h"
#include "app/widgets/loadingwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QWidget>

#include <functional>

// What the tests look at in the main window, found the way a player finds them: the picture
// buttons by where they stand, the form's widgets by their object names.
namespace testsupport {

inline AbstractStateButton *pictureButtonAt(MainWindow *window, QPoint position) {
    for (AbstractStateButton *button : window->findChildren<AbstractStateButton *>()) {
        if (button->pos() == position)
            return button;
    }
    qFatal("no picture button at %d, %d", position.x(), position.y());
    return nullptr;
}

inline AbstractStateButton *playButton(MainWindow *window) {
    return pictureButtonAt(window, {655, 603});
}
inline AbstractStateButton *closeButton(MainWindow *window) {
    return pictureButtonAt(window, {820, 320});
}
inline AbstractStateButton *minimizeButton(MainWindow *window) {
    return pictureButtonAt(window, {780, 295});
}
inline AbstractStateButton *settingsButton(MainWindow *window) {
    return pictureButtonAt(window, {735, 270});
}

template <typename T> T *formChild(MainWindow *window, const char *name) {
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

inline QLineEdit *usernameInput(MainWindow *window) {
    return formChild<QLineEdit>(window, "usernameInput");
}
inline QLineEdit *passwordInput(MainWindow *window) {
    return formChild<QLineEdit>(window, "passwordInput");
}
inline QCheckBox *rememberBox(MainWindow *window) {
    return formChild<QCheckBox>(window, "rememberBox");
}
// The widget that holds the article cards, one under the other.
inline QWidget *newsArea(MainWindow *window) {
    return formChild<QWidget>(window, "scrollAreaWidgetContents");
}

inline LoadingWidget *loadingWidget(MainWindow *window) {
    return window->findChild<LoadingWidget *>();
}

// The managers the window made itself, in the order made: the news list's, then the sign-in's.
inline QNetworkAccessManager *newsManager(MainWindow *window) {
    const auto managers =
        window->findChildren<QNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly);
    Q_ASSERT(managers.size() == 2);
    return managers.at(0);
}
inline QNetworkAccessManager *loginManager(MainWindow *window) {
    const auto managers =
        window->findChildren<QNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly);
    Q_ASSERT(managers.size() == 2);
    return managers.at(1);
}

// Runs `act` on the first visible top-level widget of type T once one opens, also from the
// modal loop that shows it. The returned timer is stopped when it has acted.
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

} // namespace testsupport
