#include "news/newsarticlewidget.h"
#include "ui_newsarticlewidget.h"

#include "news/newsdialog.h"

#include <QColor>
#include <QDebug>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPixmap>
#include <QShowEvent>

namespace {

const QColor kShadowNormalColor(63, 63, 63, 180);
const QColor kShadowHoverColor(255, 215, 0, 180);

// The title's first kMostTitleCharacters, one fewer where the cut would split a surrogate pair.
// The label shows plain text, so a "<" or "&" in the title is a character like any other.
QString cardTitle(const QString &title) {
    int cut = NewsArticleWidget::kMostTitleCharacters;
    if (title.size() <= cut)
        return title;
    if (title.at(cut - 1).isHighSurrogate() && title.at(cut).isLowSurrogate())
        --cut;
    return title.left(cut);
}

} // namespace

NewsArticleWidget::NewsArticleWidget(QWidget *parent, int index, QString title, QString text)
    : QWidget(parent)
    , ui(new Ui::NewsArticleWidget)
    , m_index(index)
    , m_title(title)
    , m_text(text) {
    ui->setupUi(this);

    ui->label->setFont(QFont(QStringLiteral("Grobold"), 15));
    ui->label->setText(cardTitle(title));

    m_shadow = new QGraphicsDropShadowEffect;
    m_shadow->setBlurRadius(30.0);
    m_shadow->setOffset(0, 0);
    m_shadow->setColor(kShadowNormalColor);
    setGraphicsEffect(m_shadow);
}

NewsArticleWidget::~NewsArticleWidget() {
    if (m_dialog)
        delete m_dialog.data();
    if (m_shadow)
        delete m_shadow;
    delete ui;
}

QSize NewsArticleWidget::sizeHint() const {
    return QSize(280, 242);
}

QSize NewsArticleWidget::minimumSizeHint() const {
    return sizeHint();
}

void NewsArticleWidget::setImage(QPixmap *pixmap) {
    // Before the window is first shown (a picture can arrive while the graphics-driver warning
    // is open) the layouts have not placed the card, and its picture area has no size yet.
    if (!isVisible()) {
        m_waitingPicture = *pixmap;
        return;
    }
    showStretched(*pixmap);
}

void NewsArticleWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_waitingPicture.isNull())
        return;
    // Once the layouts that showing the window set off have given the area its size.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_waitingPicture.isNull())
                return;
            showStretched(m_waitingPicture);
            m_waitingPicture = QPixmap();
        },
        Qt::QueuedConnection);
}

void NewsArticleWidget::showStretched(const QPixmap &picture) {
    const QSize area = ui->image->size();
    ui->image->setPixmap(picture.scaled(area, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    update();
}

void NewsArticleWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;

    qDebug() << m_dialog.data();
    if (m_dialog) {
        delete m_dialog.data();
        return;
    }

    // Filled in one pass: a "%1" in the title must not pull the text into the heading.
    const QString page =
        QStringLiteral("<h1><center>%1</center></h1><span>%2</span><br>").arg(m_title, m_text);
    m_dialog = new NewsDialog(this, page);
    m_dialog->show();
}

void NewsArticleWidget::enterEvent(QEvent *) {
    m_shadow->setColor(kShadowHoverColor);
}

void NewsArticleWidget::leaveEvent(QEvent *) {
    m_shadow->setColor(kShadowNormalColor);
}
