#include "news/newsarticlewidget.h"
#include "news/newsworker.h"
#include "tests/news/newspictures.h"
#include "tests/news/newswindowfixture.h"
#include "tests/support/silencelimit.h"
#include "tests/support/testmain.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <atomic>

#include <sys/stat.h>

using devservice::Fault;

// The pictures the news worker fetches for the cards: bad ones that the chain goes past, the
// cache on a later start, and a close while one is under way.
class TestNewsPictures : public QObject, private NewsWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() { initFixture(); }
    void init() { initTest(); }
    void cleanup() { cleanupTest(); }

    void chainGoesOnPastBadPictures_data();
    void chainGoesOnPastBadPictures();
    void cachedPictureOnLaterStart();
    void closedWhilePictureUnderWay_data();
    void closedWhilePictureUnderWay();
    void closedWithPictureSent();
};

void TestNewsPictures::chainGoesOnPastBadPictures_data() {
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

    // Sent compressed although the launcher asked for it as it is stored: bytes that are no
    // picture, however far they would inflate.
    const int gzip = int(Fault::Kind::Gzip);
    const int deflate = int(Fault::Kind::Deflate);
    QTest::newRow("a picture, gzip") << QString("@b.png") << picture << gzip << 0 << 0 << false;
    QTest::newRow("a picture, deflate")
        << QString("@b.png") << picture << deflate << 0 << 0 << false;
    QTest::newRow("256 MiB of zeros, gzip")
        << QString("@b.png") << picture << gzip << 256 * 1024 * 1024 << 0 << false;
    QTest::newRow("256 MiB of zeros, deflate")
        << QString("@b.png") << picture << deflate << 256 * 1024 * 1024 << 0 << false;

    // Decoders that allocate more than the header Qt's reader looks at declares.
    QTest::newRow("GIF frame 1 x 1 on a screen of 16000 x 16000")
        << QString("@b.gif") << newspictures::gifOnScreen(QSize(16000, 16000)) << none << 0 << 0
        << false;
    QTest::newRow("icon entry of 16 x 16 holding a PNG of 6000 x 6000")
        << QString("@b.ico") << newspictures::icoHolding(newspictures::greyPng({6000, 6000}, 6000))
        << none << 0 << 0 << false;
}

void TestNewsPictures::chainGoesOnPastBadPictures() {
    QFETCH(QString, image);
    QFETCH(QByteArray, bytes);
    QFETCH(int, fault);
    QFETCH(int, faultBytes);
    QFETCH(int, faultDelayMs);
    QFETCH(bool, errorLines);

    // Only the silent rows may run into the short silence limit: on a starved machine the good
    // pictures around them, or an endless body, can pause for longer than that.
    const testsupport::SilenceLimit limit(faultDelayMs > 0 ? 1500 : 0);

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

void TestNewsPictures::cachedPictureOnLaterStart() {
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

void TestNewsPictures::closedWhilePictureUnderWay_data() {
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

void TestNewsPictures::closedWhilePictureUnderWay() {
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

// A picture the worker sent just before the close, which the window has not taken yet: it goes
// with its card, where the queued call dropped with its receiver would lose it (the sanitizer
// run's leak check sees that), and no next picture is asked for.
void TestNewsPictures::closedWithPictureSent() {
    m_env->service().putNewsImage(kPictures + "a.png",
                                  newspictures::png(QSize(20, 20), Qt::yellow));
    // Late enough that the window is no longer taking its events when the picture comes.
    m_env->service().setFault(kPictures + "a.png", Fault{Fault::Kind::Delay, 0, 0, 500, {}});
    m_env->service().setNews(
        {article("A", pictureUrl("a.png")), article("B", pictureUrl("a.png"))});

    openWindow();
    NewsWorker *worker = m_objects->alive<NewsWorker>().value(0);
    QVERIFY(worker);
    std::atomic<bool> sent{false};
    connect(
        worker, &NewsWorker::gotImage, worker, [&sent] { sent = true; }, Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(!pictureRequests().isEmpty(), 20000);
    QDeadlineTimer deadline(20000);
    while (!sent && !deadline.hasExpired())
        QThread::msleep(1);
    QVERIFY(sent);

    m_window.reset();
    QCOMPARE(pictureRequests().size(), 1);
    QVERIFY(m_messages->debugLines().filter(QStringLiteral("article: \"B\"")).isEmpty());
}

PEBBLECREST_TEST_MAIN(TestNewsPictures)
#include "tst_newspictures.moc"
