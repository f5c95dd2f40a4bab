#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// The demo's news pictures: a landscape in the article's colours under its caption.
namespace artgen {

struct NewsPicture {
    const char *fileName;
    QString caption;
    QColor sky;
    QColor ground;
    QColor accent;
    int seed;
};

QImage drawNewsPicture(const NewsPicture &picture); // 480 x 270

} // namespace artgen
