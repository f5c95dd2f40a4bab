/*
 * Provides the drawing primitives behind every picture: transparent premultiplied canvases,
 * gradient brushes, blurred layer effects, procedural textures, gold ornaments, fitted text
 * outlines and a step that hardens alpha for masks. The shadow and glow effects each paint into a
 * separate canvas of the target device's size, blur it through a graphics scene and draw it back
 * at the origin. That only lines up because callers paint with an untransformed painter. Painters
 * are saved and restored around clip and pen changes, so each helper leaves the caller's state as
 * it found it. Textures draw from a QRandomGenerator seeded by the caller, so one seed always
 * yields the same image.
 */
#include "tools/artgen/painting.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtMath>

namespace artgen {

namespace {

// Builds a full-size transparent layer matching the target device, so a layer drawn back at (0, 0)
// covers the device pixel for pixel.
QImage deviceCanvas(const QPainter &painter) {
    return canvas(painter.device()->width(), painter.device()->height());
}

// Each pair is a gradient position in 0..1 followed by its colour.
void setStops(QGradient &gradient, GradientStops stops) {
    for (const auto &stop : stops)
        gradient.setColorAt(stop.first, stop.second);
}

} // namespace

QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void preparePainter(QPainter &painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

// Blurs by routing the image through a QGraphicsScene with a blur effect. The scene takes
// ownership of the item and the item of the effect, so nothing is freed by hand. Source and target
// are both the image's own rectangle, so the blurred result is rendered 1:1 onto a fresh
// transparent canvas of the same size. Blur that spreads past the image's edges is cut off.
QImage blurred(const QImage &image, qreal radius) {
    QGraphicsScene scene;
    QGraphicsPixmapItem *item = scene.addPixmap(QPixmap::fromImage(image));
    auto *effect = new QGraphicsBlurEffect;
    effect->setBlurRadius(radius);
    effect->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(effect);
    const QRectF area(0, 0, image.width(), image.height());
    scene.setSceneRect(area);
    QImage result = canvas(image.width(), image.height());
    QPainter painter(&result);
    scene.render(&painter, area, area);
    return result;
}

QBrush verticalGradient(qreal top, qreal bottom, GradientStops stops) {
    QLinearGradient gradient(0, top, 0, bottom);
    setStops(gradient, stops);
    return gradient;
}

QBrush radialGradient(QPointF centre, qreal radius, GradientStops stops) {
    QRadialGradient gradient(centre, radius);
    setStops(gradient, stops);
    return gradient;
}

// Paints the offset shape alone on a device-sized layer, blurs it and composites it. It must be
// called before the shape itself is filled, or it would cover the shape.
void dropShadow(QPainter &painter, const QPainterPath &path, QPointF offset, qreal blur,
                const QColor &color) {
    QImage shadow = deviceCanvas(painter);
    {
        QPainter p(&shadow);
        preparePainter(p);
        p.fillPath(path.translated(offset), color);
    }
    painter.drawImage(0, 0, blurred(shadow, blur));
}

// Fills a whole layer with the colour and then clears a hole the shape of the offset path. After
// blurring, the hole's edges soften, and the clip keeps only the part inside the path. The shadow
// is therefore thickest along the side away from the offset. With an offset of (0, 6) the hole
// moves down, so the darkness gathers under the top edge. A zero offset darkens every edge evenly.
void innerShadow(QPainter &painter, const QPainterPath &path, QPointF offset, qreal blur,
                 const QColor &color) {
    QImage shadow = deviceCanvas(painter);
    {
        QPainter p(&shadow);
        preparePainter(p);
        p.fillRect(shadow.rect(), color);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(path.translated(offset), Qt::black);
    }
    painter.save();
    painter.setClipPath(path, Qt::IntersectClip);
    painter.drawImage(0, 0, blurred(shadow, blur));
    painter.restore();
}

// Fills the path with the colour and clears a copy shifted down by 1.2 x blur. That leaves a band
// along the upper edge, for example 12 px for blur 10, which is then blurred and clipped to the
// path.
void innerGlow(QPainter &painter, const QPainterPath &path, qreal blur, const QColor &color) {
    QImage glow = deviceCanvas(painter);
    {
        QPainter p(&glow);
        preparePainter(p);
        p.fillPath(path, color);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(path.translated(0, blur * 1.2), Qt::black);
    }
    painter.save();
    painter.setClipPath(path, Qt::IntersectClip);
    painter.drawImage(0, 0, blurred(glow, blur));
    painter.restore();
}

// Scatters dots at random points in the path's bounding box, and the clip drops those that fall
// outside the path. The random values are drawn in a fixed order, so changing or reordering any
// draw changes every later dot for that seed.
void speckle(QPainter &painter, const QPainterPath &clip, int count, quint32 seed, int maxAlpha,
             qreal maxSize) {
    QRandomGenerator random(seed);
    const QRectF area = clip.boundingRect();
    painter.save();
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF at(area.left() + random.bounded(area.width()),
                         area.top() + random.bounded(area.height()));
        const bool light = random.bounded(2) == 0;
        // Every 40th dot, starting with the first, is a stain instead. For 900 dots that makes 23
        // stains, with radii of 8 to 36 and an alpha of 1 to max(2, maxAlpha / 4), which is 1..5
        // for maxAlpha 22.
        if (i % 40 == 0) {
            // An occasional broad, faint stain breaks up the regular grain.
            const qreal size = 8 + random.bounded(28.0);
            painter.setBrush(QColor(light ? 255 : 0, light ? 250 : 0, light ? 235 : 0,
                                    1 + random.bounded(qMax(2, maxAlpha / 4))));
            painter.drawEllipse(at, size, size * (0.5 + random.bounded(0.5)));
            continue;
        }
        // Grain dots have radii of 0.4 to 0.4 + maxSize and an alpha of 2 to 1 + max(3, maxAlpha),
        // which is 2..23 for maxAlpha 22.
        const qreal size = 0.4 + random.bounded(maxSize);
        painter.setBrush(QColor(light ? 255 : 10, light ? 250 : 8, light ? 240 : 4,
                                2 + random.bounded(qMax(3, maxAlpha))));
        painter.drawEllipse(at, size, size);
    }
    painter.restore();
}

// Lays rows rowHeight tall from the top of the path's bounds. The last row may run past the
// bottom, and the clip trims it.
void stoneBlocks(QPainter &painter, const QPainterPath &clip, qreal rowHeight, quint32 seed) {
    QRandomGenerator random(seed);
    const QRectF area = clip.boundingRect();
    painter.save();
    painter.setClipPath(clip, Qt::IntersectClip);
    const QPen mortar(QColor(10, 12, 18, 90), 2.2);
    const QPen lip(QColor(255, 255, 255, 28), 1.2);
    int row = 0;
    for (qreal y = area.top(); y < area.bottom(); y += rowHeight, ++row) {
        // Each row starts up to two row heights left of the area, so vertical joints in
        // neighbouring rows rarely line up.
        qreal x = area.left() - random.bounded(rowHeight * 2.0);
        while (x < area.right()) {
            // Block widths range from 1.6 to 3.2 row heights.
            const qreal width = rowHeight * (1.6 + random.bounded(1.6));
            const QRectF block(x, y, width, rowHeight);
            // Each block a shade lighter or darker than its neighbours.
            const bool light = random.bounded(2) == 0;
            // The fill is inset 1 px so it stays clear of the mortar lines. Light blocks get white
            // at alpha 0..9 and dark ones black at alpha 0..21.
            painter.fillRect(block.adjusted(1, 1, -1, -1),
                             QColor(light ? 255 : 0, light ? 255 : 0, light ? 255 : 0,
                                    light ? random.bounded(10) : random.bounded(22)));
            // Each block gets a dark mortar joint on its left edge and a faint highlight 1.8 px to
            // its right.
            painter.setPen(mortar);
            painter.drawLine(QPointF(x, y), QPointF(x, y + rowHeight));
            painter.setPen(lip);
            painter.drawLine(QPointF(x + 1.8, y + 2), QPointF(x + 1.8, y + rowHeight - 1));
            x += width;
        }
        // The row's top joint and its highlight are drawn after the blocks, so they lie over the
        // block fills.
        painter.setPen(mortar);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(lip);
        painter.drawLine(QPointF(area.left(), y + 1.8), QPointF(area.right(), y + 1.8));
    }
    painter.restore();
}

void goldRim(QPainter &painter, const QPainterPath &path, qreal width) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.strokePath(
        path, QPen(QColor(34, 20, 6), width + 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF bounds = path.boundingRect();
    // The gradient vector is (5w, 9w) from the top-left of the bounds, for example (35, 63) for
    // width 7. Reflect spread repeats the bands back and forth along the whole rim instead of
    // clamping them past the vector's end.
    QLinearGradient metal(bounds.topLeft(), bounds.topLeft() + QPointF(width * 5, width * 9));
    metal.setSpread(QGradient::ReflectSpread);
    metal.setColorAt(0.0, QColor(255, 242, 180));
    metal.setColorAt(0.3, QColor(232, 178, 64));
    metal.setColorAt(0.55, QColor(160, 98, 26));
    metal.setColorAt(0.8, QColor(236, 188, 80));
    metal.setColorAt(1.0, QColor(255, 230, 150));
    painter.strokePath(path,
                       QPen(QBrush(metal), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.strokePath(path, QPen(QColor(255, 250, 225, 120), qMax(0.8, width * 0.2), Qt::SolidLine,
                                  Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

void stud(QPainter &painter, QPointF centre, qreal radius) {
    painter.save();
    // The outline width is a quarter of the radius but never below 1 px, so small studs keep a
    // visible edge.
    painter.setPen(QPen(QColor(34, 20, 6), qMax(1.0, radius * 0.25)));
    painter.setBrush(radialGradient(
        centre - QPointF(radius * 0.35, radius * 0.4), radius * 1.4,
        {{0.0, QColor(255, 248, 200)}, {0.35, QColor(236, 184, 72)}, {1.0, QColor(120, 70, 16)}}));
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

// Draws an octagon, eight shaded crown facets, lines from the table to the girdle, a lighter table
// and a four-point sparkle, in that order so each layer lies on the previous one.
void gem(QPainter &painter, QPointF centre, qreal radius, const QColor &color) {
    auto ring = [&](qreal r) {
        QPolygonF polygon;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5 degrees puts the octagon's flat edges at the top, bottom and sides
            // instead of its corners.
            const qreal angle = qDegreesToRadians(22.5 + 45.0 * i);
            polygon << centre + QPointF(qCos(angle) * r, qSin(angle) * r);
        }
        return polygon;
    };
    const QPolygonF outer = ring(radius);
    const QPolygonF table = ring(radius * 0.55);
    painter.save();
    painter.setPen(
        QPen(color.darker(350), radius * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(
        radialGradient(centre + QPointF(-radius * 0.3, -radius * 0.35), radius * 1.5,
                       {{0.0, color.lighter(185)}, {0.45, color}, {1.0, color.darker(260)}}));
    painter.drawPolygon(outer);
    // Facets: alternate light and dark crowns between the table and the girdle.
    for (int i = 0; i < 8; ++i) {
        QPolygonF facet;
        facet << table[i] << outer[i] << outer[(i + 1) % 8] << table[(i + 1) % 8];
        // Facets 0 to 3 span 22.5 to 202.5 degrees, mostly the lower half since y grows downwards,
        // and are darkened with black at alpha 60 or 30. Facets 4 to 7 are lightened with white at
        // alpha 60 or 0. Even and odd facets alternate.
        const int shade = (i % 2 == 0) ? 60 : 0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(i < 4 ? QColor(0, 0, 0, 30 + shade / 2) : QColor(255, 255, 255, shade));
        painter.drawPolygon(facet);
    }
    painter.setPen(QPen(QColor(255, 255, 255, 90), radius * 0.035));
    for (int i = 0; i < 8; ++i)
        painter.drawLine(table[i], outer[i]);
    painter.setBrush(verticalGradient(centre.y() - radius * 0.55, centre.y() + radius * 0.55,
                                      {{0.0, color.lighter(170)}, {1.0, color.lighter(105)}}));
    painter.setPen(QPen(QColor(255, 255, 255, 120), radius * 0.035));
    painter.drawPolygon(table);
    // Sparkle.
    const QPointF spark = centre + QPointF(-radius * 0.3, -radius * 0.32);
    const qreal s = radius * 0.32;
    // Each side is a quadratic curve whose control point is the sparkle's centre, which pulls the
    // sides inward into a thin four-point star.
    QPainterPath star;
    star.moveTo(spark + QPointF(0, -s));
    star.quadTo(spark, spark + QPointF(s, 0));
    star.quadTo(spark, spark + QPointF(0, s));
    star.quadTo(spark, spark + QPointF(-s, 0));
    star.quadTo(spark, spark + QPointF(0, -s));
    painter.setPen(Qt::NoPen);
    painter.fillPath(star, QColor(255, 255, 255, 230));
    painter.restore();
}

QFont titleFont(qreal pixelSize) {
    QFont font(QStringLiteral("GROBOLD"));
    // The size is rounded to whole pixels, and hinting is off so glyph outlines are not fitted to
    // the grid at this size before fittedText rescales them.
    font.setPixelSize(qRound(pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont bodyFont(qreal pixelSize) {
    QFont font(QStringLiteral("Impress BT"));
    font.setPixelSize(qRound(pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Lays the text out on a baseline at the origin, takes its outline's bounds, and scales by the
// smaller of the width and height ratios so it fits the box without distortion. It then maps the
// outline's centre onto the box's centre. For bounds of 300 x 60 and a box of 432 x 113.4, the
// ratios are 1.44 and 1.89, so the result is 432 x 86.4, centred vertically. The font's pixel size
// therefore affects only the glyph shapes, not the final size.
QPainterPath fittedText(const QString &text, const QFont &font, const QRectF &box) {
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    const qreal scale = qMin(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform transform;
    transform.translate(box.center().x(), box.center().y());
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform.map(path);
}

// The outline pen is twice the outline width and centred on the glyph edge, so `outline` px of it
// shows outside the letters. Save and restore undo any painter state set inside.
void goldLettering(QPainter &painter, const QPainterPath &text, qreal outline, qreal depth) {
    painter.save();
    const QPen outlinePen(QColor(40, 22, 6), outline * 2, Qt::SolidLine, Qt::RoundCap,
                          Qt::RoundJoin);
    // The extrusion is drawn from the deepest step upwards, each copy shifted 1 px less, so nearer
    // steps cover farther ones. A depth of 3 draws copies shifted by 3, 2 and 1 px, and the face
    // at 0 comes last.
    for (int i = qCeil(depth); i >= 1; --i) {
        const QPainterPath step = text.translated(0, i);
        painter.strokePath(step, outlinePen);
        painter.fillPath(step, QColor(92, 52, 14));
    }
    painter.strokePath(text, outlinePen);
    const QRectF bounds = text.boundingRect();
    painter.fillPath(text, verticalGradient(bounds.top(), bounds.bottom(),
                                            {{0.0, QColor(255, 249, 214)},
                                             {0.4, QColor(255, 214, 96)},
                                             {0.52, QColor(212, 136, 30)},
                                             {0.78, QColor(244, 190, 72)},
                                             {1.0, QColor(255, 236, 160)}}));
    // The hole moves up by half the outline, so this shadow gathers along the letters' lower
    // inside edge, while the glow below lights the upper one.
    innerShadow(painter, text, QPointF(0, -outline * 0.5), outline * 0.6, QColor(90, 40, 0, 150));
    innerGlow(painter, text, outline * 0.5, QColor(255, 255, 240, 170));
    painter.restore();
}

// Converting to ARGB32 un-premultiplies the pixels, so the colour channels can be mixed directly.
QImage hardenAlpha(const QImage &image, const QColor &edge) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha < 128) {
                line[x] = qRgba(0, 0, 0, 0);
                continue;
            }
            // Mixes by coverage with integer truncation. At alpha 192, a channel of 200 with an
            // edge channel of 34 gives (200 x 192 + 34 x 63) / 255 = 158. At alpha 255 the colour
            // is unchanged.
            const auto mix = [alpha](int colour, int edgeColour) {
                return (colour * alpha + edgeColour * (255 - alpha)) / 255;
            };
            line[x] = qRgba(mix(qRed(line[x]), edge.red()), mix(qGreen(line[x]), edge.green()),
                            mix(qBlue(line[x]), edge.blue()), 255);
        }
    }
    return result;
}

} // namespace artgen
