/*
 * Carries out the news fixture's steps. One setup gives the process a home folder of its own, so
 * the picture cache starts empty, and points the service at an empty release folder. Before each
 * test the cache, the service's faults, recorded requests and news are reset, and a fresh object
 * watch and message capture are made. Cleanup destroys the window before the capture and the
 * watch, so anything logged or destroyed while the window is torn down is still recorded. The
 * remaining helpers look into the open window or the service's request log.
 */
#include "tests/news/newswindowfixture.h"

#include "news/newsarticlewidget.h"
#include "news/newsworker.h"
#include "tests/support/mainwindowparts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

using namespace testsupport;
using devservice::RecordedRequest;

// The short text is derived from the title: "Storm" gives "About Storm".
QJsonObject NewsWindowFixture::article(const QString &title, const QString &image) {
    return {{"title", title}, {"short_text", "About " + title}, {"image", image}};
}

void NewsWindowFixture::initFixture() {
    // The picture cache lives under the home folder in Qt's test mode: a home of our own keeps
    // earlier runs' pictures out.
    QVERIFY(m_home.isValid());
    // Set before TestEnvironment is built, and the check that follows confirms that the cache
    // location now falls under the new home.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    QVERIFY(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(m_home.path()));
    QString error;
    QVERIFY2(m_env->service().setReleaseFolder(m_emptyRelease.path(), "2.0.1", &error),
             qPrintable(error));
}

void NewsWindowFixture::initTest() {
    // Removes cached pictures so that each test sees the service asked for them again.
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
    m_env->service().clearFaults();
    m_env->service().clearRequests();
    m_env->service().setNews(QJsonArray());
    m_objects = std::make_unique<ObjectWatch>();
    QVERIFY(m_objects->isValid());
    m_messages = std::make_unique<MessageCapture>();
}

void NewsWindowFixture::cleanupTest() {
    // The window goes first so that its teardown is still captured and watched.
    m_window.reset();
    m_messages.reset();
    m_objects.reset();
}

void NewsWindowFixture::openWindow() {
    m_window = std::make_unique<MainWindow>();
    m_window->show();
}

QString NewsWindowFixture::pictureUrl(const QString &name) const {
    // For "a.png" the result is the service's base address followed by "/news-images/a.png".
    return m_env->service().baseUrl() + kPictures + name;
}

QList<NewsArticleWidget *> NewsWindowFixture::cards() const {
    return newsArea(m_window.get())
        ->findChildren<NewsArticleWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

QPixmap NewsWindowFixture::pictureOf(NewsArticleWidget *card) {
    return card->findChild<QLabel *>("image")->pixmap(Qt::ReturnByValue);
}

// The worker has no parent; the thread it was moved to is the news thread.
QThread *NewsWindowFixture::newsThread() const {
    const QList<NewsWorker *> workers = m_objects->alive<NewsWorker>();
    // qFatal ends the whole run rather than failing one test when zero or several workers are
    // alive.
    if (workers.size() != 1)
        qFatal("%d news workers", int(workers.size()));
    return workers.first()->thread();
}

QList<QByteArray> NewsWindowFixture::pictureRequests() const {
    QList<QByteArray> paths;
    for (const RecordedRequest &request : m_env->service().requests()) {
        // Strips the prefix, so "/news-images/a.png" is recorded as "a.png". Requests for other
        // paths are skipped.
        if (request.path.startsWith(kPictures.toLatin1()))
            paths << request.path.mid(kPictures.size());
    }
    return paths;
}
