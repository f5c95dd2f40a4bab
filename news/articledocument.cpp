#include "news/articledocument.h"

#include <QUrl>
#include <QVariant>

ArticleDocument::ArticleDocument(QObject *parent)
    : QTextDocument(parent) {}

QVariant ArticleDocument::loadResource(int type, const QUrl &name) {
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return QTextDocument::loadResource(type, name);
    return QVariant();
}
