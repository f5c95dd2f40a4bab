/*
 * Tests the news card and its article window. The card tests cover its size, title font, shadow,
 * and picture fitting. A left press opens the window and another closes it, while other buttons do
 * nothing. Long titles are cut without splitting a character. The window tests cover its shape,
 * scroll bar, dragging, and Escape, and check that article HTML opens no local file and makes no
 * network request, while inline pictures still show and are decoded only within bounds. Each test
 * adds cards to a plain widget with a vertical layout; cleanup destroys that widget and flushes
 * deferred deletes. A named-pipe watcher notices any reader opening a probe file.
 */
#include "app/widgets/abstractstatebutton.h"
#include "news/articledocument.h"
#include "news/newsarticlewidget.h"
#include "news/newsdialog.h"
#include "tests/news/newspictures.h"
#include "tests/support/messagecapture.h"
#include "tests/support/mouse.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"

#include <QBitmap>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace testsupport;
using devservice::RecordedRequest;

namespace {

// Direct children only, so this returns the card's own article windows. The list is empty once the
// card's window has been deleted.
QList<NewsDialog *> windowsOf(QWidget *card) {
    return card->findChildren<NewsDialog *>(QString(), Qt::FindDirectChildrenOnly);
}

QPixmap pictureOf(NewsArticleWidget *card) {
    return card->findChild<QLabel *>("image")->pixmap(Qt::ReturnByValue);
}

// The article window's background picture as fitted to the window.
QImage windowBackground() {
    // Scaled exactly as the window's texture, 400 x 300 ignoring aspect ratio and without
    // smoothing, so that pixels can be compared one to one with a grab.
    return QPixmap(":/images/news_background.png")
        .scaled(400, 300, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .toImage();
}

// Records what the launcher asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

#ifdef Q_OS_UNIX
// Counts the opens of a named pipe of its own. A reader blocks in open() until a writer comes;
// a writer that tries without blocking gets in exactly while a reader is there, lets it go on at
// once (it reads nothing but the end) and counts it.
class PipeWatch {
public:
    // When mkfifo fails, m_valid stays false and no thread starts, which is why the destructor
    // checks joinable() before joining. Otherwise the thread tries a non-blocking write open every
    // 2 ms. That open succeeds only while some reader holds the pipe open, so each success counts
    // one reader reaching the file. Closing at once gives that reader end-of-file.
    explicit PipeWatch(const QString &path)
        : m_path(path) {
        const QByteArray name = QFile::encodeName(path);
        m_valid = ::mkfifo(name.constData(), 0600) == 0;
        if (!m_valid)
            return;
        m_thread = std::thread([this, name] {
            while (!m_stop) {
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ++m_opened;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // The thread uses this object's members, so it is stopped and joined before the FIFO is
    // removed and the members go.
    ~PipeWatch() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        QFile::remove(m_path);
    }
    // The running thread holds this; a copy or an assignment would leave it pointing at the wrong
    // object.
    PipeWatch(const PipeWatch &) = delete;
    PipeWatch &operator=(const PipeWatch &) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }
    int opened() const { return m_opened; }

private:
    QString m_path;
    bool m_valid = false;
    // Atomic because the destructor writes it while the thread reads it. m_opened is the reverse
    // case: the thread writes it and the test reads it.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};
#endif

} // namespace

class TestNewsArticle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cardLook();
    void shadowFollowsThePointer();
    void presses_data();
    void presses();
    void hiddenWindowStillCounts();
    void closeButtonDeletesTheWindow_data();
    void closeButtonDeletesTheWindow();
    void severalWindows();
    void placeholdersInTheArticleStayText();
    void longTitles_data();
    void longTitles();
    void pictureBeforeTheWindowIsShown();
    void pictureStretchedToTheArea();
    void destroyingTheCardDestroysItsWindow_data();
    void destroyingTheCardDestroysItsWindow();
    void windowLook();
    void windowScrollBar();
    void windowDrag_data();
    void windowDrag();
    void escapeHidesWithoutDeleting();
    void articleHtmlReachesNothingOutside_data();
    void articleHtmlReachesNothingOutside();
    void articleLinksStayInert();
    void articlePicturesAreBounded_data();
    void articlePicturesAreBounded();

private:
    NewsArticleWidget *addCard(const QString &title, const QString &text);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<QWidget> m_area;
};

void TestNewsArticle::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    // addApplicationFont returns -1 on failure. These loaded families are what the Grobold title
    // and Impress BT text checks expect.
    QVERIFY(QFontDatabase::addApplicationFont(":/fonts/ImpressBT.ttf") >= 0);
    QVERIFY(QFontDatabase::addApplicationFont(":/fonts/GROBOLD.ttf") >= 0);
}

void TestNewsArticle::init() {
    // The cards stand in a list as in the main window's news area.
    m_area = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_area.get());
    // The area grows at least to its cards' minimum size hints, so cards are not squeezed below
    // them.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_area->show();
}

void TestNewsArticle::cleanup() {
    m_area.reset();
    // Windows scheduled for deletion during a test are removed here, before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

NewsArticleWidget *TestNewsArticle::addCard(const QString &title, const QString &text) {
    // The second argument is the number of items already in the layout, so the first card gets 0
    // and the second 1.
    auto *card = new NewsArticleWidget(m_area.get(), m_area->layout()->count(), title, text);
    m_area->layout()->addWidget(card);
    card->show();
    return card;
}

void TestNewsArticle::cardLook() {
    NewsArticleWidget *card = addCard("<b>Bold</b> & more", "text");
    QCOMPARE(card->sizeHint(), QSize(280, 242));
    QCOMPARE(card->minimumSizeHint(), QSize(280, 242));
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    QTRY_COMPARE(card->size(), QSize(260, 242));

    auto *title = card->findChild<QLabel *>("label");
    QCOMPARE(title->text(), QString("<b>Bold</b> & more"));
    // Plain text, so the markup in the title shows literally rather than as bold.
    QCOMPARE(title->textFormat(), Qt::PlainText);
    // The form's bold Arial is replaced as a whole.
    QCOMPARE(title->font().family(), QString("Grobold"));
    QCOMPARE(title->font().pointSize(), 15);
    QVERIFY(!title->font().bold());
    // QFontInfo reports the font actually resolved, which proves the loaded family is really used
    // and not only requested.
    QCOMPARE(QFontInfo(title->font()).family().toLower(), QString("grobold"));
    QVERIFY(title->wordWrap());
    QCOMPARE(title->alignment(), Qt::AlignCenter);

    // The picture area fills the white frame's width from its top, above the title.
    auto *frame = card->findChild<QFrame *>("frame");
    const QRect area = card->findChild<QLabel *>("image")->geometry();
    QCOMPARE(area.topLeft(), frame->contentsRect().topLeft());
    QCOMPARE(area.width(), frame->contentsRect().width());
    QVERIFY(area.height() > 3 * title->height());
    QVERIFY(area.bottom() < title->geometry().top());
    // Without a picture the area stays white, as does the ground under the title.
    const QImage shown = frame->grab().toImage();
    QCOMPARE(shown.pixelColor(area.center()), QColor(Qt::white));
    QCOMPARE(shown.pixelColor(title->geometry().left() + 2, title->geometry().center().y()),
             QColor(Qt::white));
}

void TestNewsArticle::shadowFollowsThePointer() {
    NewsArticleWidget *card = addCard("T", "x");
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(card->graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->blurRadius(), 30.0);
    QCOMPARE(shadow->offset(), QPointF(0, 0));
    QCOMPARE(shadow->color(), QColor(63, 63, 63, 180));

    // Enter and Leave are sent directly. The shadow turns gold while the pointer is over the card
    // and returns to grey after, with the blur left unchanged.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(card, &enter);
    QCOMPARE(shadow->color(), QColor(255, 215, 0, 180));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    QCOMPARE(shadow->color(), QColor(63, 63, 63, 180));
    QCOMPARE(shadow->blurRadius(), 30.0);
}

void TestNewsArticle::presses_data() {
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<QList<bool>>("windowAfter");

    // Each windowAfter entry is the window state after the matching press. Left presses toggle the
    // window; right and middle presses neither open nor close it.
    QTest::newRow("left alternates") << QList<int>{Qt::LeftButton, Qt::LeftButton, Qt::LeftButton}
                                     << QList<bool>{true, false, true};
    QTest::newRow("right and middle do nothing")
        << QList<int>{Qt::RightButton, Qt::MiddleButton, Qt::LeftButton, Qt::RightButton,
                      Qt::MiddleButton}
        << QList<bool>{false, false, true, true, true};
}

void TestNewsArticle::presses() {
    QFETCH(QList<int>, buttons);
    QFETCH(QList<bool>, windowAfter);
    NewsArticleWidget *card = addCard("Title", "Some <i>text</i>");
    MessageCapture messages;

    for (int i = 0; i < buttons.size(); ++i) {
        sendMouse(card, QEvent::MouseButtonPress, Qt::MouseButton(buttons.at(i)));
        // Deleted at once, not at the next turn of the event loop.
        const QList<NewsDialog *> windows = windowsOf(card);
        // Checked right after the press without running the event loop, so a closing press must
        // delete the window at once.
        QCOMPARE(windows.size(), windowAfter.at(i) ? 1 : 0);
        if (windows.isEmpty())
            continue;
        NewsDialog *window = windows.first();
        QVERIFY(window->isVisible());
        QVERIFY(!window->isModal());
        auto *browser = window->findChild<QTextBrowser *>();
        QCOMPARE(browser->verticalScrollBar()->value(), 0);
        QCOMPARE(browser->document()->firstBlock().text(), QString("Title"));
        QCOMPARE(browser->document()->firstBlock().blockFormat().headingLevel(), 1);
        QCOMPARE(browser->document()->firstBlock().blockFormat().alignment() & Qt::AlignHCenter,
                 Qt::AlignHCenter);
        // The article text is read as HTML: its <i> shows as italic text, under a centred level-1
        // heading holding the title.
        QVERIFY(browser->toHtml().contains("<span style=\" font-style:italic;\">text</span>"));
    }
    // One line per left press: the window it found, if any.
    const QStringList lines = messages.debugLines();
    QCOMPARE(lines.size(), buttons.count(int(Qt::LeftButton)));
    // The first left press finds no window and so logs a null QWidget. A second press logs the
    // NewsDialog it found.
    QCOMPARE(lines.first(), QString("QWidget(0x0)"));
    if (lines.size() > 1)
        QVERIFY(lines.at(1).startsWith("NewsDialog("));
}

void TestNewsArticle::hiddenWindowStillCounts() {
    NewsArticleWidget *card = addCard("T", "x");
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    QPointer<NewsDialog> window = windowsOf(card).value(0);
    QVERIFY(window);
    window->hide();

    // Even a hidden window counts as open: this press deletes it. The next press then makes a
    // fresh, visible one.
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    QVERIFY(window.isNull());
    QVERIFY(windowsOf(card).isEmpty());
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    QCOMPARE(windowsOf(card).size(), 1);
    QVERIFY(windowsOf(card).first()->isVisible());
}

void TestNewsArticle::closeButtonDeletesTheWindow_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
}

void TestNewsArticle::closeButtonDeletesTheWindow() {
    QFETCH(int, button);
    NewsArticleWidget *card = addCard("T", "x");
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    QPointer<NewsDialog> window = windowsOf(card).value(0);
    auto *close = window->findChild<AbstractStateButton *>();
    QCOMPARE(close->pos(), QPoint(370, 5));
    QVERIFY(close->isVisible());

    // On the press, without waiting for the release; carried out by the event loop.
    sendMouse(close, QEvent::MouseButtonPress, Qt::MouseButton(button));
    // Still alive right after the press. Deletion happens only once events are processed, which
    // QTRY_VERIFY does.
    QVERIFY(window);
    QTRY_VERIFY(window.isNull());

    // After a close-button deletion, a single press opens a new window, not a second one.
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    QCOMPARE(windowsOf(card).size(), 1);
}

void TestNewsArticle::severalWindows() {
    NewsArticleWidget *first = addCard("First", "1");
    NewsArticleWidget *second = addCard("Second", "2");
    sendMouse(first, QEvent::MouseButtonPress, Qt::LeftButton);
    sendMouse(second, QEvent::MouseButtonPress, Qt::LeftButton);
    QCOMPARE(windowsOf(first).size(), 1);
    QCOMPARE(windowsOf(second).size(), 1);
    QVERIFY(windowsOf(first).first()->isVisible());
    QVERIFY(windowsOf(second).first()->isVisible());

    // Closing one card's window leaves the other card's window, with its own title, in place.
    sendMouse(first, QEvent::MouseButtonPress, Qt::LeftButton);
    QVERIFY(windowsOf(first).isEmpty());
    QCOMPARE(windowsOf(second).size(), 1);
    QCOMPARE(
        windowsOf(second).first()->findChild<QTextBrowser *>()->document()->firstBlock().text(),
        QString("Second"));
}

void TestNewsArticle::placeholdersInTheArticleStayText() {
    NewsArticleWidget *card = addCard("Save 50%1 today", "Only %2 left, %1 each");
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    QTextDocument *page = windowsOf(card).value(0)->findChild<QTextBrowser *>()->document();

    // "%1" and "%2" come out verbatim in both title and text, so no argument substitution is
    // applied to them.
    QCOMPARE(page->firstBlock().text(), QString("Save 50%1 today"));
    QVERIFY(page->firstBlock().next().text().startsWith("Only %2 left, %1 each"));
}

void TestNewsArticle::longTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");   // the card's
    QTest::addColumn<QString>("heading"); // the window's

    // "Long " 150 times, trimmed, is 749 characters. The card keeps the first 500, while the
    // window shows them all.
    const QString plain = QString("Long ").repeated(150).trimmed();
    QTest::newRow("plain, past the bound") << plain << plain.left(500) << plain;
    // The card's label is plain text: what looks like markup is cut like any other text.
    const QString tag = "<span title=\"" + QString(600, 'x') + "\">T</span>";
    // The card cuts the raw string at 500, inside the tag. The window parses the whole tag, so
    // only "T" shows.
    QTest::newRow("tag across the cut") << tag << tag.left(500) << "T";
    const QString quoted = "Headline <span title=\"1 > 0 " + QString(600, 'x') + "\">T</span>";
    // The quoted '>' does not end the tag, so the window shows "Headline T".
    QTest::newRow("quoted '>' in a tag across the cut")
        << quoted << quoted.left(500) << "Headline T";
    // 497 a's plus "<b>" makes exactly 500, so the card keeps the whole opening tag as text.
    QTest::newRow("tag ending at the cut")
        << QString(497, 'a') + "<b>bold</b>" << QString(497, 'a') + "<b>"
        << QString(497, 'a') + "bold";
    // 497 + 3 = 500 ends inside "&amp;", so the card keeps "&am". The window decodes the entity to
    // "&".
    QTest::newRow("entity across the cut")
        << QString(497, 'a') + "&amp; more" << QString(497, 'a') + "&am"
        << QString(497, 'a') + "& more";
    QTest::newRow("entity ending at the cut")
        << QString(495, 'a') + "&amp; more" << QString(495, 'a') + "&amp;"
        << QString(495, 'a') + "& more";
    // 498 + 2 = 500, and the window has no entity to decode, so "&b" stays as it is.
    QTest::newRow("ampersand that starts no entity")
        << QString(498, 'a') + "&b more" << QString(498, 'a') + "&b"
        << QString(498, 'a') + "&b more";
    const QString heart = "We <3 our players: " + QString("thank you all! ").repeated(45) + "...";
    // The window reads the title as HTML, where Qt takes "<3 ..." for the start of a tag.
    QTest::newRow("'<' that starts no tag") << heart << heart.left(500) << "We ";
    // The emoji takes UTF-16 units 499 and 500, so cutting at 500 would split it. The card drops
    // it and keeps 499 characters.
    QTest::newRow("surrogate pair across the cut")
        << QString(499, 'a') + "😀 more" << QString(499, 'a') << QString(499, 'a') + "😀 more";
    // Here the emoji ends exactly at unit 500 and is kept whole.
    QTest::newRow("surrogate pair ending at the cut")
        << QString(498, 'a') + "😀 more" << QString(498, 'a') + "😀" << QString(498, 'a') + "😀 more";
}

// The card keeps the start of a long title, cut where it splits no character; the window shows
// the whole title, and the article under it.
void TestNewsArticle::longTitles() {
    QFETCH(QString, title);
    QFETCH(QString, label);
    QFETCH(QString, heading);
    NewsArticleWidget *card = addCard(title, "The article's text");
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    QTextDocument *page = windowsOf(card).value(0)->findChild<QTextBrowser *>()->document();
    // Plain text is the heading, a newline, the article, and a trailing newline.
    QCOMPARE(page->toPlainText(), heading + "\nThe article's text\n");
    QCOMPARE(page->firstBlock().blockFormat().headingLevel(), 1);

    QCOMPARE(card->findChild<QLabel *>("label")->text(), label);
}

void TestNewsArticle::pictureStretchedToTheArea() {
    NewsArticleWidget *card = addCard("T", "x");
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    auto *area = card->findChild<QLabel *>("image");
    const QSize areaSize = area->size();
    QVERIFY(!areaSize.isEmpty());

    // Left half red, right half blue, far wider than the area: stretched, not cropped.
    QImage wide(areaSize.width() * 4, areaSize.height() / 2, QImage::Format_RGB32);
    wide.fill(Qt::red);
    for (int y = 0; y < wide.height(); ++y)
        for (int x = wide.width() / 2; x < wide.width(); ++x)
            wide.setPixelColor(x, y, Qt::blue);
    auto *picture = new QPixmap(QPixmap::fromImage(wide));
    card->setImage(picture);
    delete picture; // the card keeps a copy

    const QImage shown = pictureOf(card).toImage();
    // Red at the left edge and blue at the right show that the whole width was squeezed into the
    // area.
    QCOMPARE(shown.size(), areaSize);
    QCOMPARE(shown.pixelColor(2, shown.height() / 2), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(shown.width() - 3, shown.height() / 2), QColor(Qt::blue));

    // Scaled once: a later size of the card does not rescale it.
    card->setMaximumSize(400, 400);
    card->resize(400, 400);
    QCoreApplication::processEvents();
    QCOMPARE(pictureOf(card).size(), areaSize);
}

// A picture may arrive while the window is still hidden behind the graphics-driver warning.
void TestNewsArticle::pictureBeforeTheWindowIsShown() {
    // The area is hidden before the card exists, so the picture arrives while the card has never
    // been shown.
    m_area->hide();
    NewsArticleWidget *card = addCard("T", "x");
    QPixmap picture(900, 700);
    picture.fill(Qt::red);
    card->setImage(&picture);

    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    auto *area = card->findChild<QLabel *>("image");
    // Polled, because the picture reaches the area's size only some time after the area is shown.
    QTRY_COMPARE(pictureOf(card).size(), area->size());
    QVERIFY(area->width() > 100 && area->height() > 100);
    QCOMPARE(pictureOf(card).toImage().pixelColor(3, 3), QColor(Qt::red));
}

void TestNewsArticle::destroyingTheCardDestroysItsWindow_data() {
    QTest::addColumn<bool>("hidden");
    QTest::newRow("open") << false;
    QTest::newRow("hidden") << true;
}

void TestNewsArticle::destroyingTheCardDestroysItsWindow() {
    QFETCH(bool, hidden);
    NewsArticleWidget *card = addCard("T", "x");
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    QPointer<NewsDialog> window = windowsOf(card).value(0);
    QVERIFY(window);
    if (hidden)
        window->hide();
    // The window goes synchronously with its card, whether it was open or hidden.
    delete card;
    QVERIFY(window.isNull());
}

void TestNewsArticle::windowLook() {
    NewsDialog window(nullptr, "<p>Hello</p>");
    QCOMPARE(window.size(), QSize(400, 300));
    QCOMPARE(window.windowTitle(), QString("News"));
    // Not frameless; the shaped outline comes from the mask checked below.
    QVERIFY(!(window.windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(window.autoFillBackground());
    QCOMPARE(window.palette().brush(QPalette::Window).texture().size(), QSize(400, 300));

    // The outline is the mask picture's opaque part, fitted to 400 x 300.
    const QPixmap mask = QPixmap(":/images/news_background_mask.png")
                             .scaled(400, 300, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QCOMPARE(window.mask(), QRegion(mask.mask()));
    // The mask is smaller than the full 400 x 300 rectangle, so the window's shape is not
    // rectangular.
    QVERIFY(window.mask() != QRegion(0, 0, 400, 300));

    auto *browser = window.findChild<QTextBrowser *>("textBrowser");
    QCOMPARE(browser->font().family(), QString("Impress BT"));
    QCOMPARE(browser->font().pixelSize(), 20);
    QCOMPARE(browser->document()->defaultFont().pixelSize(), 20);
    // The browser takes no text interaction, so text cannot be selected or links followed through
    // it.
    QCOMPARE(browser->textInteractionFlags(), Qt::NoTextInteraction);
    QVERIFY(!browser->viewport()->autoFillBackground());
    QCOMPARE(browser->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(browser->toPlainText(), QString("Hello"));

    // The text stands inside the window's outline, on the background picture: no ground and no
    // border of its own.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect text(browser->mapTo(&window, QPoint()), browser->size());
    QVERIFY((QRegion(text) - window.mask()).isEmpty());
    const QImage background = windowBackground();
    const QImage shown = window.grab().toImage();
    // Three sample points match the background picture, so the browser paints no ground or border
    // over it.
    for (const QPoint &at : {text.topLeft(), text.center() + QPoint(0, 60), text.bottomRight()})
        QCOMPARE(shown.pixelColor(at), background.pixelColor(at));
}

// A long article scrolls with the window's own scroll bar: a dark track that begins below the
// close button and ends above the window's lower border.
void TestNewsArticle::windowScrollBar() {
    QString page;
    // Eighty lines overflow the 300-high window, so the vertical bar has to show.
    for (int line = 0; line < 80; ++line)
        page += QStringLiteral("Line %1<br>").arg(line);
    NewsDialog window(nullptr, page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = window.findChild<QTextBrowser *>()->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->width(), 18);

    const QImage background = windowBackground();
    const QImage shown = window.grab().toImage();
    const QRect track(bar->mapTo(&window, QPoint()), bar->size());
    QVERIFY((QRegion(track) - window.mask()).isEmpty());
    const QRect close = window.findChild<AbstractStateButton *>()->geometry();
    const QPoint belowClose(track.center().x(), close.bottom() + 1);
    // The pixel just below the close button still shows the background, so the track starts lower
    // down.
    QCOMPARE(shown.pixelColor(belowClose), background.pixelColor(belowClose));
    const QPoint low(track.center().x(), track.bottom() - 40);
    // Forty pixels above the track's end the pixel is darker than the background, which is the
    // track itself. Ten pixels above, it matches again, so the track stops short of the lower
    // border.
    QVERIFY(shown.pixelColor(low).lightness() < background.pixelColor(low).lightness());
    const QPoint bottom(track.center().x(), track.bottom() - 10);
    QCOMPARE(shown.pixelColor(bottom), background.pixelColor(bottom));
}

void TestNewsArticle::windowDrag_data() {
    QTest::addColumn<MouseSteps>("steps");
    QTest::addColumn<QPoint>("moved");

    // moved is the expected shift of the window. A left drag follows its last move, and a release
    // ends it.
    QTest::newRow("left drag") << MouseSteps{press(), move({10, 5}), move({25, -8}), release()}
                               << QPoint(25, -8);
    QTest::newRow("moves after the release do nothing")
        << MouseSteps{press(), move({10, 5}), release(Qt::LeftButton, {10, 5}),
                      move({40, 40}, Qt::NoButton)}
        << QPoint(10, 5);
    // A right press during a left drag ends the drag even though the left button is still held.
    QTest::newRow("right press ends the drag")
        << MouseSteps{press(), move({10, 5}), press(Qt::RightButton, {10, 5}),
                      move({50, 50}, Qt::LeftButton | Qt::RightButton)}
        << QPoint(10, 5);
    // A right release while the left button is held does not end the drag, so the later move still
    // counts.
    QTest::newRow("right release does not")
        << MouseSteps{press(), move({10, 5}), release(Qt::RightButton, {10, 5}, Qt::LeftButton),
                      move({30, 20})}
        << QPoint(30, 20);
    QTest::newRow("right drag does nothing")
        << MouseSteps{press(Qt::RightButton), move({30, 20}, Qt::RightButton)} << QPoint();
}

void TestNewsArticle::windowDrag() {
    QFETCH(MouseSteps, steps);
    QFETCH(QPoint, moved);
    NewsDialog window(nullptr, "<p>Drag me</p>");
    window.move(100, 100);
    window.show();
    const QPoint start = window.pos();
    // The steps start at window point (200, 280), inside the 300-high window near its lower edge.
    sendMouseSteps(&window, window.mapToGlobal(QPoint(200, 280)), steps);
    QCOMPARE(window.pos() - start, moved);
}

void TestNewsArticle::escapeHidesWithoutDeleting() {
    NewsArticleWidget *card = addCard("T", "x");
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    QPointer<NewsDialog> window = windowsOf(card).value(0);
    QTest::keyClick(window, Qt::Key_Escape);
    // Deferred deletes are flushed, so a window scheduled for deletion would be gone by now. It
    // survives, only hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QVERIFY(!window->isVisible());
}

void TestNewsArticle::articleHtmlReachesNothingOutside_data() {
    // %1: the absolute path of a named pipe in the working folder, %2: its name there, %3: the
    // service's address, %4: its port. Each page starts with a picture written into it.
    QTest::addColumn<QString>("html");

    // Rows cover the ways rich text can ask for a resource: picture sources, cell backgrounds,
    // style backgrounds, linked and imported style sheets, remote and scheme-relative addresses.
    QTest::newRow("picture by path") << "<p>Before</p><img src=\"%1\"><p>After</p>";
    QTest::newRow("picture by relative path") << "<img src=\"%2\">";
    QTest::newRow("picture by file address") << "<img src=\"file://%1\">";
    QTest::newRow("picture with a size") << "<img src=\"%1\" width=\"20\" height=\"10\">";
    QTest::newRow("table cell background")
        << "<table><tr><td background=\"%1\">x</td></tr></table>";
    QTest::newRow("background in a style") << "<p style=\"background-image: url(%1)\">x</p>";
    QTest::newRow("style sheet first") << "<link rel=\"stylesheet\" href=\"%1\"><p>x</p>";
    QTest::newRow("style sheet after pictures")
        << "<img src=\"%1\"><img src=\"%2\"><link rel=\"stylesheet\" href=\"%1\">";
    QTest::newRow("imported style sheet") << "<style>@import url(\"%1\");</style><p>x</p>";
    QTest::newRow("remote picture") << "<img src=\"%3/remote.png\"><p>x</p>";
    QTest::newRow("picture without scheme") << "<img src=\"//127.0.0.1:%4/schemeless.png\">";
    QTest::newRow("remote style sheet")
        << "<img src=\"%3/remote.png\"><link rel=\"stylesheet\" href=\"%3/style.css\">";
}

void TestNewsArticle::articleHtmlReachesNothingOutside() {
#ifdef Q_OS_UNIX
    QFETCH(QString, html);
    // A named pipe: whatever reads it would also block until someone writes.
    const QString pipeName = QStringLiteral("probe.png");
    PipeWatch pipe(QDir(m_env->installDir()).filePath(pipeName));
    QVERIFY(pipe.isValid());
    const QColor inlineColour(250, 10, 200);
    // An 8 x 8 inline data: picture in an unusual colour is put before every page, to prove that
    // inline pictures still show while every other source is refused.
    const QString inlinePicture = QString::fromLatin1(
        "data:image/png;base64," + newspictures::png({8, 8}, inlineColour).toBase64());
    // Cleared just before the page is built, so only requests made while it renders are counted.
    m_env->service().clearRequests();

    NewsDialog window(nullptr, QString("<img src=\"%1\">").arg(inlinePicture) +
                                   html.arg(pipe.path(), pipeName, m_env->service().baseUrl(),
                                            QString::number(m_env->service().port())));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *browser = window.findChild<QTextBrowser *>();
    const QImage shown = browser->viewport()->grab().toImage();
    // Leaves time after the grab for any late load to reach the pipe or the service.
    QTest::qWait(100);

    QCOMPARE(pipe.opened(), 0);
    QVERIFY(m_env->service().requests().isEmpty());
    bool inlineShown = false;
    // Looks for the inline colour anywhere in the viewport and stops at the first hit.
    for (int y = 0; y < shown.height() && !inlineShown; ++y) {
        for (int x = 0; x < shown.width() && !inlineShown; ++x)
            inlineShown = shown.pixelColor(x, y) == inlineColour;
    }
    QVERIFY(inlineShown);
#else
    QSKIP("needs named pipes");
#endif
}

// The ";base64" suffix decides how the bytes are encoded into the address. shown is the size the
// document must return.
void TestNewsArticle::articlePicturesAreBounded_data() {
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QString>("mediaType");
    QTest::addColumn<QSize>("shown"); // an invisible 1 x 1 for a picture the page cannot have

    QTest::newRow("PNG") << newspictures::png({8, 6}, Qt::red) << "image/png;base64" << QSize(8, 6);
    QTest::newRow("PNG, percent-encoded")
        << newspictures::png({3, 2}, Qt::red).toPercentEncoding() << "image/png" << QSize(3, 2);
    QTest::newRow("GIF frame 1 x 1 on a screen of 16000 x 16000")
        << newspictures::gifOnScreen({16000, 16000}) << "image/gif;base64" << QSize(1, 1);
    // The entry declares 16 x 16, but the PNG inside it is 6000 x 6000, so the picture is refused
    // as well.
    QTest::newRow("icon entry of 16 x 16 holding a PNG of 6000 x 6000")
        << newspictures::icoHolding(newspictures::png({6000, 6000}, Qt::red))
        << "image/x-icon;base64" << QSize(1, 1);
    QTest::newRow("not a picture") << QByteArray("<html>") << "text/html;base64" << QSize(1, 1);
}

// A picture inside the page is as hostile as a card's: the page decodes it only within the
// cards' bounds, whatever reader its bytes would otherwise find.
void TestNewsArticle::articlePicturesAreBounded() {
    QFETCH(QByteArray, picture);
    QFETCH(QString, mediaType);
    QFETCH(QSize, shown);
    const bool base64 = mediaType.endsWith(QLatin1String(";base64"));
    const QUrl address(
        QStringLiteral("data:%1,%2")
            .arg(mediaType, QString::fromLatin1(base64 ? picture.toBase64() : picture)));

    // The document is used without any window; resource() makes it load the picture itself.
    ArticleDocument page;
    page.setHtml(QStringLiteral("<img src=\"%1\">").arg(address.toString(QUrl::FullyEncoded)));
    const QVariant loaded = page.resource(QTextDocument::ImageResource, address);
    // The loaded resource may come back as either a QPixmap or a QImage, so both are measured.
    const QSize size = loaded.userType() == QMetaType::QPixmap ? loaded.value<QPixmap>().size()
                                                               : loaded.value<QImage>().size();
    QCOMPARE(size, shown);
}

void TestNewsArticle::articleLinksStayInert() {
    const QString base = m_env->service().baseUrl();
    OpenedUrls opened;
    // Any attempt by the launcher to open an http, https or file address lands in opened instead
    // of on the desktop.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, &opened, "open");
    m_env->service().clearRequests();

    NewsArticleWidget *card =
        addCard("Links", QString("<a href=\"%1/linked\">Follow me</a>").arg(base));
    sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
    NewsDialog *window = windowsOf(card).value(0);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *browser = window->findChild<QTextBrowser *>();

    QTextCursor link = browser->document()->find("Follow me");
    QVERIFY(!link.isNull());
    // cursorRect marks the cursor at the end of the found text, so moving 10 pixels left lands on
    // the link itself, as the anchorAt check confirms.
    const QPoint onLink = browser->cursorRect(link).center() - QPoint(10, 0);
    QCOMPARE(browser->anchorAt(onLink), base + "/linked");
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
    QTest::qWait(500);

    // The handlers are removed before the checks, so a failing check does not leave them pointing
    // at the local object after it is destroyed.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
    QVERIFY(m_env->service().requests().isEmpty());
    QVERIFY(opened.urls.isEmpty());
    // An empty source and the title still in the first block show that the click did not navigate
    // the browser.
    QVERIFY(browser->source().isEmpty());
    QCOMPARE(browser->document()->firstBlock().text(), QString("Links"));
}

PEBBLECREST_TEST_MAIN(TestNewsArticle)
#include "tst_newsarticle.moc"
