/*
 * Builds the window in which one article is read. The constructor swaps in an ArticleDocument,
 * paints and shapes the window from two resource pictures fitted to the form's size, fills in the
 * page and adds a close button that deletes the window. The three mouse handlers drag the window
 * while the left button is held; the press and move handlers share m_dragLastX and m_dragLastY
 * through the drag helpers.
 */
#include "news/newsdialog.h"
#include "ui_newsdialog.h"

#include "app/widgets/abstractstatebutton.h"
#include "app/widgets/windowdrag.h"
#include "news/articledocument.h"

#include <QBitmap>
#include <QFont>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>

NewsDialog::NewsDialog(QWidget *parent, QString html)
    : QDialog(parent)
    , ui(new Ui::NewsDialog) {
    ui->setupUi(this);
    // Set before setHtml below, so that the page is parsed into this document; it keeps the
    // default text option of the form's own document.
    auto *page = new ArticleDocument(ui->textBrowser);
    page->setDefaultTextOption(ui->textBrowser->document()->defaultTextOption());
    ui->textBrowser->setDocument(page);

    // Fitted once to the form's size; both pictures have the form's proportions.
    const QPixmap background = QPixmap(QStringLiteral(":/images/news_background.png"))
                                   .scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QPixmap shape = QPixmap(QStringLiteral(":/images/news_background_mask.png"))
                              .scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);

    QPalette skin;
    skin.setBrush(QPalette::All, QPalette::Window, QBrush(background));
    setAutoFillBackground(true);
    setPalette(skin);
    // Presses outside the mask picture's opaque shape do not reach the window.
    setMask(shape.mask());

    QFont font(QStringLiteral("Impress BT"));
    font.setPixelSize(20);
    ui->textBrowser->setFont(font);
    // Without this the viewport would paint over the painted background.
    ui->textBrowser->viewport()->setAutoFillBackground(false);
    ui->textBrowser->setHtml(html);
    // Articles are read, not followed: no selection, and links stay inert.
    ui->textBrowser->setTextInteractionFlags(Qt::NoTextInteraction);

    auto *closeButton = new AbstractStateButton(":/images/cancel.png", ":/images/cancel.png",
                                                ":/images/cancel_pressed.png", nullptr, 0.3f, this);
    closeButton->show();
    closeButton->move(width() - 30, 5);
    // The card holds the window through a QPointer, which turns null once the deletion runs.
    connect(
        closeButton, &AbstractStateButton::clicked, closeButton, [this] { deleteLater(); },
        Qt::DirectConnection);
}

NewsDialog::~NewsDialog() {
    delete ui;
}

void NewsDialog::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        beginWindowDrag(event, m_dragLastX, m_dragLastY);
    } else {
        m_dragging = false;
        event->ignore();
    }
}

void NewsDialog::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    else
        event->ignore();
}

void NewsDialog::mouseMoveEvent(QMouseEvent *event) {
    // A move with no left press under way is passed on, not dragged.
    if (!m_dragging) {
        event->ignore();
        return;
    }
    followWindowDrag(this, event, m_dragLastX, m_dragLastY);
}
