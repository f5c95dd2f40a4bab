#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <initializer_list>
#include <utility>

class QPainter;

// Drawing helpers shared by the pictures. All of them paint with an untransformed painter
// on an image made by canvas().
namespace artgen {

using GradientStops = std::initializer_list<std::pair<qreal, QColor>>;

// A transparent premultiplied image, the format every picture is drawn in.
QImage canvas(int width, int height);
// A painter with antialiasing and smooth picture scaling on.
void preparePainter(QPainter &painter);

QImage blurred(const QImage &image, qreal radius);

QBrush verticalGradient(qreal top, qreal bottom, GradientStops stops);
QBrush radialGradient(QPointF centre, qreal radius, GradientStops stops);

// A blurred copy of the path's shape drawn under whatever comes next.
void dropShadow(QPainter &painter, const QPainterPath &path, QPointF offset, qreal blur,
                const QColor &color);
// A blurred dark edge inside the path, as if the area were sunk into the surface.
void innerShadow(QPainter &painter, const QPainterPath &path, QPointF offset, qreal blur,
                 const QColor &color);
// A soft light inside the path along its upper edge.
void innerGlow(QPainter &painter, const QPainterPath &path, qreal blur, const QColor &color);

// Fine speckles and small stains inside the path; the seed keeps the result reproducible.
void speckle(QPainter &painter, const QPainterPath &clip, int count, quint32 seed, int maxAlpha,
             qreal maxSize = 2.5);
// Worn stone blocks: mortar lines in a running bond inside the path.
void stoneBlocks(QPainter &painter, const QPainterPath &clip, qreal rowHeight, quint32 seed);

// A metal rim along the path: dark outer edge, a gold body and a thin highlight.
void goldRim(QPainter &painter, const QPainterPath &path, qreal width);
// A round gold stud with a highlight.
void stud(QPainter &painter, QPointF centre, qreal radius);
// A cut gem with facets and a sparkle.
void gem(QPainter &painter, QPointF centre, qreal radius, const QColor &color);

QFont titleFont(qreal pixelSize);
QFont bodyFont(qreal pixelSize);
// The outline of a text, scaled to fit the box (keeping its proportions) and centred in it.
QPainterPath fittedText(const QString &text, const QFont &font, const QRectF &box);
// Gold lettering with a dark outline and a dark extrusion below it.
void goldLettering(QPainter &painter, const QPainterPath &text, qreal outline, qreal depth);

// Edge pixels that are less than half covered become transparent and the rest opaque, the
// colour of the partly covered ones being mixed with the edge colour: for pictures whose
// alpha becomes a window or widget mask, so that no blended fringe is left outside it.
QImage hardenAlpha(const QImage &image, const QColor &edge);

} // namespace artgen
