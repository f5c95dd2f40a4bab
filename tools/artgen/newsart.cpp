/*
 * Paints one news picture from a NewsPicture's colours, seed and caption onto a 480 x 270
 * transparent canvas, using the shared helpers from painting.h. The layers go back to front: a
 * sky-to-ground gradient, a sun glow, two ridges of hills, grain over the whole frame, three
 * pebbles, and the caption in gold lettering over the top part. The seed shifts the phase of both
 * hill ridges and seeds the grain, so each article gets its own landscape that comes out the same
 * on every run.
 */
#include "tools/artgen/newsart.h"
#include "tools/artgen/painting.h"

#include <QPainter>
#include <QtMath>

namespace artgen {

namespace {

void hills(QPainter &p, const QRectF &box, qreal level, qreal height, const QColor &color,
           qreal phase) {
    QPainterPath path(QPointF(box.left(), box.bottom()));
    // Samples every 8 px and runs one step past the right edge, so the ridge reaches all the way
    // across before the path drops back to the bottom corner.
    for (qreal x = box.left(); x <= box.right() + 8; x += 8) {
        const qreal y = level - height * (0.5 + 0.3 * qSin(x / 61.0 + phase) +
                                          0.2 * qSin(x / 23.0 + 2 * phase));
        path.lineTo(x, y);
    }
    path.lineTo(box.right(), box.bottom());
    path.closeSubpath();
    p.fillPath(path, color);
}

// A pebble: a rounded stone with a highlight.
void pebble(QPainter &p, QPointF centre, qreal radius, const QColor &color) {
    QPainterPath shape;
    shape.addEllipse(centre, radius * 1.3, radius);
    // The shadow falls a quarter radius below the stone and is drawn first, so the stone covers
    // its upper part.
    dropShadow(p, shape, QPointF(0, radius * 0.25), radius * 0.3, QColor(0, 0, 0, 110));
    p.fillPath(shape, radialGradient(centre - QPointF(radius * 0.4, radius * 0.4), radius * 1.8,
                                     {{0.0, color.lighter(150)}, {1.0, color.darker(160)}}));
    QPainterPath shine;
    shine.addEllipse(centre - QPointF(radius * 0.45, radius * 0.45), radius * 0.35, radius * 0.2);
    p.fillPath(shine, QColor(255, 255, 255, 120));
}

} // namespace

QImage drawNewsPicture(const NewsPicture &picture) {
    const int width = 480;
    const int height = 270;
    QImage image = canvas(width, height);
    QPainter p(&image);
    preparePainter(p);
    const QRectF box(0, 0, width, height);

    p.fillRect(box, verticalGradient(0, height, {{0.0, picture.sky}, {1.0, picture.ground}}));
    QPainterPath sun;
    sun.addEllipse(QPointF(width * 0.78, height * 0.28), 34, 34);
    p.fillPath(sun, radialGradient(QPointF(width * 0.78, height * 0.28), 60,
                                   {{0.0, QColor(255, 246, 200)}, {1.0, QColor(255, 210, 90, 0)}}));
    hills(p, box, height * 0.72, 70, picture.ground.darker(115), picture.seed * 0.7);
    hills(p, box, height * 0.86, 50, picture.ground.darker(145), picture.seed * 1.9);
    QPainterPath whole;
    whole.addRect(box);
    speckle(p, whole, 900, quint32(picture.seed), 22);

    // The pebbles sit at x 96, 148.8 and 201.6, and the middle one is raised from y 226.8 to
    // 218.7. Their radii are 16, 13 and 10, and each is a step darker than the one before.
    for (int i = 0; i < 3; ++i)
        pebble(p, QPointF(width * (0.2 + 0.11 * i), height * (0.84 - 0.03 * (i % 2))), 16 - 3 * i,
               picture.accent.darker(100 + 25 * i));

    // The caption is scaled to the upper 42% of the frame inside a 24 px margin, so it covers the
    // sky and sun rather than the pebbles.
    const QPainterPath caption =
        fittedText(picture.caption, titleFont(60), QRectF(24, 24, width - 48, height * 0.42));
    goldLettering(p, caption, 3.0, 3.0);
    return image;
}

} // namespace artgen
