/*
 * Paints the window art: the main base with panel, crest, news area, sign-in card, Play socket and
 * banner, plus the icon, the news frame, the credentials box and the loading vessel. Each public
 * function makes its own transparent canvas and prepared painter and paints back to front, so
 * every later call covers earlier ones. That is why drop shadows come before the shapes that cast
 * them and gold rims come last. Private helpers combine the primitives from painting.h into stone
 * and parchment surfaces and small ornaments. Fixed seeds keep every texture identical between
 * runs. Only drawBase passes its result through hardenAlpha, with the shared outline colour as the
 * edge colour.
 */
#include "tools/artgen/artwork.h"
#include "tools/artgen/painting.h"

#include <QPainter>
#include <QRandomGenerator>

namespace artgen {

namespace {

// The dark brown used for ornament outlines, also the colour drawBase's partly covered edge pixels
// are mixed towards.
const QColor kOutline(34, 20, 6);

// Paints a gradient, then stone blocks, then speckle, so the blocks tint the gradient and the
// grain lies over both. The speckle uses seed + 1 so its dots do not repeat the blocks' random
// sequence. Speckle density is one dot per 60 px² of the bounding box, for example 956 x 552 / 60
// = 8795 dots for the panel.
void stoneFill(QPainter &p, const QPainterPath &shape, quint32 seed, const QColor &top,
               const QColor &bottom, qreal rowHeight) {
    const QRectF bounds = shape.boundingRect();
    p.fillPath(shape, verticalGradient(bounds.top(), bounds.bottom(), {{0.0, top}, {1.0, bottom}}));
    stoneBlocks(p, shape, rowHeight, seed);
    speckle(p, shape, int(bounds.width() * bounds.height() / 60), seed + 1, 26);
}

void parchmentFill(QPainter &p, const QPainterPath &shape, quint32 seed) {
    const QRectF bounds = shape.boundingRect();
    p.fillPath(shape, verticalGradient(bounds.top(), bounds.bottom(),
                                       {{0.0, QColor(250, 241, 214)},
                                        {0.6, QColor(240, 224, 184)},
                                        {1.0, QColor(226, 204, 158)}}));
    // One fine dot per 90 px² of the bounds, so 312 x 158 gives 547 dots. The zero-offset inner
    // shadow then browns every edge evenly.
    speckle(p, shape, int(bounds.width() * bounds.height() / 90), seed, 18, 1.6);
    innerShadow(p, shape, QPointF(0, 0), 14, QColor(120, 72, 20, 150));
}

void flourish(QPainter &p, QPointF from, QPointF to) {
    p.save();
    // A 5 px dark line under a 2.5 px gold one leaves a dark border of 1.25 px on each side of the
    // gold.
    p.setPen(QPen(kOutline, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    p.setPen(QPen(QColor(230, 180, 72), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    p.restore();
    // Diamonds 12 px across cap both ends of the line.
    for (const QPointF &end : {from, to}) {
        QPolygonF diamond;
        diamond << end + QPointF(0, -6) << end + QPointF(6, 0) << end + QPointF(0, 6)
                << end + QPointF(-6, 0);
        p.save();
        p.setPen(QPen(kOutline, 2));
        p.setBrush(QColor(240, 196, 90));
        p.drawPolygon(diamond);
        p.restore();
    }
}

void personIcon(QPainter &p, QPointF centre) {
    QPainterPath icon;
    // The head is a 5.5 px circle centred 6 px above the centre, and the body is a bell curve from
    // 12 px below it. They are united into one path before a single fill.
    icon.addEllipse(centre + QPointF(0, -6), 5.5, 5.5);
    QPainterPath body;
    body.moveTo(centre + QPointF(-10, 12));
    body.cubicTo(centre + QPointF(-10, 0), centre + QPointF(10, 0), centre + QPointF(10, 12));
    body.closeSubpath();
    icon = icon.united(body);
    p.fillPath(icon, QColor(96, 60, 24));
}

void lockIcon(QPainter &p, QPointF centre) {
    p.save();
    p.setPen(QPen(QColor(96, 60, 24), 3.2));
    p.setBrush(Qt::NoBrush);
    // The arc angles are in sixteenths of a degree, so 0 to 180 x 16 draws the upper half of the
    // ellipse as the shackle. Its lower ends sit at y - 6, where the legs start and run down to y
    // - 1, inside the body's top at y - 2.
    p.drawArc(QRectF(centre.x() - 6.5, centre.y() - 13, 13, 14), 0, 180 * 16);
    p.drawLine(centre + QPointF(-6.5, -6), centre + QPointF(-6.5, -1));
    p.drawLine(centre + QPointF(6.5, -6), centre + QPointF(6.5, -1));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(96, 60, 24));
    p.drawRoundedRect(QRectF(centre.x() - 10, centre.y() - 2, 20, 14), 3, 3);
    p.setBrush(QColor(240, 224, 184));
    p.drawEllipse(centre + QPointF(0, 4), 2.2, 2.2);
    p.restore();
}

// The banner that hangs on the right of the main panel.
void banner(QPainter &p, const QRectF &area) {
    QPainterPath cloth;
    cloth.moveTo(area.topLeft());
    cloth.lineTo(area.topRight());
    cloth.lineTo(area.bottomRight());
    // The bottom edge rises to a notch 0.45 x width above the bottom at the centre, 38.7 px for
    // the 86 px banner.
    cloth.lineTo(area.center().x(), area.bottom() - area.width() * 0.45);
    cloth.lineTo(area.bottomLeft());
    cloth.closeSubpath();
    dropShadow(p, cloth, QPointF(4, 6), 8, QColor(0, 0, 0, 150));
    QLinearGradient folds(area.left(), 0, area.right(), 0);
    folds.setColorAt(0.0, QColor(92, 18, 22));
    folds.setColorAt(0.25, QColor(150, 34, 36));
    folds.setColorAt(0.5, QColor(116, 24, 28));
    folds.setColorAt(0.75, QColor(158, 38, 40));
    folds.setColorAt(1.0, QColor(84, 16, 20));
    p.fillPath(cloth, folds);
    speckle(p, cloth, 900, 77, 20, 1.2);
    innerShadow(p, cloth, QPointF(0, 0), 10, QColor(30, 0, 0, 160));
    // Gold trim a little inside the edge.
    QTransform inset;
    inset.translate(area.center().x(), area.center().y());
    inset.scale(0.84, 0.93);
    inset.translate(-area.center().x(), -area.center().y());
    goldRim(p, inset.map(cloth), 3);
    // The rod it hangs from.
    const QRectF rod(area.left() - 12, area.top() - 7, area.width() + 24, 14);
    p.save();
    p.setPen(QPen(kOutline, 2));
    p.setBrush(verticalGradient(
        rod.top(), rod.bottom(),
        {{0.0, QColor(255, 236, 160)}, {0.5, QColor(200, 130, 40)}, {1.0, QColor(110, 62, 14)}}));
    p.drawRoundedRect(rod, 7, 7);
    p.restore();
    stud(p, QPointF(rod.left() + 3, rod.center().y()), 8);
    stud(p, QPointF(rod.right() - 3, rod.center().y()), 8);
    // The gem sits at 36% of the height with a radius of 27% of the width, 23.2 px for an 86 px
    // banner. The emblem letter fills a box across the middle 40% of the width further down.
    gem(p, QPointF(area.center().x(), area.top() + area.height() * 0.36), area.width() * 0.27,
        QColor(40, 190, 180));
    const QPainterPath emblem =
        fittedText(QStringLiteral("P"), titleFont(80),
                   QRectF(area.left() + area.width() * 0.3, area.top() + area.height() * 0.58,
                          area.width() * 0.4, area.height() * 0.16));
    goldLettering(p, emblem, 2.5, 2);
}

} // namespace

QImage drawBase() {
    // The panel is 36..992 by 248..800, and the crest spans x 168..837 with its feet at y 268. The
    // crest is painted after the panel, so its shadow and base lie over the panel's top edge.
    QImage image = canvas(1005, 809);
    QPainter p(&image);
    preparePainter(p);

    const QRectF panelRect(36, 248, 956, 552);
    QPainterPath panel;
    panel.addRoundedRect(panelRect, 46, 46);

    QPainterPath crest;
    crest.moveTo(168, 268);
    crest.lineTo(168, 150);
    crest.quadTo(502, 22, 837, 150);
    crest.lineTo(837, 268);
    crest.closeSubpath();

    // Panel: stone body, darker towards the edges, and a gold rim.
    stoneFill(p, panel, 11, QColor(88, 100, 120), QColor(40, 46, 58), 46);
    // A vignette over the stone: clear at the centre, rising to alpha 120 at 640 px out, so the
    // corners darken most.
    p.fillPath(panel, radialGradient(panelRect.center(), 640,
                                     {{0.0, QColor(0, 0, 0, 0)},
                                      {0.7, QColor(0, 0, 0, 30)},
                                      {1.0, QColor(0, 0, 0, 120)}}));
    innerGlow(p, panel, 10, QColor(255, 255, 255, 70));
    QPainterPath panelRim;
    panelRim.addRoundedRect(panelRect.adjusted(7, 7, -7, -7), 40, 40);
    goldRim(p, panelRim, 7);
    // The corner studs sit 38 px in from the panel's left and right sides and 38 px in from its
    // top and bottom edges.
    for (const QPointF &corner :
         {QPointF(74, 286), QPointF(954, 286), QPointF(74, 762), QPointF(954, 762)})
        stud(p, corner, 8);

    // Crest above the panel with the jewel on top.
    dropShadow(p, crest, QPointF(0, 8), 10, QColor(0, 0, 0, 170));
    stoneFill(p, crest, 21, QColor(104, 118, 142), QColor(54, 62, 80), 38);
    innerGlow(p, crest, 8, QColor(255, 255, 255, 80));
    goldRim(p, crest, 7);
    // An open path with no closing segment, so its rim traces only the sides and arch, inset 18 px
    // from the crest outline.
    QPainterPath crestInner;
    crestInner.moveTo(186, 252);
    crestInner.lineTo(186, 158);
    crestInner.quadTo(502, 40, 819, 158);
    crestInner.lineTo(819, 252);
    goldRim(p, crestInner, 2.5);
    const QPointF gemCentre(502, 64);
    QPainterPath setting;
    setting.addEllipse(gemCentre, 52, 52);
    dropShadow(p, setting, QPointF(0, 5), 6, QColor(0, 0, 0, 160));
    p.fillPath(setting, radialGradient(gemCentre - QPointF(18, 20), 80,
                                       {{0.0, QColor(255, 240, 170)},
                                        {0.5, QColor(206, 140, 40)},
                                        {1.0, QColor(110, 60, 10)}}));
    goldRim(p, setting, 4);
    // Twelve small studs every 30 degrees on a 45 px circle, inside the 52 px setting and around
    // the 38 px gem.
    for (int i = 0; i < 12; ++i) {
        QTransform t;
        t.translate(gemCentre.x(), gemCentre.y());
        t.rotate(i * 30);
        stud(p, t.map(QPointF(0, -45)), 3.2);
    }
    gem(p, gemCentre, 38, QColor(36, 196, 186));

    // Title across the crest; the letters reach past its sides.
    const QPainterPath title =
        fittedText(QStringLiteral("PEBBLECREST"), titleFont(120), QRectF(64, 122, 877, 104));
    // The outline is shifted 6 px and the shadow offset another 4, so the blurred copy lands 10 px
    // below the letters.
    dropShadow(p, title.translated(0, 6), QPointF(0, 4), 8, QColor(0, 0, 0, 200));
    goldLettering(p, title, 7, 8);

    // News heading and the well behind the news frame.
    const QPainterPath newsTitle =
        fittedText(QStringLiteral("NEWS"), titleFont(60), QRectF(215, 276, 110, 32));
    goldLettering(p, newsTitle, 3, 3);
    // The two flourishes flank the NEWS heading at x 104..196 and 344..436, on either side of its
    // box at 215..325.
    flourish(p, QPointF(104, 292), QPointF(196, 292));
    flourish(p, QPointF(344, 292), QPointF(436, 292));
    QPainterPath newsWell;
    // The well spans 78..463 by 320..690, and its gradient runs over exactly that height.
    newsWell.addRoundedRect(QRectF(78, 320, 385, 370), 20, 20);
    p.fillPath(newsWell,
               verticalGradient(320, 690, {{0.0, QColor(22, 28, 40)}, {1.0, QColor(12, 15, 22)}}));
    innerShadow(p, newsWell, QPointF(0, 6), 14, QColor(0, 0, 0, 220));
    goldRim(p, newsWell, 3);

    // Sign-in card: parchment so that the dark texts and the link read well on it.
    QPainterPath card;
    card.addRoundedRect(QRectF(490, 482, 312, 158), 16, 16);
    dropShadow(p, card, QPointF(0, 6), 10, QColor(0, 0, 0, 180));
    parchmentFill(p, card, 31);
    goldRim(p, card, 4);
    personIcon(p, QPointF(509, 520));
    lockIcon(p, QPointF(509, 572));

    // Socket of the Play button.
    QPainterPath socket;
    // The socket spans 664..984 by 630..788, and its gradient is darker at the top. The offset
    // inner shadow then deepens the top edge, so the socket reads as recessed.
    socket.addRoundedRect(QRectF(664, 630, 320, 158), 34, 34);
    p.fillPath(socket,
               verticalGradient(630, 788, {{0.0, QColor(16, 20, 28)}, {1.0, QColor(30, 36, 48)}}));
    innerShadow(p, socket, QPointF(0, 8), 12, QColor(0, 0, 0, 230));
    goldRim(p, socket, 3);

    banner(p, QRectF(872, 262, 86, 300));

    // Footer ornament under the news well.
    flourish(p, QPointF(110, 738), QPointF(620, 738));
    for (const qreal x : {230.0, 365.0, 500.0})
        gem(p, QPointF(x, 738), 9, QColor(36, 196, 186));
    stud(p, QPointF(110, 738), 5);
    stud(p, QPointF(620, 738), 5);

    // Painting is finished before the image is converted, so the painter no longer holds it.
    p.end();
    // The base's alpha is left at only 0 or 255, and any pixel that was partly covered takes on
    // some of the outline colour.
    return hardenAlpha(image, kOutline);
}

QImage drawIcon() {
    QImage image = canvas(256, 256);
    QPainter p(&image);
    preparePainter(p);
    QPainterPath shield;
    // The outline rises to a shallow arch on top, runs straight down both sides, and curves in to
    // a point at (128, 246).
    shield.moveTo(34, 30);
    shield.quadTo(128, 6, 222, 30);
    shield.lineTo(222, 120);
    shield.cubicTo(222, 180, 170, 222, 128, 246);
    shield.cubicTo(86, 222, 34, 180, 34, 120);
    shield.closeSubpath();
    dropShadow(p, shield, QPointF(0, 4), 5, QColor(0, 0, 0, 150));
    stoneFill(p, shield, 41, QColor(104, 118, 142), QColor(44, 50, 64), 30);
    innerGlow(p, shield, 6, QColor(255, 255, 255, 90));
    goldRim(p, shield, 9);
    stud(p, QPointF(58, 44), 7);
    stud(p, QPointF(198, 44), 7);
    gem(p, QPointF(128, 122), 64, QColor(36, 196, 186));
    return image;
}

QImage drawNewsFrame() {
    // The stone body is inset 4 px on the 494 x 503 canvas to leave room for the 6 px gold rim.
    QImage image = canvas(494, 503);
    QPainter p(&image);
    preparePainter(p);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(4, 4, 486, 495), 26, 26);
    stoneFill(p, outer, 51, QColor(96, 108, 128), QColor(52, 58, 72), 34);
    innerGlow(p, outer, 6, QColor(255, 255, 255, 70));
    goldRim(p, outer, 6);

    // The window in which the article cards scroll.
    QPainterPath well;
    // The well spans x 66..440, leaving a band on each side for the pillars at x 34 and 466.
    well.addRoundedRect(QRectF(66, 24, 374, 455), 14, 14);
    p.fillPath(well,
               verticalGradient(24, 479, {{0.0, QColor(30, 38, 54)}, {1.0, QColor(16, 20, 30)}}));
    speckle(p, well, 1500, 52, 14, 1.4);
    innerShadow(p, well, QPointF(0, 6), 12, QColor(0, 0, 0, 230));
    goldRim(p, well, 3);

    // Pillars: a gold bar with studs and a jewel on each side.
    for (const qreal x : {34.0, 466.0}) {
        p.save();
        p.setPen(QPen(kOutline, 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, 40), QPointF(x, 463));
        p.setPen(QPen(QColor(222, 168, 62), 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, 40), QPointF(x, 463));
        p.restore();
        for (const qreal y : {40.0, 145.0, 358.0, 463.0})
            stud(p, QPointF(x, y), 7);
        QPainterPath mount;
        mount.addEllipse(QPointF(x, 251), 20, 20);
        p.fillPath(mount, QColor(40, 26, 10));
        goldRim(p, mount, 4);
        // The left gem has radius 15 and the right one radius 12; only x 34 passes the x < 100
        // test.
        gem(p, QPointF(x, 251), x < 100 ? 15 : 12, QColor(36, 196, 186));
    }
    return image;
}

QImage drawCredentialsBox() {
    QImage image = canvas(453, 60);
    QPainter p(&image);
    preparePainter(p);
    QPainterPath box;
    // The box is inset 3 px on the 453 x 60 canvas, which leaves room for half of the 3 px border
    // stroked on it.
    box.addRoundedRect(QRectF(3, 3, 447, 54), 12, 12);
    p.fillPath(box, verticalGradient(3, 57,
                                     {{0.0, QColor(236, 226, 200)},
                                      {0.25, QColor(253, 248, 234)},
                                      {1.0, QColor(246, 236, 210)}}));
    // The inner shadow offset (0, 4) shades the top inside edge, so the box reads as a recessed
    // field.
    innerShadow(p, box, QPointF(0, 4), 5, QColor(90, 56, 20, 170));
    p.setPen(QPen(QColor(78, 48, 16), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(box);
    QPainterPath inner;
    // The faint gold line runs 3.5 px inside the border with a 9 px corner radius, 3 px less than
    // the outer 12, so it follows the outer curve.
    inner.addRoundedRect(QRectF(6.5, 6.5, 440, 47), 9, 9);
    p.setPen(QPen(QColor(212, 160, 64, 150), 1.5));
    p.drawPath(inner);
    return image;
}

QImage drawLoading(bool full) {
    QImage image = canvas(408, 206);
    QPainter p(&image);
    preparePainter(p);

    // A corner radius of half the 136 px height turns the tube into a stadium shape. The glass is
    // inset 9 px with a radius of 59, and its gradients span y 53..171, the glass's own top and
    // bottom.
    const QRectF tube(14, 44, 380, 136);
    QPainterPath outer;
    outer.addRoundedRect(tube, 68, 68);
    QPainterPath glass;
    glass.addRoundedRect(tube.adjusted(9, 9, -9, -9), 59, 59);

    dropShadow(p, outer, QPointF(0, 5), 8, QColor(0, 0, 0, 170));
    p.fillPath(outer, QColor(40, 26, 10));

    // `full` selects between filled liquid with bubbles and pale empty glass. The shine, rims,
    // clasp and side ornaments are painted the same way in both states.
    if (full) {
        p.fillPath(glass, verticalGradient(53, 171,
                                           {{0.0, QColor(22, 150, 170)},
                                            {0.4, QColor(10, 104, 132)},
                                            {1.0, QColor(6, 46, 78)}}));
        p.fillPath(glass, radialGradient(QPointF(204, 132), 150,
                                         {{0.0, QColor(80, 255, 230, 110)},
                                          {0.6, QColor(40, 200, 210, 30)},
                                          {1.0, QColor(0, 0, 0, 0)}}));
        // Bubbles rising through the liquid.
        QRandomGenerator random(61);
        p.save();
        // Replaces any clip with the glass so the bubbles stay inside it. The restore afterwards
        // removes that clip before the inner shadow and the rest of the painting.
        p.setClipPath(glass);
        for (int i = 0; i < 46; ++i) {
            const QPointF at(40 + random.bounded(328.0), 62 + random.bounded(100.0));
            const qreal r = 1.5 + random.bounded(5.5);
            p.setPen(QPen(QColor(200, 255, 250, 120), 1.1));
            p.setBrush(QColor(160, 255, 245, 40));
            p.drawEllipse(at, r, r);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 150));
            p.drawEllipse(at + QPointF(-r * 0.35, -r * 0.35), r * 0.28, r * 0.28);
        }
        p.restore();
        innerShadow(p, glass, QPointF(0, 0), 12, QColor(0, 20, 40, 200));
    } else {
        p.fillPath(glass, verticalGradient(53, 171,
                                           {{0.0, QColor(246, 250, 252)},
                                            {0.55, QColor(222, 232, 238)},
                                            {1.0, QColor(190, 206, 216)}}));
        speckle(p, glass, 700, 62, 10, 1.2);
        innerShadow(p, glass, QPointF(0, 3), 10, QColor(60, 80, 100, 150));
    }

    // The glass: a long shine along the top and a faint one along the bottom.
    QPainterPath shine;
    shine.addRoundedRect(QRectF(58, 60, 292, 16), 8, 8);
    p.fillPath(shine,
               verticalGradient(
                   60, 76, {{0.0, QColor(255, 255, 255, 150)}, {1.0, QColor(255, 255, 255, 10)}}));
    QPainterPath lowShine;
    lowShine.addRoundedRect(QRectF(96, 160, 216, 5), 2.5, 2.5);
    p.fillPath(lowShine, QColor(255, 255, 255, 60));

    // The rims are drawn after the fills and shines so they cover their edges.
    goldRim(p, outer, 6);
    goldRim(p, glass, 2);

    // Clasp that holds the vessel, on top, and the feet below it.
    QPainterPath clasp;
    // A quadratic curve closed by a straight base forms a dome over the top of the vessel, at x
    // 166..242, and it holds the small gem.
    clasp.moveTo(166, 50);
    clasp.quadTo(204, 12, 242, 50);
    clasp.closeSubpath();
    p.fillPath(clasp, radialGradient(QPointF(196, 28), 50,
                                     {{0.0, QColor(255, 236, 160)},
                                      {0.6, QColor(200, 130, 40)},
                                      {1.0, QColor(110, 62, 14)}}));
    p.strokePath(clasp, QPen(QColor(40, 26, 10), 2.5));
    gem(p, QPointF(204, 34), 11, QColor(36, 196, 186));
    // At x 24 and 384, 10 px inside each end of the tube, a gem at mid-height sits between two
    // studs.
    for (const qreal x : {24.0, 384.0}) {
        gem(p, QPointF(x, 112), 10, QColor(36, 196, 186));
        stud(p, QPointF(x, 88), 4);
        stud(p, QPointF(x, 136), 4);
    }
    return image;
}

} // namespace artgen
