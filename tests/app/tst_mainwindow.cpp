/*
 * Tests the launcher's main window from outside: its shape and size against the base picture, the
 * login form's widgets and where they sit in the window, the picture buttons, mouse drags that
 * move the frameless window, the minimise and close buttons, and how progress reports from the
 * patcher drive the loading widget. Each test gets a fresh MainWindow from init and loses it in
 * cleanup. A MessageCapture is made before that window and destroyed after it, so debug lines from
 * both construction and destruction are captured. The working folder and the offline config are
 * set up once in initTestCase and outlive every window.
 */
#include "app/mainwindow.h"
#include "app/widgets/abstractstatebutton.h"
#include "app/widgets/loadingwidget.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/messagecapture.h"
#include "tests/support/mouse.h"
#include "tests/support/offlineconfig.h"
#include "tests/support/testmain.h"
#include "tests/support/workingfolder.h"

#include <QBitmap>
#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace testsupport;

namespace {

// The widget that Tab moves the focus to from the given one.
QWidget *nextTabStop(QWidget *from) {
    QWidget *next = from->nextInFocusChain();
    // Widgets without Qt::TabFocus are skipped; if the walk comes all the way round, `from` itself
    // is returned, so a lone tab stop gives itself.
    while (next != from && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void windowShapeAndSize();
    void formObjects_data();
    void formObjects();
    void formWithinTheWindow_data();
    void formWithinTheWindow();
    void formFields();
    void forgottenPasswordLink();
    void pictureButtons();
    void startState();
    void drag_data();
    void drag();
    void minimiseAndClose();
    void patcherDoneCompletes();
    void progressZeroStopsAnimation();
    void secondProgressStartsFromCurrentValue();
    void destructorLogs();

private:
    // Looks the named widget up through formChild on the current test's window, so it is only
    // usable between init and cleanup.
    template <typename T> T *child(const char *name) const {
        return formChild<T>(m_window.get(), name);
    }

    // Made once in initTestCase and dropped in cleanupTestCase, so it outlives every window that
    // the tests build inside it.
    std::unique_ptr<WorkingFolder> m_folder;
    // Made before the window and reset after it, so the window's construction and destruction
    // messages both land in it; destructorLogs depends on this order.
    std::unique_ptr<MessageCapture> m_messages;
    // Rebuilt for every test function and every data row, so no test sees state left by another.
    std::unique_ptr<MainWindow> m_window;
};

void TestMainWindow::initTestCase() {
    m_folder = std::make_unique<WorkingFolder>();
    QVERIFY(m_folder->isValid());
    installOfflineConfig();

    // Registers the bundled fonts once, before any window is built.
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/ImpressBT.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/GROBOLD.ttf"));
}

void TestMainWindow::init() {
    m_messages = std::make_unique<MessageCapture>();
    // The capture exists before the window, so anything the constructor logs is caught.
    m_window = std::make_unique<MainWindow>();
}

void TestMainWindow::cleanup() {
    // The window goes first so that its destructor's debug lines are still captured.
    m_window.reset();
    m_messages.reset();
}

void TestMainWindow::cleanupTestCase() {
    m_folder.reset();
}

void TestMainWindow::windowShapeAndSize() {
    const QPixmap base(QStringLiteral(":/images/base.png"));
    QCOMPARE(base.size(), QSize(1005, 809));

    // The window is larger than the base picture (1106×890 against 1005×809); the mask cut from
    // the picture decides what is actually visible and clickable.
    QCOMPARE(m_window->size(), QSize(1106, 890));
    QCOMPARE(m_window->maximumSize(), QSize(1106, 890));
    // The mask must equal the picture's own mask exactly, and it may be no wider than the picture.
    QCOMPARE(m_window->mask(), QRegion(base.mask()));
    QVERIFY(m_window->mask().boundingRect().width() <= 1005);
    QCOMPARE(m_window->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Pebblecrest Studios"));
    QVERIFY(!m_window->windowIcon().isNull());
    // The picture is the background texture itself, compared pixel by pixel as images.
    QCOMPARE(m_window->palette().brush(QPalette::Window).texture().toImage(), base.toImage());

    // Showing must not change the size, and the maximum size is fixed at the same value.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->size(), QSize(1106, 890));
}

void TestMainWindow::formObjects_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");

    QTest::newRow("passwordInput") << "passwordInput"
                                   << "QLineEdit"
                                   << "centralwidget";
    QTest::newRow("usernameInput") << "usernameInput"
                                   << "QLineEdit"
                                   << "centralwidget";
    QTest::newRow("newsframe") << "newsframe"
                               << "QFrame"
                               << "centralwidget";
    QTest::newRow("rememberBox") << "rememberBox"
                                 << "QCheckBox"
                                 << "centralwidget";
    QTest::newRow("forgotpw") << "forgotpw"
                              << "QLabel"
                              << "centralwidget";
    QTest::newRow("scrollArea") << "scrollArea"
                                << "QScrollArea"
                                << "newsframe";
    // QScrollArea::setWidget reparents the contents into the scroll area's internal viewport, so
    // that viewport, not scrollArea, is the direct parent.
    QTest::newRow("scrollAreaWidgetContents") << "scrollAreaWidgetContents"
                                              << "QWidget"
                                              << "qt_scrollarea_viewport";
}

void TestMainWindow::formObjects() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);

    QWidget *widget = m_window->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    // parentWidget is the direct parent, so a widget nested one level deeper than expected fails
    // here.
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
}

void TestMainWindow::formWithinTheWindow_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("click"); // from the widget's top-left corner

    QTest::newRow("user-name field") << "usernameInput" << QPoint(120, 20);
    QTest::newRow("password field") << "passwordInput" << QPoint(120, 20);
    // On the box, near the left edge: the link lies over the check box's empty right part.
    QTest::newRow("Remember Me") << "rememberBox" << QPoint(10, 15);
    QTest::newRow("forgotten-password link") << "forgotpw" << QPoint(45, 10);
    QTest::newRow("news frame") << "newsframe" << QPoint(180, 165);
}

// What the player sees of the form: each part lies wholly inside the window's shape and clear
// of the picture buttons, and a click on it reaches it rather than anything above it.
void TestMainWindow::formWithinTheWindow() {
    QFETCH(QString, name);
    QFETCH(QPoint, click);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QWidget *widget = m_window->findChild<QWidget *>(name);
    QVERIFY(widget);

    // The widget's rectangle in window coordinates; subtracting the mask below leaves nothing only
    // if the whole rectangle lies inside the window's shape.
    const QRect area(widget->mapTo(m_window.get(), QPoint()), widget->size());
    QVERIFY2((QRegion(area) - m_window->mask()).isEmpty(), qPrintable(name));
    for (AbstractStateButton *button : m_window->findChildren<AbstractStateButton *>()) {
        // Button masks are in the button's own coordinates; translating by the button's offset in
        // the window puts them in the same coordinates as area.
        const QRegion shape = button->mask().translated(button->mapTo(m_window.get(), QPoint()));
        QVERIFY2(!shape.intersects(area), qPrintable(name));
    }
    // childAt returns the deepest visible child under the point, so a hit on the widget's own
    // inner parts, such as a frame's scroll area, also counts as reaching it.
    QWidget *reached = m_window->childAt(widget->mapTo(m_window.get(), click));
    QVERIFY2(reached == widget || widget->isAncestorOf(reached), qPrintable(name));
}

void TestMainWindow::formFields() {
    auto *central = child<QWidget>("centralwidget");
    auto *username = child<QLineEdit>("usernameInput");
    auto *password = child<QLineEdit>("passwordInput");
    auto *remember = child<QCheckBox>("rememberBox");
    auto *scrollArea = child<QScrollArea>("scrollArea");
    auto *contents = child<QWidget>("scrollAreaWidgetContents");

    QCOMPARE(m_window->centralWidget(), central);
    // Every picture the skin names is in the resources; a wrong name would just paint nothing.
    const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    QStringList pictures;
    // The stylesheets are scanned in this order, and duplicates are kept: the central widget's
    // sheet gives the first three pictures, and each field gives credentialsbox once.
    for (const QWidget *skinned : QList<QWidget *>{central, username, password}) {
        for (auto it = url.globalMatch(skinned->styleSheet()); it.hasNext();)
            pictures << it.next().captured(1);
    }
    QCOMPARE(pictures, (QStringList{":/images/news_frame.png", ":/images/checked.png",
                                    ":/images/unchecked.png", ":/images/credentialsbox.png",
                                    ":/images/credentialsbox.png"}));
    for (const QString &picture : pictures)
        QVERIFY2(!QPixmap(picture).isNull(), qPrintable(picture));

    // The tab order runs user name, password, Remember Me, then the news scroll area.
    QCOMPARE(nextTabStop(username), password);
    QCOMPARE(nextTabStop(password), remember);
    QCOMPARE(nextTabStop(remember), scrollArea);

    QCOMPARE(username->maxLength(), 48);
    // Sixty characters are typed and only the first 48 are kept.
    QTest::keyClicks(username, QString(60, QLatin1Char('u')));
    QCOMPARE(username->text(), QString(48, QLatin1Char('u')));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The password field keeps all 60 typed characters, but its displayed text masks them.
    QTest::keyClicks(password, QString(60, QLatin1Char('p')));
    QCOMPARE(password->text().size(), 60);
    QVERIFY(!password->displayText().contains(QLatin1Char('p')));

    QCOMPARE(remember->text(), QStringLiteral("Remember Me"));
    QCOMPARE(remember->font().family(), QStringLiteral("Impress BT"));
    QCOMPARE(remember->font().pixelSize(), 12);

    QCOMPARE(scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // With widgetResizable off, the scroll area leaves the contents' size to the contents.
    // SetMinimumSize keeps the contents at least as large as their layout needs, and maximumWidth
    // caps them at 250 pixels, so anything taller is reached through the vertical bar.
    QVERIFY(!scrollArea->widgetResizable());
    QCOMPARE(scrollArea->widget(), contents);
    QCOMPARE(contents->maximumWidth(), 250);
    auto *layout = qobject_cast<QVBoxLayout *>(contents->layout());
    QVERIFY(layout);
    QCOMPARE(layout->sizeConstraint(), QLayout::SetMinimumSize);
}

void TestMainWindow::forgottenPasswordLink() {
    auto *link = child<QLabel>("forgotpw");

    QCOMPARE(link->text(),
             QStringLiteral("<a href=\"http://127.0.0.1:8123/forgotpass\">Forgot password?</a>"));
    QCOMPARE(link->textFormat(), Qt::RichText);
    // With openExternalLinks set, QLabel opens the link through QDesktopServices instead of
    // emitting linkActivated for the window to handle.
    QVERIFY(link->openExternalLinks());
    QCOMPARE(link->font().family(), QStringLiteral("Impress BT"));
    QCOMPARE(link->font().pixelSize(), 12);
}

void TestMainWindow::pictureButtons() {
    auto *central = child<QWidget>("centralwidget");
    // Positions are in the central widget's coordinates and are looked up through pictureButtonAt;
    // sizes are the button sizes expected there.
    const struct {
        QPoint position;
        QSize size;
    } expected[] = {{{655, 603}, {339, 195}},
                    {{820, 320}, {36, 38}},
                    {{780, 295}, {36, 37}},
                    {{735, 270}, {37, 38}}};

    // Exactly four direct children of the central widget are picture buttons, so the table below
    // accounts for all of them.
    QCOMPARE(
        central->findChildren<AbstractStateButton *>(QString(), Qt::FindDirectChildrenOnly).size(),
        4);
    for (const auto &button : expected) {
        AbstractStateButton *found = pictureButtonAt(m_window.get(), button.position);
        QCOMPARE(found->parentWidget(), central);
        QCOMPARE(found->size(), button.size);
    }
    // Play starts disabled until a check completes, while close is usable at once.
    QVERIFY(playButton(m_window.get())->m_disabled);
    QVERIFY(!closeButton(m_window.get())->m_disabled);
}

void TestMainWindow::startState() {
    auto *username = child<QLineEdit>("usernameInput");
    auto *password = child<QLineEdit>("passwordInput");
    LoadingWidget *loading = loadingWidget(m_window.get());

    QVERIFY(username->text().isEmpty());
    QVERIFY(password->text().isEmpty());
    QVERIFY(!child<QCheckBox>("rememberBox")->isChecked());
    QVERIFY(loading);
    QCOMPARE(loading->parentWidget(), m_window.get());
    // The bar starts at 0 before any progress report.
    QCOMPARE(loading->value(), 0);
    // The widget places itself (its own test holds the place); here it must lie inside the
    // window's shape.
    QVERIFY((QRegion(loading->geometry()) - m_window->mask()).isEmpty());
    // The relative path resolves against the current directory, and the file must already exist
    // once the window has been built.
    QVERIFY(QFile::exists(QStringLiteral("user/settings.json")));
}

// Each row names the widget pressed, the mouse steps sent from the press point, and how far the
// window should end up from where it started. Moves are offsets from the press point, not running
// totals: in the first row, moves to (30, 20) and then (45, -10) leave the window at (45, -10).
void TestMainWindow::drag_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<MouseSteps>("steps");
    QTest::addColumn<QPoint>("moved");

    QTest::newRow("left drag on the background")
        << "centralwidget" << MouseSteps{press(), move({30, 20}), move({45, -10})}
        << QPoint(45, -10);
    QTest::newRow("left drag on the news frame")
        << "newsframe" << MouseSteps{press(), move({-7, 12})} << QPoint(-7, 12);
    QTest::newRow("left drag on the disabled Play button")
        << "play" << MouseSteps{press(), move({5, 6})} << QPoint(5, 6);
    QTest::newRow("left release ends the drag")
        << "centralwidget"
        << MouseSteps{press(), move({10, 10}), release(Qt::LeftButton, {10, 10}),
                      move({50, 50}, Qt::NoButton)}
        << QPoint(10, 10);
    QTest::newRow("right press ends the drag")
        << "centralwidget"
        << MouseSteps{press(), move({10, 10}), press(Qt::RightButton, {10, 10}, Qt::LeftButton),
                      move({40, 40})}
        << QPoint(10, 10);
    QTest::newRow("right release does not end the drag")
        << "centralwidget"
        << MouseSteps{press(), release(Qt::RightButton, {}, Qt::LeftButton), move({40, 40})}
        << QPoint(40, 40);
    QTest::newRow("right drag") << "centralwidget"
                                << MouseSteps{press(Qt::RightButton),
                                              move({40, 40}, Qt::RightButton)}
                                << QPoint();
    QTest::newRow("user-name field")
        << "usernameInput" << MouseSteps{press(), move({40, 40})} << QPoint();
    QTest::newRow("password field")
        << "passwordInput" << MouseSteps{press(), move({40, 40})} << QPoint();
    QTest::newRow("Remember Me") << "rememberBox" << MouseSteps{press(), move({40, 40})}
                                 << QPoint();
}

void TestMainWindow::drag() {
    QFETCH(QString, target);
    QFETCH(MouseSteps, steps);
    QFETCH(QPoint, moved);
    // Play is found through playButton rather than by object name.
    QWidget *widget = target == QLatin1String("play") ? playButton(m_window.get())
                                                      : m_window->findChild<QWidget *>(target);
    QVERIFY(widget);
    // A known starting position, so the expected end position is (100, 80) plus moved.
    m_window->move(100, 80);
    // Near the left edge: a press on the check box's empty right part is not the box's.
    const QPoint start =
        widget->mapToGlobal(QPoint(qMin(10, widget->width() / 2), widget->height() / 2));

    sendMouseSteps(widget, start, steps);

    // Drags that must not move the window expect a null offset and so end at (100, 80).
    QCOMPARE(m_window->pos(), QPoint(100, 80) + moved);
}

void TestMainWindow::minimiseAndClose() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    AbstractStateButton *minimise = minimizeButton(m_window.get());
    AbstractStateButton *close = closeButton(m_window.get());
    AbstractStateButton *settings = settingsButton(m_window.get());
    // The same point, ten pixels in from each button's corner, is used for all three buttons.
    const QPoint middle(10, 10);

    // Pressing settings must neither minimise nor hide the window.
    sendMouse(settings, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton,
              settings->mapToGlobal(middle));
    QVERIFY(!(m_window->windowState() & Qt::WindowMinimized));
    QVERIFY(m_window->isVisible());

    sendMouse(minimise, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton,
              minimise->mapToGlobal(middle));
    QVERIFY(m_window->windowState() & Qt::WindowMinimized);

    // A right-button press on close still hides the window.
    sendMouse(close, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton,
              close->mapToGlobal(middle));
    QVERIFY(!m_window->isVisible());
}

void TestMainWindow::patcherDoneCompletes() {
    LoadingWidget *loading = loadingWidget(m_window.get());
    QSignalSpy values(loading, &QProgressBar::valueChanged);

    // Progress at 60 starts an animation towards 60, and patcherDone arrives while it may still be
    // running.
    m_window->patcherProgress(60);
    m_window->patcherDone();

    // patcherDone sets the value to 100 and the status line at once, without waiting for an
    // animation.
    QCOMPARE(loading->value(), 100);
    QCOMPARE(loading->m_statusText, QStringLiteral("Up to date!"));
    // A surviving animation would pull the value back towards 60.
    QTest::qWait(150);
    QCOMPARE(loading->value(), 100);
    // The last valueChanged emission is 100, so nothing emitted a lower value after completion.
    QCOMPARE(values.constLast().constFirst().toInt(), 100);
    // Play is no longer hidden once the check has completed.
    QVERIFY(!playButton(m_window.get())->isHidden());
}

void TestMainWindow::progressZeroStopsAnimation() {
    LoadingWidget *loading = loadingWidget(m_window.get());

    m_window->patcherProgress(100);
    // Waits for the animation towards 100 to finish before reporting lower values.
    QTRY_COMPARE(loading->value(), 100);
    m_window->patcherProgress(80);
    // A report of 0 arrives while the animation towards 80 is under way; it must land on 0 at once
    // and stay there.
    m_window->patcherProgress(0);

    QCOMPARE(loading->value(), 0);
    QTest::qWait(150);
    QCOMPARE(loading->value(), 0);
}

void TestMainWindow::secondProgressStartsFromCurrentValue() {
    LoadingWidget *loading = loadingWidget(m_window.get());
    QVector<int> values;
    bool interrupted = false;
    // The second report is queued from the first frame of the animation, as the worker's
    // reports arrive, so that it lands while the first animation is under way.
    connect(loading, &QProgressBar::valueChanged, this, [&](int value) {
        values << value;
        // The first value strictly between 0 and 100 proves the first animation is mid-way; a
        // report of 10 is queued only once, guarded by interrupted.
        if (!interrupted && value > 0 && value < 100) {
            interrupted = true;
            QMetaObject::invokeMethod(
                m_window.get(), [this] { m_window->patcherProgress(10); }, Qt::QueuedConnection);
        }
    });

    m_window->patcherProgress(100);
    // Either the queued report was handled and the bar reached 10, or the animation reached 100
    // without any in-between frame, in which case the test is skipped.
    QTRY_VERIFY(loading->value() == 10 || (!interrupted && loading->value() == 100));
    if (!interrupted)
        QSKIP("the first animation ended before its first frame");

    const int peak = *std::max_element(values.cbegin(), values.cend());
    // A peak below 100 means the first animation was cut off mid-way and the second took over from
    // the bar's current value rather than from 100.
    QVERIFY2(peak < 100, "the second animation started from the first one's end value");
    const int peakAt = values.indexOf(peak);
    // After the peak, each value must be below the one before it: the second animation runs
    // steadily down to 10.
    for (int i = peakAt + 1; i < values.size(); ++i)
        QVERIFY(values.at(i) < values.at(i - 1));
    QCOMPARE(values.constLast(), 10);
    // Apart from the first recorded value, none may be 0, so the second animation did not restart
    // from the bottom of the bar.
    QVERIFY(!values.mid(1).contains(0));
}

void TestMainWindow::destructorLogs() {
    // Drops the lines logged while the window was built, so only destruction messages are
    // compared.
    m_messages->clear();
    m_window->patcherProgress(50);

    m_window.reset();

    // Exactly these two debug lines, with the window's own line before the patcher's.
    QCOMPARE(m_messages->debugLines(),
             (QStringList{"main window destruct", "destructing patcher"}));
}

PEBBLECREST_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
