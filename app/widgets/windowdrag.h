#pragma once

#include <QMouseEvent>
#include <QWidget>

// The drag of a frameless window by its background, the same for every window of the launcher.
// Each window keeps its own state: whether a drag is under way, and the pointer's last position
// on the screen.

// The drag starts where the pointer is now.
inline void beginWindowDrag(const QMouseEvent *event, int &lastX, int &lastY) {
    lastX = event->globalPos().x();
    lastY = event->globalPos().y();
}

// Moves the window by the pointer's travel since its last position, which becomes this one.
inline void followWindowDrag(QWidget *window, const QMouseEvent *event, int &lastX, int &lastY) {
    const int globalX = event->globalPos().x();
    const int globalY = event->globalPos().y();
    window->move(window->x() + globalX - lastX, window->y() + globalY - lastY);
    lastX = globalX;
    lastY = globalY;
}
