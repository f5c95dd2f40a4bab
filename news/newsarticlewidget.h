#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class NewsDialog;
class QEvent;
class QGraphicsDropShadowEffect;
class QMouseEvent;
class QShowEvent;

namespace Ui {
class NewsArticleWidget;
}

// One article as a card in the main window's news list: its picture over its title, in a soft
// shadow that turns gold under the pointer. A left press opens the article in its own window,
// or deletes the card's window when it has one.
class NewsArticleWidget : public QWidget {
    Q_OBJECT

public:
    NewsArticleWidget(QWidget *parent, int index, QString title, QString text);

    // A card shows some ten lines of its title; laying out a longer one only holds up the
    // window, by about a millisecond per thousand characters, so the card keeps this much, or
    // one less where the cut would split a surrogate pair. The article's window shows the whole
    // title.
    static constexpr int kMostTitleCharacters = 500;
    ~NewsArticleWidget() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Shows a copy stretched to the picture area; keeps no pointer to `pixmap`. A card not yet
    // on screen has no area yet: the copy waits and is stretched once the card is shown.
    void setImage(QPixmap *pixmap);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showStretched(const QPixmap &picture);

    Ui::NewsArticleWidget *ui = nullptr;
    int m_index = 0;
    QGraphicsDropShadowEffect *m_shadow = nullptr;
    QString m_title;
    QString m_text;
    QPointer<NewsDialog> m_dialog;
    QPixmap m_waitingPicture; // a picture that came before the card was shown
};
