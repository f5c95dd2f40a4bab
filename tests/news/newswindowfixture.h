#pragma once

#include "app/mainwindow.h"
#include "tests/support/messagecapture.h"
#include "tests/support/objectwatch.h"
#include "tests/support/testenvironment.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class NewsArticleWidget;
class QThread;

// The main window against the stand-in service with an empty release, as the news tests see it:
// its cards, the news thread and the pictures asked of the service. A test class derives from it
// and calls initFixture(), initTest() and cleanupTest() from its initTestCase(), init() and
// cleanup(). One per process, as the stand-in service is.
class NewsWindowFixture {
protected:
    inline static const QString kPictures = QStringLiteral("/news-images/");

    static QJsonObject article(const QString &title, const QString &image);

    void initFixture();
    void initTest();
    void cleanupTest();

    void openWindow();
    QString pictureUrl(const QString &name) const;
    QList<NewsArticleWidget *> cards() const;
    static QPixmap pictureOf(NewsArticleWidget *card);
    QThread *newsThread() const;
    QList<QByteArray> pictureRequests() const;

    QTemporaryDir m_home;
    QTemporaryDir m_emptyRelease;
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<testsupport::ObjectWatch> m_objects;
    std::unique_ptr<testsupport::MessageCapture> m_messages;
    std::unique_ptr<MainWindow> m_window;
};
