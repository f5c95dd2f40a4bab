#include "app/config/transfertimeout.h"
#include "news/newsarticle.h"
#include "news/newsarticlewidget.h"
#include "news/newsworker.h"
#include "tests/news/newspictures.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/messagecapture.h"
#include "tests/support/mouse.h"
#include "tests/support/objectwatch.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

#include <sys/stat.h>

using namespace testsupport;
using devservice::Fault;
using devservice::RecordedRequest;

namespace {

const QString kPictures = QStringLiteral("/news-images/");

QJsonObject article(const QString &title, const QString &image) {
    return {{"title", title}, {"short_text", "About " + title}, {"image", image}};
}

} // namespace

class TestNewsList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listBodies_data();
    void listBodies();
    void listRequestHeaders();
    void longListShowsItsFirstArticles();
    void pictureChain();
    void chainGoesOnPastBadPictures_data();
    void chainGoesOnPastBadPictures();
    void cachedPictureOnLaterStart();
    void closedWhilePictureUnderWay_data();
    void closedWhilePictureUnderWay();
    // Last: its second row stops the service.
    void failedList_data();
    void failedList();

private:
    void openWindow();
    QString pictureUrl(const QString &name) const;
    QList<NewsArticleWidget *> cards() const;
    QList<QLabel *> labels() const;
    static QPixmap pictureOf(NewsArticleWidget *card);
    QThread *newsThread() const;
    QList<QByteArray> pictureRequests() const;
    QString cardText(NewsArticleWidget *card);

    QTemporaryDir m_home;
    QTemporaryDir m_emptyRelease;
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ObjectWatch> m_objects;
    std::unique_ptr<MessageCapture> m_messages;
    std::unique_ptr<MainWindow> m_window;
};

void TestNewsList::initTestCase() {
    // The picture cache lives under the home folder in Qt's test mode: a home of our own keeps
    // earlier runs' pictures out.
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    QVERIFY(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(m_home.path()));
    QString error;
    QVERIFY2(m_env->service().setReleaseFolder(m_emptyRelease.path(), "2.0.1", &error),
             qPrintable(error));
}

void TestNewsList::init() {
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
    m_env->service().clearFaults();
    m_env->service().clearRequests();
    m_env->service().setNews(QJsonArray());
    m_objects = std::make_unique<ObjectWatch>();
    QVERIFY(m_objects->isValid());
    m_messages = std::make_unique<MessageCapture>();
}

void TestNewsList::cleanup() {
    m_window.reset();
    m_messages.reset();
    m_objects.reset();
}

void TestNewsList::openWindow() {
    m_window = std::make_unique<MainWindow>();
    m_window->show();
}

QString TestNewsList::pictureUrl(const QString &name) const {
    return m_env->service().baseUrl() + kPictures + name;
}

QList<NewsArticleWidget *> TestNewsList::cards() const {
    return newsArea(m_window.get())
        ->findChildren<NewsArticleWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

QList<QLabel *> TestNewsList::labels() const {
    return newsArea(m_window.get())->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
}

QPixmap TestNewsList::pictureOf(NewsArticleWidget *card) {
    return card->findChild<QLabel *>("image")->pixmap(Qt::ReturnByValue);
}

// The worker has no parent; the thread it was moved to is the news thread.
QThread *TestNewsList::newsThread() const {
    const QList<NewsWorker *> workers = m_objects->alive<NewsWorker>();
    if (workers.size() != 1)
        qFatal("%d news workers", int(workers.size()));
    return workers.first()->thread();
}

QList<QByteArray> TestNewsList::pictureRequests() const {
    QList<QByteArray> paths;
    for (const RecordedRequest &request : m_env->service().requests()) {
        if (request.path.startsWith(kPictures.toLatin1()))
            paths << request.path.mid(kPictures.size());
    }
    return paths;
}

// The card's text as its window shows it, under the title; the window is closed again.
QString TestNewsList::cardText(NewsArticleWidget *card) {
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    auto *browser = card->findChild<QTextBrowser *>();
    if (!browser)
        return QStringLiteral("<no window>");
    QStringList lines = browser->toPlainText().split(QLatin1Char('\n'));
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    lines.removeFirst(); // the title
    return lines.join(QLatin1Char('\n')).trimmed();
}

void TestNewsList::listBodies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("empty array") << QByteArray("[]") << QStringList() << QStringList();
    QTest::newRow("object") << QByteArray(R"({"title": "T", "short_text": "S"})") << QStringList()
                            << QStringList();
    QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>") << QStringList()
                              << QStringList();
    QTest::newRow("element not an object")
        << QByteArray("[42]") << QStringList{""} << QStringList{""};
    QTest::newRow("full_text null")
        << QByteArray(R"([{"title": "A", "full_text": null, "short_text": "short"}])")
        << QStringList{"A"} << QStringList{""};
    QTest::newRow("full_text number")
        << QByteArray(R"([{"title": "A", "full_text": 7, "short_text": "short"}])")
        << QStringList{"A"} << QStringList{""};
    QTest::newRow("full_text wins")
        << QByteArray(R"([{"title": "A", "full_text": "full", "short_text": "short"}])")
        << QStringList{"A"} << QStringList{"full"};
    QTest::newRow("full_text absent") << QByteArray(R"([{"title": "A", "short_text": "short"}])")
                                      << QStringList{"A"} << QStringList{"short"};
    QTest::newRow("both absent") << QByteArray(R"([{"title": "A"}])") << QStringList{"A"}
                                 << QStringList{""};
    QTest::newRow("at the bound") << QByteArray(R"([{"title": "A", "short_text": "short"}])")
                                         .leftJustified(NewsArticle::kMaxListBytes, ' ')
                                  << QStringList{"A"} << QStringList{"short"};
    QTest::newRow("array order") << QByteArray(
                                        R"([{"title": "One", "short_text": "1"}, {"title": "Two"},)"
                                        R"( {"title": "Three", "full_text": "3"}])")
                                 << QStringList{"One", "Two", "Three"} << QStringList{"1", "", "3"};
}

void TestNewsList::listBodies() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, texts);
    m_env->service().setNewsBody(body);

    openWindow();
    // The chain ends with the news thread told to quit, also without any article.
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);

    QVERIFY(labels().isEmpty());
    const QList<NewsArticleWidget *> shown = cards();
    QCOMPARE(shown.size(), titles.size());
    for (int i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown.at(i)->findChild<QLabel *>("label")->text(), titles.at(i));
        QCOMPARE(cardText(shown.at(i)), texts.at(i));
        QVERIFY(!shown.at(i)->isHidden());
    }
    // Articles without an address get no picture; each says why.
    QCOMPARE(m_messages->debugLines().filter("error downloading article image from: ").size(),
             titles.size());
    QVERIFY(pictureRequests().isEmpty());
}

void TestNewsList::listRequestHeaders() {
    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);
    QTest::qWait(200);
    QList<RecordedRequest> launcher;
    for (const RecordedRequest &request : m_env->service().requests()) {
        if (request.path == "/api/news")
            launcher << request;
    }
    QCOMPARE(launcher.size(), 1);
    QCOMPARE(launcher.first().method, QByteArray("GET"));

    // What Qt sends of its own accord for the same GET: the launcher adds its two headers.
    m_env->service().clearRequests();
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(m_env->service().baseUrl() + "/api/news"))));
    QTRY_VERIFY(reply->isFinished());
    const RecordedRequest baseline = m_env->service().requests().value(0);

    const auto sorted = [](QList<QPair<QByteArray, QByteArray>> headers) {
        for (auto &header : headers)
            header.first = header.first.toLower();
        std::sort(headers.begin(), headers.end());
        return headers;
    };
    QList<QPair<QByteArray, QByteArray>> expected = baseline.headers;
    for (auto &header : expected) {
        if (header.first.toLower() == "user-agent")
            header.second = "Pebblecrest-Launcher";
    }
    expected.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
    QVERIFY(baseline.header("Content-Type").isNull());
    QCOMPARE(sorted(launcher.first().headers), sorted(expected));
}

void TestNewsList::longListShowsItsFirstArticles() {
    QJsonArray news;
    for (int i = 0; i < NewsArticle::kMostArticles + 50; ++i)
        news.append(QJsonObject{{"title", QString::number(i)}});
    m_env->service().setNews(news);

    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);
    const QList<NewsArticleWidget *> shown = cards();
    QCOMPARE(shown.size(), NewsArticle::kMostArticles);
    for (int i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown.at(i)->findChild<QLabel *>("label")->text(), QString::number(i));
        QVERIFY(shown.at(i)->isVisible());
    }
    // One under the other, in list order, once the area has laid them out.
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY(shown.at(i)->y() >= shown.at(i - 1)->y() + shown.at(i - 1)->height());
    QCOMPARE(m_messages->debugLines().filter("fetching news image for article:").size(),
             NewsArticle::kMostArticles);
}

void TestNewsList::pictureChain() {
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    QJsonArray news;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i);
        m_env->service().putNewsImage(kPictures + name,
                                      newspictures::png(QSize(64 + i, 48), colours.at(i)));
        // Slow enough that a request sent too early would show.
        m_env->service().setFault(kPictures + name, Fault{Fault::Kind::Delay, 0, 0, 150, {}});
        news.append(article(QStringLiteral("Article %1").arg(i), pictureUrl(name)));
    }
    m_env->service().setNews(news);

    // At every turn of the event loop: never more picture requests than pictures shown plus
    // the one under way.
    openWindow();
    QStringList broken;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        const int requested = pictureRequests().size();
        int shown = 0;
        for (NewsArticleWidget *card : cards())
            shown += pictureOf(card).isNull() ? 0 : 1;
        if (requested > shown + 1)
            broken
                << QStringLiteral("%1 requests with %2 pictures shown").arg(requested).arg(shown);
    });
    sampler.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);
    sampler.stop();
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join("; ")));

    QCOMPARE(pictureRequests(), (QList<QByteArray>{"p0.png", "p1.png", "p2.png"}));
    const QList<NewsArticleWidget *> shown = cards();
    QCOMPARE(shown.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QImage picture = pictureOf(shown.at(i)).toImage();
        QCOMPARE(picture.size(), shown.at(i)->findChild<QLabel *>("image")->size());
        QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() / 2), colours.at(i));
    }
    for (const RecordedRequest &request : m_env->service().requests()) {
        if (request.path.startsWith(kPictures.toLatin1()))
            QCOMPARE(request.header("User-Agent"), QByteArray("Pebblecrest-Launcher"));
    }

    const QStringList lines = m_messages->debugLines();
    QCOMPARE(lines.filter("fetching news image for article:"),
             (QStringList{R"(fetching news image for article: "Article 0")",
                          R"(fetching news image for article: "Article 1")",
                          R"(fetching news image for article: "Article 2")"}));
    QVERIFY(lines.filter("error").isEmpty());
    // The pictures are made on the news thread; Qt would say so if the platform minded.
    QVERIFY2(m_messages->lines().filter("QPixmap").isEmpty(),
             qPrintable(m_messages->lines().filter("QPixmap").join('\n')));
    QVERIFY(
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/news").exists());
}

void TestNewsList::chainGoesOnPastBadPictures_data() {
    // A name served by the stand-in ("@name"), a file of the test's own ("%picture", "%pipe"),
    // or an address as is.
    QTest::addColumn<QString>("image");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("faultBytes");
    QTest::addColumn<int>("faultDelayMs");
    QTest::addColumn<bool>("errorLines");

    const int none = int(Fault::Kind::None);
    const QByteArray picture = newspictures::png(QSize(20, 20), Qt::yellow);
    QTest::newRow("no image") << QString() << QByteArray() << none << 0 << 0 << true;
    QTest::newRow("relative address")
        << QString("pictures/b.png") << QByteArray() << none << 0 << 0 << true;
    QTest::newRow("not found") << QString("@missing.png") << QByteArray() << none << 0 << 0 << true;
    QTest::newRow("server error") << QString("@b.png") << picture << int(Fault::Kind::Status) << 0
                                  << 0 << true;
    QTest::newRow("does not decode")
        << QString("@b.png") << QByteArray("GIF89a, but not really") << none << 0 << 0 << false;
    QTest::newRow("declares 30000 x 30000")
        << QString("@b.png") << newspictures::greyPng(QSize(30000, 30000), 1) << none << 0 << 0
        << false;
    QTest::newRow("just over the pixel bound")
        << QString("@b.png") << newspictures::greyPng(QSize(4097, 4096), 4096) << none << 0 << 0
        << false;
    QTest::newRow("endless body") << QString("@b.png") << picture << int(Fault::Kind::Endless) << 0
                                  << 0 << false;
    // The stand-in sends as fast as the client reads: what the reply buffers is what it holds.
    QTest::newRow("endless body in large pieces")
        << QString("@b.png") << picture + QByteArray(4 * 1024 * 1024, '\0')
        << int(Fault::Kind::Endless) << 0 << 0 << false;
    QTest::newRow("longer than the bound")
        << QString("@b.png") << picture + QByteArray(NewsWorker::kMaxPictureBytes, '\0') << none
        << 0 << 0 << false;

    // Nothing but the web: the scheme decides before anything is opened or sent.
    QTest::newRow("file: a picture of the machine")
        << QString("%picture") << QByteArray() << none << 0 << 0 << true;
    QTest::newRow("file: a file of the machine")
        << QString("file:///etc/hostname") << QByteArray() << none << 0 << 0 << true;
    QTest::newRow("file: a share on another host")
        << QString("file://198.51.100.7/share/x.png") << QByteArray() << none << 0 << 0 << true;
    QTest::newRow("file: a named pipe")
        << QString("%pipe") << QByteArray() << none << 0 << 0 << true;
    QTest::newRow("data: a picture")
        << QString("data:image/png;base64," + QString::fromLatin1(picture.toBase64()))
        << QByteArray() << none << 0 << 0 << true;

    // The test's silence limit is 1.5 s, far below the 5 s of these rows.
    QTest::newRow("silent before answering")
        << QString("@b.png") << picture << int(Fault::Kind::Delay) << 0 << 5000 << true;
    QTest::newRow("silent part-way") << QString("@b.png") << picture + QByteArray(1000, '\0')
                                     << int(Fault::Kind::Trickle) << 400 << 5000 << true;

    // Decoders that allocate more than the header Qt's reader looks at declares.
    QTest::newRow("GIF frame 1 x 1 on a screen of 16000 x 16000")
        << QString("@b.gif") << newspictures::gifOnScreen(QSize(16000, 16000)) << none << 0 << 0
        << false;
    QTest::newRow("icon entry of 16 x 16 holding a PNG of 6000 x 6000")
        << QString("@b.ico") << newspictures::icoHolding(newspictures::greyPng({6000, 6000}, 6000))
        << none << 0 << 0 << false;
}

void TestNewsList::chainGoesOnPastBadPictures() {
    QFETCH(QString, image);
    QFETCH(QByteArray, bytes);
    QFETCH(int, fault);
    QFETCH(int, faultBytes);
    QFETCH(int, faultDelayMs);
    QFETCH(bool, errorLines);

    setTransferTimeoutMsForTesting(1500);
    struct Restore {
        ~Restore() { setTransferTimeoutMsForTesting(0); }
    } restore;

    QTemporaryDir files;
    if (image == "%picture") {
        const QString path = files.filePath("local.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(newspictures::png({30, 30}, Qt::green));
        image = QUrl::fromLocalFile(path).toString();
    } else if (image == "%pipe") {
        const QString path = files.filePath("pipe.png");
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        image = QUrl::fromLocalFile(path).toString();
    }

    m_env->service().putNewsImage(kPictures + "a.png", newspictures::png({30, 30}, Qt::red));
    m_env->service().putNewsImage(kPictures + "c.png", newspictures::png({30, 30}, Qt::blue));
    QJsonObject bad{{"title", "Bad"}};
    if (image.startsWith('@')) {
        image = pictureUrl(image.mid(1));
        if (!bytes.isNull())
            m_env->service().putNewsImage(QUrl(image).path(), bytes);
        if (fault != int(Fault::Kind::None))
            m_env->service().setFault(QUrl(image).path(),
                                      Fault{Fault::Kind(fault), 503, faultBytes, faultDelayMs, {}});
    }
    if (!image.isNull())
        bad.insert("image", image);
    m_env->service().setNews(
        {article("Before", pictureUrl("a.png")), bad, article("After", pictureUrl("c.png"))});

    openWindow();
    // The endless row receives 16 MiB before it is cut off, which takes long under a sanitizer.
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 120000);

    const QList<NewsArticleWidget *> shown = cards();
    QCOMPARE(shown.size(), 3);
    QVERIFY(!pictureOf(shown.at(0)).isNull());
    QVERIFY(pictureOf(shown.at(1)).isNull());
    QVERIFY(!pictureOf(shown.at(2)).isNull());
    QCOMPARE(pictureRequests().constLast(), QByteArray("c.png"));

    const QStringList lines = m_messages->debugLines();
    const QStringList from = lines.filter("error downloading article image from: ");
    const QStringList why = lines.filter(QRegularExpression("^error: "));
    QCOMPARE(from.size(), errorLines ? 1 : 0);
    QCOMPARE(why.size(), errorLines ? 1 : 0);
    if (errorLines) {
        const QString address = image.isNull() ? QString() : image;
        QCOMPARE(
            from.first(),
            QStringLiteral("error downloading article image from:  QUrl(\"%1\")").arg(address));
        QCOMPARE(lines.indexOf(why.first()), lines.indexOf(from.first()) + 1);
    }
}

void TestNewsList::cachedPictureOnLaterStart() {
    m_env->service().putNewsImage(kPictures + "cached.png", newspictures::png({40, 30}, Qt::cyan));
    m_env->service().setNews({article("Cached", pictureUrl("cached.png"))});

    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);
    QCOMPARE(pictureRequests(), QList<QByteArray>{"cached.png"});
    QVERIFY(!pictureOf(cards().first()).isNull());
    m_window.reset();

    m_env->service().clearRequests();
    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);
    QVERIFY(pictureRequests().isEmpty());
    const QImage picture = pictureOf(cards().first()).toImage();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::cyan));
}

void TestNewsList::closedWhilePictureUnderWay_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("faultBytes");
    QTest::addColumn<int>("faultDelayMs");
    QTest::addColumn<bool>("decoding"); // closed once the picture has arrived

    QTest::newRow("downloading") << newspictures::png({400, 300}, Qt::magenta) +
                                        QByteArray(200000, '\0')
                                 << int(Fault::Kind::Trickle) << 64 << 100 << false;
    // A short delay, so that the test sees the request before the picture arrives. Decoding the
    // first two took minutes; the largest picture allowed takes seconds on a slow machine.
    const int delay = int(Fault::Kind::Delay);
    QTest::newRow("decoding a JPEG of 400000 scans")
        << newspictures::jpegWithScans({4096, 4096}, 400000) << delay << 0 << 500 << true;
    QTest::newRow("decoding a PNG of 999 large texts")
        << newspictures::pngWithText(999) << delay << 0 << 500 << true;
    QTest::newRow("decoding the slowest picture allowed")
        << newspictures::jpegWithScans({4096, 4096}, 90) << delay << 0 << 500 << true;
}

void TestNewsList::closedWhilePictureUnderWay() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, fault);
    QFETCH(int, faultBytes);
    QFETCH(int, faultDelayMs);
    QFETCH(bool, decoding);

    m_env->service().putNewsImage(kPictures + "slow.png", bytes);
    m_env->service().setFault(kPictures + "slow.png",
                              Fault{Fault::Kind(fault), 0, faultBytes, faultDelayMs, {}});
    m_env->service().setNews(
        {article("Slow", pictureUrl("slow.png")), article("Never", pictureUrl("slow.png"))});

    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!pictureRequests().isEmpty(), 20000);
    QThread *thread = newsThread();
    // The worker's manager, cache and reply exist now, on the news thread.
    const auto onNewsThread = [&](auto objects) {
        return std::count_if(objects.cbegin(), objects.cend(),
                             [thread](QObject *object) { return object->thread() == thread; });
    };
    QTRY_COMPARE(onNewsThread(m_objects->alive<QNetworkReply>()), 1);
    QCOMPARE(onNewsThread(m_objects->alive<QNetworkAccessManager>()), 1);
    QCOMPARE(onNewsThread(m_objects->alive<QNetworkDiskCache>()), 1);
    QVERIFY(thread->isRunning());
    QPointer<QThread> watchedThread(thread);

    if (decoding) {
        // The worker decodes as soon as the reply has finished, on the news thread.
        std::atomic<bool> arrived{false};
        QNetworkReply *reply = m_objects->alive<QNetworkReply>().constFirst();
        connect(
            reply, &QNetworkReply::finished, reply, [&arrived] { arrived = true; },
            Qt::DirectConnection);
        QTRY_VERIFY_WITH_TIMEOUT(arrived, 60000);
        QTest::qWait(200);
    }

    QElapsedTimer closing;
    closing.start();
    m_window.reset();
    // Only a hang fails here: the close waits for the news thread.
    QVERIFY2(closing.elapsed() < 10000, qPrintable(QString::number(closing.elapsed())));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(watchedThread.isNull());
    QVERIFY(m_objects->alive<NewsWorker>().isEmpty());
    QVERIFY(m_objects->alive<QNetworkReply>().isEmpty());
    QVERIFY(m_objects->alive<QNetworkAccessManager>().isEmpty());
    QVERIFY(m_objects->alive<QNetworkDiskCache>().isEmpty());
    QCOMPARE(pictureRequests().size(), 1);
    QVERIFY(m_messages->debugLines().filter("error").isEmpty());
}

void TestNewsList::failedList_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("body"); // null: one article with a picture
    QTest::addColumn<bool>("serviceStopped");
    QTest::addColumn<QString>("errorText");

    const QByteArray overBound =
        "[" + QByteArray("{\"title\": \"A\"},").repeated(NewsArticle::kMaxListBytes / 15) + "{}]";
    QTest::newRow("not found") << int(Fault::Kind::Status) << QByteArray() << false
                               << "server replied: Not Found";
    QTest::newRow("over the bound") << int(Fault::Kind::None) << overBound << false
                                    << "The news list is larger than 1 MiB and was not loaded.";
    QTest::newRow("without end") << int(Fault::Kind::Endless) << QByteArray() << false
                                 << "The news list is larger than 1 MiB and was not loaded.";
    QTest::newRow("silent") << int(Fault::Kind::Trickle) << QByteArray() << false
                            << "The news service stopped answering.";
    QTest::newRow("connection refused")
        << int(Fault::Kind::Status) << QByteArray() << true << "Connection refused";
}

void TestNewsList::failedList() {
    QFETCH(int, fault);
    QFETCH(QByteArray, body);
    QFETCH(bool, serviceStopped);
    QFETCH(QString, errorText);
    m_env->service().putNewsImage(kPictures + "a.png", newspictures::png({30, 30}, Qt::red));
    m_env->service().setNews({article("A", pictureUrl("a.png"))});
    if (!body.isNull())
        m_env->service().setNewsBody(body);
    // A silent list sends a few bytes and then nothing for longer than the silence limit.
    setTransferTimeoutMsForTesting(3000);
    struct Restore {
        ~Restore() { setTransferTimeoutMsForTesting(0); }
    } restore;
    if (fault != int(Fault::Kind::None))
        m_env->service().setFault("/api/news", Fault{Fault::Kind(fault), 404, 8, 30000, {}});
    if (serviceStopped)
        m_env->service().stop();

    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);

    QVERIFY(cards().isEmpty());
    const QList<QLabel *> shown = labels();
    QCOMPARE(shown.size(), 1);
    QLabel *label = shown.first();
    QVERIFY2(label->text().contains(errorText), qPrintable(label->text()));
    QVERIFY(label->wordWrap());
    QCOMPARE(label->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(label->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(newsArea(m_window.get())->layout()->indexOf(label), 0);
    QVERIFY(m_messages->debugLines().contains('"' + label->text() + '"'));
    QVERIFY(pictureRequests().isEmpty());
    QVERIFY(m_messages->debugLines().filter("fetching news image").isEmpty());
}

QTEST_MAIN(TestNewsList)
#include "tst_newslist.moc"
