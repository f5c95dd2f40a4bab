/*
 * Skinned button that loads its pictures at the given scale and takes its size and outline from
 * the normal one. It shows a state by swapping the window brush of its palette as the pointer
 * enters, leaves and presses. enable() and disable() set both the picture and the flag that every
 * mouse handler checks first.
 */
#include "app/widgets/abstractstatebutton.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>

namespace {

// A path that fails to load gives an empty pixmap, never null, so every later dereference stays
// valid; both sides scale alike, e.g. 200x60 at 0.5 gives 100x30.
QPixmap *loadScaled(const char *path, float scale) {
    const QPixmap picture(QString::fromUtf8(path));
    if (picture.isNull())
        return new QPixmap;
    const QSize size = picture.size() * qreal(scale);
    return new QPixmap(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

AbstractStateButton::AbstractStateButton(const char *normalPath, const char *hoverPath,
                                         const char *pressedPath, const char *disabledPath,
                                         float scale, QWidget *parent)
    : QWidget(parent) {
    m_normalPixmap = loadScaled(normalPath, scale);
    setFixedSize(m_normalPixmap->size());
    m_hoverPixmap = loadScaled(hoverPath, scale);
    m_pressedPixmap = loadScaled(pressedPath, scale);
    if (disabledPath)
        m_disabledPixmap = loadScaled(disabledPath, scale);

    QPalette palette;
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(*m_normalPixmap));
    setAutoFillBackground(true);
    setPalette(palette);
    // The mask comes from the normal picture's transparency, so only its opaque outline takes the
    // mouse.
    setMask(m_normalPixmap->mask());
}

AbstractStateButton::~AbstractStateButton() {
    delete m_normalPixmap;
    delete m_hoverPixmap;
    delete m_pressedPixmap;
    delete m_disabledPixmap;
}

void AbstractStateButton::enable() {
    m_disabled = false;
    showPicture(*m_normalPixmap);
}

void AbstractStateButton::disable() {
    m_disabled = true;
    showPicture(m_disabledPixmap ? *m_disabledPixmap : *m_pressedPixmap);
}

void AbstractStateButton::mousePressEvent(QMouseEvent *event) {
    if (m_disabled) {
        event->ignore();
        return;
    }
    // No release handler is shown here, so the pressed picture stays until the pointer leaves or
    // enable() runs.
    showPicture(*m_pressedPixmap);
    emit clicked();
}

void AbstractStateButton::enterEvent(QEvent *) {
    if (!m_disabled)
        showPicture(*m_hoverPixmap);
}

void AbstractStateButton::leaveEvent(QEvent *) {
    if (!m_disabled)
        showPicture(*m_normalPixmap);
}

void AbstractStateButton::showPicture(const QPixmap &picture) {
    QPalette palette;
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(picture));
    setPalette(palette);
}
