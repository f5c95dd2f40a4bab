#include "news/articledocument.h"

#include "news/picturedecoder.h"

#include <QImage>
#include <QUrl>
#include <QVariant>

namespace {

// The bytes a data: address carries. Read here rather than by QTextDocument, which would hand
// a picture's bytes to whichever image reader claims them.
QByteArray dataUrlPayload(const QUrl &url) {
    const QByteArray data =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const int comma = data.indexOf(',');
    if (comma < 0)
        return QByteArray();
    const QByteArray payload = data.mid(comma + 1);
    return data.left(comma).toLower().endsWith(";base64") ? QByteArray::fromBase64(payload)
                                                          : payload;
}

} // namespace

ArticleDocument::ArticleDocument(QObject *parent)
    : QTextDocument(parent) {}

QVariant ArticleDocument::loadResource(int type, const QUrl &name) {
    const bool isData = name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
    if (type != QTextDocument::ImageResource)
        return isData ? QTextDocument::loadResource(type, name) : QVariant();
    // The page's own pictures are as hostile as the cards' and go through the same decoder.
    if (isData) {
        const QImage picture = decodeNewsPicture(dataUrlPayload(name));
        if (!picture.isNull())
            return picture;
    }
    // For a picture it cannot have, the text layout tries the name as a file of its own, past
    // this document: a picture, even an invisible one, is all that stops it.
    QImage nothing(1, 1, QImage::Format_ARGB32_Premultiplied);
    nothing.fill(Qt::transparent);
    return nothing;
}
