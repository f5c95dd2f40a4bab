/*
 * Tests the news list that the main window loads on its news thread from the development service
 * held by the fixture's environment. Each test first shapes what the service answers (a raw body,
 * an article list, pictures, or a fault on a path), then opens the window and waits until the news
 * thread has finished. It then checks the cards, any error label, the requests the service
 * recorded and the debug lines the fixture captured. The fixture gives the per-process setup, the
 * per-test setup and cleanup, and helpers such as cards(), pictureRequests() and pictureOf().
 */
#include "news/newsarticle.h"
#include "news/newsarticlewidget.h"
#include "tests/news/newspictures.h"
#include "tests/news/newswindowfixture.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/mouse.h"
#include "tests/support/silencelimit.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace testsupport;
using devservice::Fault;
using devservice::RecordedRequest;

// The news list in the main window: what its bodies show, how it is asked for, its pictures in
// order, and what a failed list leaves.
class TestNewsList : public QObject, private NewsWindowFixture {
    Q_OBJECT

private slots:
    // Each slot only hands on to the fixture, so every test starts from a fresh service setup and
    // without a window.
    void initTestCase() { initFixture(); }
    void init() { initTest(); }
    void cleanup() { cleanupTest(); }

    void listBodies_data();
    void listBodies();
    void listRequestHeaders();
    void compressedListIsTakenAsSent_data();
    void compressedListIsTakenAsSent();
    void longListShowsItsFirstArticles();
    void pictureChain();
    // Last: its last row stops the service.
    void failedList_data();
    void failedList();

private:
    // An error shows as a QLabel directly under the news area, while each card keeps its own
    // labels inside itself, so this list is empty whenever no error is shown.
    QList<QLabel *> labels() const;
    QString cardText(NewsArticleWidget *card);
};

QList<QLabel *> TestNewsList::labels() const {
    return newsArea(m_window.get())->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
}

// The card's text as its window shows it, under the title; the window is closed again.
QString TestNewsList::cardText(NewsArticleWidget *card) {
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    auto *browser = card->findChild<QTextBrowser *>();
    // A marker string instead of a null dereference, so the comparison fails and prints what was
    // missing.
    if (!browser)
        return QStringLiteral("<no window>");
    // The browser's first line is the title, dropped below; trimming turns a body that shows
    // nothing into "", as the data rows expect.
    QStringList lines = browser->toPlainText().split(QLatin1Char('\n'));
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    lines.removeFirst(); // the title
    return lines.join(QLatin1Char('\n')).trimmed();
}

// Each row gives the served body and the titles and texts expected per card, in order; a body that
// is no array gives no cards and also no error label.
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
    // A full_text that is present but not a string gives an empty text: short_text stands in only
    // when full_text is absent, as the next rows show.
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
    // Padded with spaces to exactly kMaxListBytes: a list of that size is still read, unlike the
    // "over the bound" row of failedList.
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
    // The raw bytes are served as the news list, in place of a list built from articles.
    m_env->service().setNewsBody(body);

    openWindow();
    // The chain ends with the news thread told to quit, also without any article.
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);

    // Malformed bodies are dropped quietly: no error label, only fewer or no cards.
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
    // No article in these rows has a picture address, so the picture path must never be asked for.
    QVERIFY(pictureRequests().isEmpty());
}

void TestNewsList::listRequestHeaders() {
    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);
    // A short wait after the thread ends, so a late second request would still be recorded before
    // the count of one is checked.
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
    // A bare manager with no headers set shows what Qt adds by itself for the same GET, the
    // baseline the launcher's request is measured against.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(m_env->service().baseUrl() + "/api/news"))));
    QTRY_VERIFY(reply->isFinished());
    const RecordedRequest baseline = m_env->service().requests().value(0);

    // Names are lower-cased and the pairs sorted, so the comparison ignores header case and order
    // but not values or duplicates.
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
        // The list as it is stored: Qt would inflate a compressed one before its bound counts.
        if (header.first.toLower() == "accept-encoding")
            header.second = "identity";
    }
    expected.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
    // The baseline has no Content-Type, so the one appended above is the launcher's own and not a
    // second copy.
    QVERIFY(baseline.header("Content-Type").isNull());
    QCOMPARE(sorted(launcher.first().headers), sorted(expected));
}

// Needed so Fault::Kind can serve as a QTest data column type.
Q_DECLARE_METATYPE(Fault::Kind)

void TestNewsList::compressedListIsTakenAsSent_data() {
    QTest::addColumn<Fault::Kind>("compression");
    QTest::addColumn<qint64>("zeros"); // the body: that many zero bytes, or 0 for one article

    // Sent compressed although the launcher asked for it as it is stored: bytes that are no
    // list, neither an article nor an error, however far they would inflate.
    QTest::newRow("one article, gzip") << Fault::Kind::Gzip << qint64(0);
    QTest::newRow("one article, deflate") << Fault::Kind::Deflate << qint64(0);
    // 64 << 20 is 67,108,864 zero bytes, far past the list bound if the launcher inflated the
    // body.
    QTest::newRow("64 MiB of zeros, gzip") << Fault::Kind::Gzip << qint64(64 << 20);
    QTest::newRow("64 MiB of zeros, deflate") << Fault::Kind::Deflate << qint64(64 << 20);
}

void TestNewsList::compressedListIsTakenAsSent() {
    QFETCH(Fault::Kind, compression);
    QFETCH(qint64, zeros);
    m_env->service().setNews({article("A", pictureUrl("a.png"))});
    // The third Fault field carries the zero count; with 0 the one article set above is compressed
    // instead.
    m_env->service().setFault("/api/news", Fault{compression, 0, zeros, 0, {}});

    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);

    // Neither cards, nor an error label, nor a picture request: the undecoded bytes are treated as
    // no list.
    QVERIFY(cards().isEmpty());
    QVERIFY(labels().isEmpty());
    QVERIFY(pictureRequests().isEmpty());
}

// Fifty articles past the limit; none of them has a picture address.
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
    // One fetch line per shown card, so the 50 dropped articles never reach the picture stage.
    QCOMPARE(m_messages->debugLines().filter("fetching news image for article:").size(),
             NewsArticle::kMostArticles);
}

// Each picture is a different width (64, 65, 66) and colour, so a picture shown on the wrong card
// or unscaled would fail the checks below.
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
    // Runs on each idle turn of the event loop: a count of requests above shown plus one means a
    // picture was asked for before the one before it had arrived.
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

    // Requested one at a time and in list order.
    QCOMPARE(pictureRequests(), (QList<QByteArray>{"p0.png", "p1.png", "p2.png"}));
    const QList<NewsArticleWidget *> shown = cards();
    QCOMPARE(shown.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QImage picture = pictureOf(shown.at(i)).toImage();
        // The pixmap has the image label's size, so the picture is scaled to it; the centre pixel
        // keeps the colour at any scale.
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
    // No debug line mentions an error, so every picture loaded on the first try.
    QVERIFY(lines.filter("error").isEmpty());
    // The pictures are made on the news thread; Qt would say so if the platform minded.
    QVERIFY2(m_messages->lines().filter("QPixmap").isEmpty(),
             qPrintable(m_messages->lines().filter("QPixmap").join('\n')));
    // Loaded pictures leave a news folder under the cache location.
    QVERIFY(
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/news").exists());
}

// A body that is not null replaces the one-article list; serviceStopped stops the service before
// the window opens.
void TestNewsList::failedList_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("body"); // null: one article with a picture
    QTest::addColumn<bool>("serviceStopped");
    QTest::addColumn<QString>("errorText");

    // Each repeated element is 15 bytes, so the repeats fill about kMaxListBytes and the brackets
    // come on top; the row expects the over-bound error.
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
    // The service is stopped for this row and stays stopped, which leaves nothing for a later test
    // to use.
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
    // A silent list sends a few bytes and then nothing for longer than the silence limit. The
    // other rows keep the usual limit: a starved machine can pause longer than this one between
    // the pieces of an endless list.
    const testsupport::SilenceLimit limit(fault == int(Fault::Kind::Trickle) ? 3000 : 0);
    if (fault != int(Fault::Kind::None))
        m_env->service().setFault("/api/news", Fault{Fault::Kind(fault), 404, 8, 30000, {}});
    if (serviceStopped)
        m_env->service().stop();

    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(newsThread()->isFinished(), 20000);

    // A failed list shows no cards, only a single error label.
    QVERIFY(cards().isEmpty());
    const QList<QLabel *> shown = labels();
    QCOMPARE(shown.size(), 1);
    QLabel *label = shown.first();
    QVERIFY2(label->text().contains(errorText), qPrintable(label->text()));
    // The error wraps, takes no more height than its text and sits first in the area's layout.
    QVERIFY(label->wordWrap());
    QCOMPARE(label->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(label->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(newsArea(m_window.get())->layout()->indexOf(label), 0);
    // The shown text is also written, quoted, as a debug line.
    QVERIFY(m_messages->debugLines().contains('"' + label->text() + '"'));
    QVERIFY(pictureRequests().isEmpty());
    // A failed list never gets as far as asking for any picture.
    QVERIFY(m_messages->debugLines().filter("fetching news image").isEmpty());
}

// The macro provides this suite's main function, as it does for the other suites.
PEBBLECREST_TEST_MAIN(TestNewsList)
#include "tst_newslist.moc"
