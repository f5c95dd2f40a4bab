#pragma once

#include <QDialog>
#include <QString>

class QMouseEvent;

namespace Ui {
class NewsDialog;
}

// The window in which one article is read: its page over a painted, shaped background, a
// close button in the top-right corner, and dragged by its background with the left button.
class NewsDialog : public QDialog {
    Q_OBJECT

public:
    NewsDialog(QWidget *parent, QString html);
    ~NewsDialog() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    Ui::NewsDialog *ui = nullptr;
    int m_dragLastX = 0;
    int m_dragLastY = 0;
    bool m_dragging = false;
};
