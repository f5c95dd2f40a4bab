/*
 * Paints the launcher's buttons and check box with QPainter onto the canvases that the shared
 * painting helpers supply. The play button draws its own pointed shape with three gradient colours
 * per state. Close, minimize, settings and cancel all go through roundButton, which varies only
 * the size, symbol and base colour. The play button and every round button call bevel for their
 * inner light and shadow. A disabled play button is not drawn afresh: it is made by greying the
 * normal picture.
 */
#include "tools/artgen/artwork.h"
#include "tools/artgen/painting.h"

#include <QPainter>
#include <QtMath>

namespace artgen {

namespace {

// Dark brown used for every outline stroke in these pictures.
const QColor kOutline(34, 20, 6);

// Disabled pictures: the normal one drained of colour and dimmed, in the same outline.
QImage greyed(const QImage &image) {
    // Converting to ARGB32 lets each scanline be read as QRgb words whatever the source format, so
    // the loop can rewrite pixels in place.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            // A pixel of grey level 200 becomes 200*3/4+20 = 170, and full white becomes 191+20 =
            // 211. Blue is raised by 8 (capped at 255) for a faint cool tint, and alpha is kept so
            // the transparent surround stays as it was.
            const int grey = qGray(line[x]) * 3 / 4 + 20;
            line[x] = qRgba(grey, grey, qMin(255, grey + 8), qAlpha(line[x]));
        }
    }
    return result;
}

// A hexagon with pointed left and right ends, spanning x 30 to 454 and y 60 to 210, centred on y
// 135 of the 484×279 canvas.
QPainterPath playShape() {
    QPainterPath shape;
    shape.moveTo(30, 135);
    shape.lineTo(94, 60);
    shape.lineTo(390, 60);
    shape.lineTo(454, 135);
    shape.lineTo(390, 210);
    shape.lineTo(94, 210);
    shape.closeSubpath();
    return shape;
}

// size scales the offsets and softness; for the play button (150), Pressed gets an 18 px downward
// dark inner shadow for an inset look. Other states get a 12 px upward warm shadow and a pale
// inner glow, stronger on Hover (alpha 200 against 130).
void bevel(QPainter &p, const QPainterPath &shape, ButtonState state, qreal size) {
    if (state == ButtonState::Pressed) {
        innerShadow(p, shape, QPointF(0, size * 0.12), size * 0.12, QColor(0, 0, 0, 200));
    } else {
        innerShadow(p, shape, QPointF(0, -size * 0.08), size * 0.1, QColor(40, 10, 0, 150));
        innerGlow(p, shape, size * 0.1,
                  QColor(255, 255, 230, state == ButtonState::Hover ? 200 : 130));
    }
}

void lightLettering(QPainter &p, const QPainterPath &text, qreal outline, qreal depth,
                    bool glowing) {
    // The warm halo behind the letters is drawn only when glowing, which the play button asks for
    // on Hover.
    if (glowing)
        dropShadow(p, text, QPointF(0, 0), outline * 3, QColor(255, 240, 160, 230));
    const QPen outlinePen(kOutline, outline * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Extrusion: outlined copies shifted 1 to ceil(depth) pixels down, painted from the deepest up
    // so each nearer copy covers the one below. Depth 5 gives layers at 5, 4, 3, 2 and 1; the
    // pressed depth of 2 gives only two, so the letters look pushed in.
    for (int i = qCeil(depth); i >= 1; --i) {
        p.strokePath(text.translated(0, i), outlinePen);
        p.fillPath(text.translated(0, i), QColor(90, 40, 10));
    }
    // The front face comes last, outline then a cream-to-orange gradient stretched over the text's
    // own bounds.
    p.strokePath(text, outlinePen);
    const QRectF bounds = text.boundingRect();
    p.fillPath(text, verticalGradient(bounds.top(), bounds.bottom(),
                                      {{0.0, QColor(255, 255, 246)},
                                       {0.55, QColor(255, 246, 214)},
                                       {1.0, QColor(255, 214, 140)}}));
}

enum class Symbol { Cross, Bar, Gear };

QPainterPath symbolPath(Symbol symbol, QPointF c, qreal r) {
    QPainterPath path;
    switch (symbol) {
    // Two diagonals are stroked to width 0.42r with round caps, then simplified into one filled
    // outline, so that the later stroke and fill treat the cross as a solid shape.
    case Symbol::Cross: {
        QPainterPathStroker stroker;
        stroker.setWidth(r * 0.42);
        stroker.setCapStyle(Qt::RoundCap);
        QPainterPath lines;
        lines.moveTo(c + QPointF(-r * 0.5, -r * 0.5));
        lines.lineTo(c + QPointF(r * 0.5, r * 0.5));
        lines.moveTo(c + QPointF(r * 0.5, -r * 0.5));
        lines.lineTo(c + QPointF(-r * 0.5, r * 0.5));
        path = stroker.createStroke(lines).simplified();
        break;
    }
    case Symbol::Bar:
        // A bar 1.2r wide and 0.4r tall, with corner radius 0.2r so that both ends are fully
        // round.
        path.addRoundedRect(QRectF(c.x() - r * 0.6, c.y() - r * 0.2, r * 1.2, r * 0.4), r * 0.2,
                            r * 0.2);
        break;
    case Symbol::Gear: {
        const int teeth = 8;
        QPolygonF outline;
        // 32 points, four per tooth: i%4 of 0 and 1 sit on the outer radius 0.78r, 2 and 3 on the
        // inner 0.56r. This gives eight flat-topped teeth 11.25° per point apart, turned by 5.6°,
        // with a 0.24r hole cut from the middle.
        for (int i = 0; i < teeth * 4; ++i) {
            const qreal angle = qDegreesToRadians(360.0 * i / (teeth * 4) + 5.6);
            const qreal radius = (i % 4 < 2) ? r * 0.78 : r * 0.56;
            outline << c + QPointF(qCos(angle) * radius, qSin(angle) * radius);
        }
        path.addPolygon(outline);
        path.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(c, r * 0.24, r * 0.24);
        path = path.subtracted(hole);
        break;
    }
    }
    return path;
}

QImage roundButton(QSize size, Symbol symbol, const QColor &color, ButtonState state) {
    QImage image = canvas(size.width(), size.height());
    QPainter p(&image);
    preparePainter(p);
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    // r keeps a 4.5 px margin inside the shorter side; a 55×58 close button gets r = 27.5 - 4.5 =
    // 23 around the centre (27.5, 29).
    const qreal r = qMin(size.width(), size.height()) / 2.0 - 4.5;
    QPainterPath disc;
    disc.addEllipse(c, r, r);

    // Hover lightens the base colour by 35% and Pressed darkens it by 45%; Normal uses it as
    // given.
    QColor face = color;
    if (state == ButtonState::Hover)
        face = color.lighter(135);
    else if (state == ButtonState::Pressed)
        face = color.darker(145);
    // The gradient's centre sits up and to the left of the disc's centre, so the light falls from
    // the top left.
    p.fillPath(disc,
               radialGradient(c + QPointF(-r * 0.3, -r * 0.4), r * 1.7,
                              {{0.0, face.lighter(160)}, {0.5, face}, {1.0, face.darker(220)}}));
    bevel(p, disc, state, r * 2);
    // The gloss is left off when pressed, adding to the sunken look.
    if (state != ButtonState::Pressed) {
        QPainterPath gloss;
        gloss.addEllipse(QRectF(c.x() - r * 0.62, c.y() - r * 0.86, r * 1.24, r * 0.7));
        p.fillPath(
            gloss,
            verticalGradient(gloss.boundingRect().top(), gloss.boundingRect().bottom(),
                             {{0.0, QColor(255, 255, 255, 120)}, {1.0, QColor(255, 255, 255, 0)}}));
    }

    // When pressed, the symbol drops 1.2 px, matching the inset bevel.
    const QPointF iconCentre = c + QPointF(0, state == ButtonState::Pressed ? 1.2 : 0);
    const QPainterPath icon = symbolPath(symbol, iconCentre, r);
    if (state == ButtonState::Hover)
        dropShadow(p, icon, QPointF(0, 0), 3, QColor(255, 240, 170, 220));
    // The outline pen scales with r, 0.16r wide (3.7 px for the close button), before the symbol
    // is filled on top.
    p.strokePath(icon, QPen(kOutline, r * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF b = icon.boundingRect();
    p.fillPath(icon,
               verticalGradient(b.top(), b.bottom(),
                                {{0.0, QColor(255, 255, 246)}, {1.0, QColor(250, 222, 160)}}));

    // The rim ring is half a pixel larger than the disc and is drawn last, over everything else.
    QPainterPath ring;
    ring.addEllipse(c, r + 0.5, r + 0.5);
    goldRim(p, ring, 3);
    return image;
}

} // namespace

QImage drawPlayButton(ButtonState state) {
    // The recursion asks only for Normal, so it runs one level deep.
    if (state == ButtonState::Disabled)
        return greyed(drawPlayButton(ButtonState::Normal));

    // 484×279 is the size that main checks for the four play pictures.
    QImage image = canvas(484, 279);
    QPainter p(&image);
    preparePainter(p);
    const QPainterPath shape = playShape();

    QColor top(255, 181, 74), middle(226, 112, 28), bottom(176, 68, 14);
    if (state == ButtonState::Hover) {
        top = QColor(255, 214, 128);
        middle = QColor(255, 142, 48);
        bottom = QColor(206, 86, 18);
    } else if (state == ButtonState::Pressed) {
        top = QColor(214, 132, 44);
        middle = QColor(178, 82, 18);
        bottom = QColor(122, 44, 6);
    }
    // The gradient covers the hexagon's own vertical span, y 60 to 210.
    p.fillPath(shape, verticalGradient(60, 210, {{0.0, top}, {0.55, middle}, {1.0, bottom}}));
    speckle(p, shape, 1600, 71, 14, 1.4);
    if (state == ButtonState::Hover)
        p.fillPath(shape, radialGradient(QPointF(242, 135), 190,
                                         {{0.0, QColor(255, 250, 200, 120)},
                                          {1.0, QColor(255, 250, 200, 0)}}));
    bevel(p, shape, state, 150);
    if (state != ButtonState::Pressed) {
        QPainterPath gloss;
        gloss.moveTo(102, 70);
        gloss.lineTo(382, 70);
        gloss.lineTo(420, 118);
        gloss.quadTo(242, 100, 64, 118);
        gloss.closeSubpath();
        p.fillPath(gloss, verticalGradient(70, 118,
                                           {{0.0, QColor(255, 255, 255, 110)},
                                            {1.0, QColor(255, 255, 255, 0)}}));
    }

    // Pressed moves the text box 4 px down and thins the extrusion from 5 to 2 px.
    const qreal shift = state == ButtonState::Pressed ? 4 : 0;
    const QPainterPath text =
        fittedText(QStringLiteral("PLAY"), titleFont(120), QRectF(126, 90 + shift, 232, 84));
    lightLettering(p, text, 5, state == ButtonState::Pressed ? 2 : 5, state == ButtonState::Hover);

    // Gems sit at x 70 and 414 on the centre line, inside the two pointed ends.
    for (const qreal x : {70.0, 414.0})
        gem(p, QPointF(x, 135), 15, QColor(36, 196, 186));
    // The rim is painted last so that it covers the fill, gloss and gems at the shape's edge.
    goldRim(p, shape, 9);
    return image;
}

// Each round button's size matches its entry in main's picture table.
QImage drawCloseButton(ButtonState state) {
    return roundButton({55, 58}, Symbol::Cross, QColor(196, 52, 40), state);
}

QImage drawMinimizeButton(ButtonState state) {
    return roundButton({56, 57}, Symbol::Bar, QColor(52, 104, 150), state);
}

QImage drawSettingsButton(ButtonState state) {
    return roundButton({57, 58}, Symbol::Gear, QColor(52, 104, 150), state);
}

QImage drawCancelButton(ButtonState state) {
    return roundButton({64, 64}, Symbol::Cross, QColor(196, 52, 40), state);
}

// A rounded box inset 7 px in a 64×64 canvas, with the tick only when checked.
QImage drawCheckBox(bool checked) {
    QImage image = canvas(64, 64);
    QPainter p(&image);
    preparePainter(p);
    QPainterPath box;
    box.addRoundedRect(QRectF(7, 7, 50, 50), 10, 10);
    p.fillPath(
        box, verticalGradient(7, 57, {{0.0, QColor(232, 220, 190)}, {1.0, QColor(253, 248, 232)}}));
    innerShadow(p, box, QPointF(0, 4), 4, QColor(90, 56, 20, 190));
    goldRim(p, box, 5);
    if (checked) {
        QPainterPath tick;
        tick.moveTo(17, 33);
        tick.lineTo(28, 45);
        tick.lineTo(50, 15);
        // The tick is stroked three times: a 13 px dark outline, an 8 px green body, then a 2.5 px
        // pale highlight shifted up and left.
        p.strokePath(tick, QPen(kOutline, 13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.strokePath(tick,
                     QPen(QColor(44, 170, 84), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.strokePath(tick.translated(-1, -1.5), QPen(QColor(170, 255, 190, 170), 2.5, Qt::SolidLine,
                                                     Qt::RoundCap, Qt::RoundJoin));
    }
    return image;
}

} // namespace artgen
