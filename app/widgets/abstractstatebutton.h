#pragma once

#include <QWidget>

class QEvent;
class QMouseEvent;
class QPixmap;

// A skinned push button: shows one of its pictures as its whole background, takes its size and
// outline from the normal picture and announces every mouse press with clicked(). Its disabled
// state is its own; Qt's enabled property stays on, so a disabled button still gets the mouse
// and passes presses on to its parents.
class AbstractStateButton : public QWidget {
    Q_OBJECT

public:
    // disabledPath may be null: the disabled state then shows the pressed picture.
    AbstractStateButton(const char *normalPath, const char *hoverPath, const char *pressedPath,
                        const char *disabledPath, float scale, QWidget *parent);
    ~AbstractStateButton() override;

    void enable();
    void disable();

    bool m_disabled = false;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void showPicture(const QPixmap &picture);

    QPixmap *m_normalPixmap = nullptr;
    QPixmap *m_hoverPixmap = nullptr;
    QPixmap *m_pressedPixmap = nullptr;
    QPixmap *m_disabledPixmap = nullptr;
};
