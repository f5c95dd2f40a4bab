/*
 * Reads the news service's JSON: listFromJson cuts a list body down to its first kMostArticles
 * elements, and fromJson turns one element into the fields a card and its picture request use.
 */
#include "news/newsarticle.h"

#include <QJsonDocument>
#include <QJsonObject>

QJsonArray NewsArticle::listFromJson(const QByteArray &body) {
    // A body that does not parse, or parses to an object, gives an empty array and so no articles.
    const QJsonArray all = QJsonDocument::fromJson(body).array();
    if (all.size() <= kMostArticles)
        return all;
    QJsonArray first;
    for (int i = 0; i < kMostArticles; ++i)
        first.append(all.at(i));
    return first;
}

NewsArticle NewsArticle::fromJson(const QJsonValue &element) {
    const QJsonObject article = element.toObject();
    NewsArticle read;
    read.title = article.value(QLatin1String("title")).toString();
    // A "full_text" of any value wins over "short_text".
    read.text = article.contains(QLatin1String("full_text"))
                    ? article.value(QLatin1String("full_text")).toString()
                    : article.value(QLatin1String("short_text")).toString();
    // A missing or non-string "image" gives an empty address.
    read.image = QUrl(article.value(QLatin1String("image")).toString(), QUrl::TolerantMode);
    return read;
}
