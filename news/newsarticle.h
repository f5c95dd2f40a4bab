#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>

// One article of the service's news list, read the way its card and its picture request use it.
class NewsArticle {
public:
    // The articles of a news-list body in list order; anything but a JSON array holds none.
    static QJsonArray listFromJson(const QByteArray &body);
    // An element that is not an object reads as an article without title, text or picture.
    static NewsArticle fromJson(const QJsonValue &element);

    QString title;
    QString text;
    QUrl image;
};
