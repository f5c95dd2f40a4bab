#pragma once

#include <QApplication>
#include <QMetaType>
#include <QMouseEvent>
#include <QPoint>
#include <QVector>
#include <QWidget>

namespace testsupport {

// Sends one mouse event straight to `target` at a screen position, as Qt's implicit grab
// delivers every event of a press to the widget under the press.
inline void sendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button,
                      Qt::MouseButtons held, QPoint global) {
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The same in the middle of `target`, holding the button except on a release.
inline void sendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button) {
    const QPoint middle(target->width() / 2, target->height() / 2);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    sendMouse(target, type, button, held, target->mapToGlobal(middle));
}

// One step of a drag table: an event at an offset from the press, in screen coordinates.
struct MouseStep {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons held;
    QPoint delta;
};
using MouseSteps = QVector<MouseStep>;

// A press of `button`, with the buttons in `alsoHeld` still down from earlier presses.
inline MouseStep press(Qt::MouseButton button = Qt::LeftButton, QPoint delta = {},
                       Qt::MouseButtons alsoHeld = Qt::NoButton) {
    return {QEvent::MouseButtonPress, button, button | alsoHeld, delta};
}
inline MouseStep move(QPoint delta, Qt::MouseButtons held = Qt::LeftButton) {
    return {QEvent::MouseMove, Qt::NoButton, held, delta};
}
inline MouseStep release(Qt::MouseButton button = Qt::LeftButton, QPoint delta = {},
                         Qt::MouseButtons held = Qt::NoButton) {
    return {QEvent::MouseButtonRelease, button, held, delta};
}

// Plays the steps on `target`, each at `start` plus its offset.
inline void sendMouseSteps(QWidget *target, QPoint start, const MouseSteps &steps) {
    for (const MouseStep &step : steps)
        sendMouse(target, step.type, step.button, step.held, start + step.delta);
}

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::MouseSteps)
