/*
 * Paints the progress bar itself from two pictures loaded at 85% of their size. The full picture
 * covers the bottom share that value() over maximum() gives. The percentage and status text are
 * drawn twice, once clipped to each part, in white and then in black. updateText() only replaces
 * the status string.
 */
#include "app/widgets/loadingwidget.h"

#include <QImage>
#include <QPainter>

namespace {

QImage *loadScaled(const QString &path) {
    const QImage image(path);
    if (image.isNull())
        return new QImage;
    return new QImage(
        image.scaled(image.size() * 0.85, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

LoadingWidget::LoadingWidget(QWidget *parent)
    : QProgressBar(parent)
    , m_font(QStringLiteral("Impress BT"))
    , m_statusText(QStringLiteral("Checking for updates...")) {
    m_emptyImage = loadScaled(QStringLiteral(":/images/loading_empty.png"));
    m_fullImage = loadScaled(QStringLiteral(":/images/loading_full.png"));
    setGeometry(480, 320, m_emptyImage->width(), m_emptyImage->height());
}

LoadingWidget::~LoadingWidget() {
    delete m_emptyImage;
    delete m_fullImage;
}

// The index is shown from 1, e.g. index 2 of 10 files reads "Updating file (3/10)".
void LoadingWidget::updateText(size_t minFiles, size_t maxFiles, QString filename) {
    m_statusText =
        QStringLiteral("Updating file (%1/%2):\n%3").arg(minFiles + 1).arg(maxFiles).arg(filename);
}

void LoadingWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // E.g. value 30 of maximum 100 at height 200 gives fill 0.3, so the filled part spans y 140 to
    // 200 and the empty part 0 to 140.
    const float fill = float(value()) / float(maximum());
    const float w = float(width());
    const float h = float(height());
    const QRect whole(0, 0, width(), height());
    const QRectF filled(0, h * (1 - fill), w, h * fill);
    const QRectF empty(0, 0, w, h * (1 - fill));
    const QRect status(QPoint(0, 60), QPoint(width() - 1, height() - 1));

    // Source and target rectangles are the same, so each picture draws unscaled and the full
    // picture's slice lines up exactly over the empty one.
    painter.drawImage(whole, *m_emptyImage, whole);
    painter.drawImage(filled, *m_fullImage, filled);

    const auto drawTexts = [&] {
        m_font.setPixelSize(35);
        painter.setFont(m_font);
        painter.drawText(whole, Qt::AlignCenter, QStringLiteral("%1%").arg(value()));
        m_font.setPixelSize(12);
        painter.setFont(m_font);
        painter.drawText(status, Qt::AlignCenter, m_statusText);
    };

    painter.setPen(Qt::white);
    // ReplaceClip lets the second clip replace the first instead of narrowing it to nothing.
    painter.setClipRect(filled, Qt::ReplaceClip);
    drawTexts();
    painter.setPen(Qt::black);
    painter.setClipRect(empty, Qt::ReplaceClip);
    drawTexts();

    painter.end();
    // Everything else on the window, the form and the picture buttons among it, draws over
    // the display.
    lower();
}
