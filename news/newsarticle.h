#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>

// One article of the service's news list, read the way its card and its picture request use it.
class NewsArticle {
public:
    // A list of 200 articles as the service writes them takes about 100 KB; a list body may
    // take ten times that. The worst body within it, nested empty arrays, parses into some
    // 46 MB in a tenth of a second; twice the bound would come near 100 MB.
    static constexpr qint64 kMaxListBytes = 1024 * 1024;
    // A list holds tens of articles. Each card costs its window about a millisecond to build
    // and lay out and, with its picture, some 200 KB: beyond this many nobody scrolls, and the
    // window would stop answering while the cards are made.
    static constexpr int kMostArticles = 200;

    // The first kMostArticles articles of a news-list body, in list order; anything but a JSON
    // array holds none.
    static QJsonArray listFromJson(const QByteArray &body);
    // An element that is not an object reads as an article without title, text or picture.
    static NewsArticle fromJson(const QJsonValue &element);

    QString title;
    QString text;
    QUrl image;
};
