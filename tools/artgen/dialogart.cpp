/*
 * Paints the article window, settings popup, scroll set and dropdown pictures. Two surface
 * helpers, parchment and stone, fill a shape with a gradient and texture. Each picture then layers
 * gold rims, studs and gems over those surfaces. newsShape and popupShape are used both by the
 * mask and alpha pictures and, as the same geometry, by the coloured ones, so outline and mask
 * line up. Several pictures end by passing an outline colour to hardenAlpha.
 */
#include "tools/artgen/artwork.h"
#include "tools/artgen/painting.h"

#include <QPainter>

namespace artgen {

namespace {

const QColor kOutline(34, 20, 6);

// The speck count grows with the shape's bounding area at one per 80 square pixels: the 504×370
// news sheet gets 2331 specks. burn is the width of the brown inner shadow that darkens the edges.
void parchment(QPainter &p, const QPainterPath &shape, quint32 seed, qreal burn) {
    const QRectF bounds = shape.boundingRect();
    p.fillPath(shape, verticalGradient(bounds.top(), bounds.bottom(),
                                       {{0.0, QColor(250, 242, 218)},
                                        {0.5, QColor(244, 230, 196)},
                                        {1.0, QColor(232, 212, 168)}}));
    speckle(p, shape, int(bounds.width() * bounds.height() / 80), seed, 16, 1.5);
    innerShadow(p, shape, QPointF(0, 0), burn, QColor(130, 76, 20, 170));
}

// Stone gets one speck per 60 square pixels, with seed + 1 so that the speckle pattern differs
// from the block pattern drawn with seed.
void stone(QPainter &p, const QPainterPath &shape, quint32 seed, qreal rowHeight) {
    const QRectF bounds = shape.boundingRect();
    p.fillPath(shape, verticalGradient(bounds.top(), bounds.bottom(),
                                       {{0.0, QColor(100, 114, 136)}, {1.0, QColor(46, 52, 66)}}));
    stoneBlocks(p, shape, rowHeight, seed);
    speckle(p, shape, int(bounds.width() * bounds.height() / 60), seed + 1, 24);
    innerGlow(p, shape, 6, QColor(255, 255, 255, 70));
}

// A picture whose alpha is the given shape, in plain white.
QImage silhouette(QSize size, const QPainterPath &shape) {
    // Painted white where the shape is; the result is then passed through hardenAlpha with white.
    QImage image = canvas(size.width(), size.height());
    QPainter p(&image);
    preparePainter(p);
    p.fillPath(shape, Qt::white);
    p.end();
    return hardenAlpha(image, Qt::white);
}

// The rounded sheet plus a radius-20 circle at (486, 20), which reaches up to y 0, above the
// sheet's top at y 10, so the mask includes the close button's medallion.
QPainterPath newsShape() {
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 10, 504, 370), 26, 26);
    QPainterPath medallion;
    medallion.addEllipse(QPointF(486, 20), 20, 20);
    return body.united(medallion);
}

// A rounded body plus an arched crest from x 136 to 405 whose control point is at (270.5, 0).
// 270.5 is also where drawPopup sets its gem.
QPainterPath popupShape() {
    QPainterPath body;
    body.addRoundedRect(QRectF(6, 42, 529, 314), 30, 30);
    QPainterPath crest;
    crest.moveTo(136, 70);
    crest.lineTo(136, 38);
    crest.quadTo(270.5, 0, 405, 38);
    crest.lineTo(405, 70);
    crest.closeSubpath();
    return body.united(crest);
}

} // namespace

QImage drawNewsBackground() {
    QImage image = canvas(512, 384);
    QPainter p(&image);
    preparePainter(p);
    QPainterPath sheet;
    // Same rectangle as newsShape's body; the medallion below has radius 19 against the mask's 20.
    sheet.addRoundedRect(QRectF(4, 10, 504, 370), 26, 26);
    parchment(p, sheet, 81, 26);
    QPainterPath border;
    border.addRoundedRect(QRectF(11, 17, 490, 356), 20, 20);
    goldRim(p, border, 3);
    // The 2 px brown edge uses the same colour that is handed to hardenAlpha at the end.
    p.strokePath(sheet, QPen(QColor(96, 58, 18), 2));
    // Studs go in three corners only; the top-right corner holds the medallion.
    for (const QPointF &corner : {QPointF(24, 30), QPointF(24, 360), QPointF(488, 360)})
        stud(p, corner, 5);

    // Medallion on which the close button sits.
    QPainterPath medallion;
    medallion.addEllipse(QPointF(486, 20), 19, 19);
    p.fillPath(medallion, radialGradient(QPointF(480, 14), 30,
                                         {{0.0, QColor(255, 240, 170)},
                                          {0.5, QColor(206, 140, 40)},
                                          {1.0, QColor(110, 60, 10)}}));
    goldRim(p, medallion, 2.5);
    QPainterPath seat;
    seat.addEllipse(QPointF(486, 20), 13.5, 13.5);
    p.fillPath(seat, QColor(48, 28, 8));
    p.end();
    return hardenAlpha(image, QColor(96, 58, 18));
}

QImage drawNewsBackgroundMask() {
    // Stored as a palette picture with one transparent and one opaque entry.
    const QImage shape = silhouette({512, 384}, newsShape());
    // Index 0 is transparent and index 1 opaque white. Any pixel with nonzero alpha, including
    // half-covered edge pixels, maps to 1, so the mask has only two levels.
    QImage mask(shape.size(), QImage::Format_Indexed8);
    mask.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 255)});
    for (int y = 0; y < shape.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(shape.constScanLine(y));
        uchar *to = mask.scanLine(y);
        for (int x = 0; x < shape.width(); ++x)
            to[x] = qAlpha(from[x]) ? 1 : 0;
    }
    return mask;
}

QImage drawPopup() {
    QImage image = canvas(541, 360);
    QPainter p(&image);
    preparePainter(p);
    const QPainterPath shape = popupShape();
    // The stone border uses rows 30 px high and seed 91; the page inside uses seed 92, so their
    // speckles differ.
    stone(p, shape, 91, 30);
    goldRim(p, shape, 5);

    QPainterPath page;
    page.addRoundedRect(QRectF(30, 88, 481, 246), 14, 14);
    parchment(p, page, 92, 16);
    goldRim(p, page, 3);
    // Studs sit on the border just outside the page's four corners, between its edge and the outer
    // rim.
    for (const QPointF &corner :
         {QPointF(30, 66), QPointF(511, 66), QPointF(30, 338), QPointF(511, 338)})
        stud(p, corner, 6);

    gem(p, QPointF(270.5, 26), 13, QColor(36, 196, 186));
    // The title's box is 189 px wide from x 176, so it is centred on x 270.5 under the crest's
    // gem.
    const QPainterPath title =
        fittedText(QStringLiteral("SETTINGS"), titleFont(60), QRectF(176, 44, 189, 34));
    goldLettering(p, title, 3, 3);
    p.end();
    return hardenAlpha(image, kOutline);
}

QImage drawPopupAlpha() {
    // Uses the same popupShape as drawPopup, so this alpha picture matches the coloured one
    // exactly.
    return silhouette({541, 360}, popupShape());
}

QImage drawScrollBase() {
    QImage image = canvas(375, 480);
    QPainter p(&image);
    preparePainter(p);
    QPainterPath sheet;
    // The sheet spans y 30 to 450; the rolls centred on y 28 and 452 overlap its top and bottom
    // edges.
    sheet.addRect(QRectF(34, 30, 307, 420));
    dropShadow(p, sheet, QPointF(0, 4), 8, QColor(0, 0, 0, 150));
    parchment(p, sheet, 101, 18);
    // The two rolls, each with gold knobs at its ends.
    for (const qreal y : {28.0, 452.0}) {
        // Each roll is 331×36 and centred on y; the knobs at x 14 and 361 sit just beyond the
        // roll's ends at 22 and 353.
        const QRectF roll(22, y - 18, 331, 36);
        // The pen and brush set here stay in force for drawRoundedRect, which draws the roll with
        // both.
        p.setPen(QPen(kOutline, 2));
        p.setBrush(verticalGradient(roll.top(), roll.bottom(),
                                    {{0.0, QColor(214, 186, 140)},
                                     {0.3, QColor(252, 238, 206)},
                                     {0.7, QColor(200, 168, 118)},
                                     {1.0, QColor(130, 96, 54)}}));
        p.drawRoundedRect(roll, 18, 18);
        for (const qreal x : {14.0, 361.0}) {
            QPainterPath knob;
            knob.addEllipse(QPointF(x, y), 12, 20);
            p.fillPath(knob, radialGradient(QPointF(x - 4, y - 8), 26,
                                            {{0.0, QColor(255, 240, 170)},
                                             {0.5, QColor(206, 140, 40)},
                                             {1.0, QColor(110, 60, 10)}}));
            p.strokePath(knob, QPen(kOutline, 2));
        }
    }
    return image;
}

QImage drawScrollFrame() {
    QImage image = canvas(522, 534);
    QPainter p(&image);
    preparePainter(p);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(4, 4, 514, 526), 30, 30);
    QPainterPath window;
    window.addRoundedRect(QRectF(60, 60, 402, 414), 16, 16);
    // Subtracting the window leaves a frame 56 px wide, so the stone texture and shadows fill only
    // the border and the window stays transparent.
    const QPainterPath frame = outer.subtracted(window);
    dropShadow(p, frame, QPointF(0, 5), 8, QColor(0, 0, 0, 160));
    stone(p, frame, 111, 32);
    goldRim(p, outer, 6);
    goldRim(p, window, 4);
    innerShadow(p, frame, QPointF(0, 0), 6, QColor(0, 0, 0, 90));
    // Gems mark the four corners; the studs below mark the middle of each side (261 = 522/2, 267 =
    // 534/2).
    for (const QPointF &at :
         {QPointF(32, 32), QPointF(490, 32), QPointF(32, 502), QPointF(490, 502)})
        gem(p, at, 12, QColor(36, 196, 186));
    for (const QPointF &at :
         {QPointF(261, 32), QPointF(261, 502), QPointF(32, 267), QPointF(490, 267)})
        stud(p, at, 7);
    return image;
}

QImage drawScrollbar() {
    QImage image = canvas(60, 481);
    QPainter p(&image);
    preparePainter(p);
    QPainterPath track;
    // A 22 px track centred on x 30 of the 60-wide canvas, running y 12 to 469; the caps at y 14
    // and 467 cover its ends.
    track.addRoundedRect(QRectF(19, 12, 22, 457), 11, 11);
    p.fillPath(track,
               verticalGradient(12, 469, {{0.0, QColor(24, 30, 42)}, {1.0, QColor(14, 18, 26)}}));
    innerShadow(p, track, QPointF(2, 3), 5, QColor(0, 0, 0, 220));
    goldRim(p, track, 3);
    for (const qreal y : {14.0, 467.0}) {
        QPainterPath cap;
        cap.addEllipse(QPointF(30, y), 12, 12);
        p.fillPath(cap, QColor(40, 26, 10));
        goldRim(p, cap, 3);
        gem(p, QPointF(30, y), 8, QColor(36, 196, 186));
    }
    return image;
}

QImage drawScrollbarHandle() {
    QImage image = canvas(15, 38);
    QPainter p(&image);
    preparePainter(p);
    QPainterPath handle;
    handle.addRoundedRect(QRectF(1.5, 1.5, 12, 35), 6, 6);
    // The gradient runs across the handle's width, brightest at 35% from the left, so the handle
    // looks rounded.
    p.fillPath(handle, QBrush([] {
                   QLinearGradient g(1.5, 0, 13.5, 0);
                   g.setColorAt(0.0, QColor(150, 92, 22));
                   g.setColorAt(0.35, QColor(255, 232, 150));
                   g.setColorAt(1.0, QColor(176, 110, 30));
                   return g;
               }()));
    p.strokePath(handle, QPen(kOutline, 1.5));
    p.setPen(QPen(QColor(110, 64, 14), 1.2));
    for (const qreal y : {15.0, 19.0, 23.0})
        p.drawLine(QPointF(4.5, y), QPointF(10.5, y));
    return image;
}

QImage drawDropdownMenu() {
    QImage image = canvas(164, 32);
    QPainter p(&image);
    preparePainter(p);
    QPainterPath box;
    box.addRoundedRect(QRectF(1.5, 1.5, 161, 29), 7, 7);
    p.fillPath(box, verticalGradient(1.5, 30.5,
                                     {{0.0, QColor(246, 170, 60)},
                                      {0.5, QColor(218, 120, 0)},
                                      {1.0, QColor(168, 84, 0)}}));
    innerGlow(p, box, 3, QColor(255, 240, 200, 150));
    QPainterPath button;
    // The dark button takes the right end (x 130 to 159); the arrow below points down from its
    // centre at x 144.5.
    button.addRoundedRect(QRectF(130, 4, 29, 24), 5, 5);
    p.fillPath(button,
               verticalGradient(4, 28, {{0.0, QColor(150, 76, 6)}, {1.0, QColor(100, 46, 0)}}));
    QPolygonF arrow;
    arrow << QPointF(137.5, 12.5) << QPointF(151.5, 12.5) << QPointF(144.5, 21);
    p.setPen(QPen(kOutline, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 240, 200));
    p.drawPolygon(arrow);
    // The outer outline is stroked last so that it lies over the fills at the edge.
    p.strokePath(box, QPen(kOutline, 2));
    return image;
}

} // namespace artgen
