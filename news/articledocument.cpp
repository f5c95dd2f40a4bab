#include "news/articledocument.h"

#include <QImage>
#include <QUrl>
#include <QVariant>

ArticleDocument::ArticleDocument(QObject *parent)
    : QTextDocument(parent) {}

QVariant ArticleDocument::loadResource(int type, const QUrl &name) {
    QVariant loaded;
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        loaded = QTextDocument::loadResource(type, name);
    if (type != QTextDocument::ImageResource || loaded.userType() == QMetaType::QPixmap ||
        loaded.userType() == QMetaType::QImage)
        return loaded;
    // For a picture it cannot have, the text layout tries the name as a file of its own, past
    // this document: a picture, even an invisible one, is all that stops it.
    QImage nothing(1, 1, QImage::Format_ARGB32_Premultiplied);
    nothing.fill(Qt::transparent);
    return nothing;
}
