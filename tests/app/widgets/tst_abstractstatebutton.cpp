/*
 * Checks AbstractStateButton, a widget that shows one of four pictures loaded from file paths as
 * its background, scaled by a factor, and emits clicked on each mouse press. fixture() writes
 * single-colour PNGs into a temporary folder, and makeButton() builds a button from them, so
 * shownColour() can tell which picture is up by the colour at its centre. Bare Enter and Leave
 * events and synthetic mouse events drive the state, and disable() and enable() set the disabled
 * state instead of QWidget's own enabled flag. PressRecorder serves as a parent that shows which
 * presses the button lets through.
 */
#include "app/widgets/abstractstatebutton.h"
#include "tests/support/mouse.h"
#include "tests/support/testmain.h"

#include <QBitmap>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::sendMouse;

namespace {

// Records the presses that reach it, as the main window's drag handler would see them.
class PressRecorder : public QWidget {
public:
    // Read after a press is sent to a child button, to tell whether the button passed the press
    // on.
    int presses = 0;

protected:
    // Accepting the press stops it from going further up, so each press that arrives is counted
    // once.
    void mousePressEvent(QMouseEvent *event) override {
        ++presses;
        event->accept();
    }
};

// Delivers a bare event synchronously; used for Enter and Leave, which carry no position.
void sendPlain(QWidget *widget, QEvent::Type type) {
    QEvent event(type);
    QApplication::sendEvent(widget, &event);
}

// The colour in the middle of the picture that the button shows now.
QColor shownColour(const AbstractStateButton &button) {
    // The shown picture is the texture of the palette's Window brush; with no texture the invalid
    // colour returned fails every colour comparison.
    const QImage shown = button.palette().brush(QPalette::Window).texture().toImage();
    if (shown.isNull())
        return QColor();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

} // namespace

// Lets Qt::MouseButton serve as a column type for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Qt::MouseButton)

class TestAbstractStateButton : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void sizeFollowsScale_data();
    void sizeFollowsScale();
    void maskIsNormalPictureOutline();
    void missingPictureGivesEmptyButton();
    void picturesFollowState();
    void disableWithoutDisabledPictureShowsPressed();
    void everyPressClicksWhileEnabled_data();
    void everyPressClicksWhileEnabled();
    void doubleClickClicksPerPress();
    void disabledPassesPressToParent();

private:
    // Returns the PNG's path as UTF-8; callers pass its constData(), so the array must outlive the
    // constructor call. cutCorner clears the top-left quarter, and a failed save ends the run
    // through qFatal.
    QByteArray fixture(const QString &name, QSize size, QColor colour, bool cutCorner = false);
    AbstractStateButton *makeButton(bool withDisabled, QWidget *parent = nullptr);

    QTemporaryDir m_dir;
};

void TestAbstractStateButton::initTestCase() {
    QVERIFY(m_dir.isValid());
}

QByteArray TestAbstractStateButton::fixture(const QString &name, QSize size, QColor colour,
                                            bool cutCorner) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    if (cutCorner) {
        // For 40x40, x and y from 0 to 19 become transparent.
        for (int y = 0; y < size.height() / 2; ++y)
            for (int x = 0; x < size.width() / 2; ++x)
                image.setPixelColor(x, y, Qt::transparent);
    }
    const QString path = m_dir.filePath(name);
    if (!image.save(path, "PNG"))
        qFatal("cannot write fixture %s", qPrintable(path));
    return path.toUtf8();
}

AbstractStateButton *TestAbstractStateButton::makeButton(bool withDisabled, QWidget *parent) {
    // At scale 1.0 each picture shows at its own size; red, green, blue and yellow mark normal,
    // hover, pressed and disabled.
    const QSize size(40, 30);
    const QByteArray normal = fixture("normal.png", size, Qt::red);
    const QByteArray hover = fixture("hover.png", size, Qt::green);
    const QByteArray pressed = fixture("pressed.png", size, Qt::blue);
    const QByteArray disabled = fixture("disabled.png", size, Qt::yellow);
    return new AbstractStateButton(normal.constData(), hover.constData(), pressed.constData(),
                                   withDisabled ? disabled.constData() : nullptr, 1.0f, parent);
}

void TestAbstractStateButton::sizeFollowsScale_data() {
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<float>("scale");
    QTest::addColumn<QSize>("expected");

    // The expected size is the picture size times the scale, rounded: 484 x 0.7 = 338.8 gives 339,
    // 279 x 0.7 = 195.3 gives 195, and 55 x 0.65 = 35.75 gives 36.
    QTest::newRow("play") << QSize(484, 279) << 0.7f << QSize(339, 195);
    QTest::newRow("close") << QSize(55, 58) << 0.65f << QSize(36, 38);
    QTest::newRow("square") << QSize(64, 64) << 0.3f << QSize(19, 19);
}

void TestAbstractStateButton::sizeFollowsScale() {
    QFETCH(QSize, pictureSize);
    QFETCH(float, scale);
    QFETCH(QSize, expected);
    const QByteArray normal = fixture("size_normal.png", pictureSize, Qt::red);
    // The other pictures are scaled from their own sizes; a larger one must not change the
    // button's size.
    const QByteArray other = fixture("size_other.png", pictureSize * 2, Qt::blue);

    AbstractStateButton button(normal.constData(), other.constData(), other.constData(),
                               other.constData(), scale, nullptr);

    // Only the normal picture sets the size, and the minimum and maximum equal it, so the size is
    // fixed.
    QCOMPARE(button.size(), expected);
    QCOMPARE(button.minimumSize(), expected);
    QCOMPARE(button.maximumSize(), expected);
    QCOMPARE(button.palette().brush(QPalette::Window).texture().size(), expected);
    button.disable();
    // The disabled picture keeps its own scaled size: for the play row, 968 x 0.7 = 677.6 and 558
    // x 0.7 = 390.6 give 678 x 391.
    QCOMPARE(button.palette().brush(QPalette::Window).texture().size(),
             QSize(qRound(pictureSize.width() * 2 * double(scale)),
                   qRound(pictureSize.height() * 2 * double(scale))));
}

void TestAbstractStateButton::maskIsNormalPictureOutline() {
    const QByteArray normal = fixture("cut_normal.png", QSize(40, 40), Qt::red, true);
    const QByteArray full = fixture("full.png", QSize(40, 40), Qt::blue);

    AbstractStateButton button(normal.constData(), full.constData(), full.constData(),
                               full.constData(), 0.5f, nullptr);

    // At 0.5, 40x40 becomes 20x20 and the cleared quarter covers x and y below 10, so (2,2) falls
    // outside the mask while (15,15) and (2,15) fall inside.
    QCOMPARE(button.size(), QSize(20, 20));
    QVERIFY(!button.mask().contains(QPoint(2, 2)));
    QVERIFY(button.mask().contains(QPoint(15, 15)));
    QVERIFY(button.mask().contains(QPoint(2, 15)));
    // The outline stays when another picture shows.
    const QRegion normalMask = button.mask();
    button.disable();
    QCOMPARE(button.mask(), normalMask);
}

void TestAbstractStateButton::missingPictureGivesEmptyButton() {
    const QByteArray absent = m_dir.filePath("absent.png").toUtf8();

    AbstractStateButton button(absent.constData(), absent.constData(), absent.constData(), nullptr,
                               0.7f, nullptr);

    // An unreadable picture gives a zero size and an empty mask; disable() and enable() are then
    // only run, with nothing checked.
    QCOMPARE(button.size(), QSize(0, 0));
    QVERIFY(button.mask().isEmpty());
    button.disable();
    button.enable();
}

void TestAbstractStateButton::picturesFollowState() {
    std::unique_ptr<AbstractStateButton> button(makeButton(true));
    QSignalSpy clicked(button.get(), &AbstractStateButton::clicked);
    QCOMPARE(shownColour(*button), QColor(Qt::red));
    QVERIFY(button->autoFillBackground());

    sendPlain(button.get(), QEvent::Enter);
    QCOMPARE(shownColour(*button), QColor(Qt::green));
    sendPlain(button.get(), QEvent::Leave);
    QCOMPARE(shownColour(*button), QColor(Qt::red));

    sendMouse(button.get(), QEvent::MouseButtonPress, Qt::LeftButton);
    QCOMPARE(shownColour(*button), QColor(Qt::blue));
    sendMouse(button.get(), QEvent::MouseButtonRelease, Qt::LeftButton);
    // Release keeps the pressed picture and emits nothing; the single click came from the press.
    QCOMPARE(shownColour(*button), QColor(Qt::blue));
    QCOMPARE(clicked.count(), 1);

    // m_disabled is set while QWidget stays enabled, so events still arrive; hover and press then
    // leave the yellow picture and emit nothing.
    button->disable();
    QVERIFY(button->m_disabled);
    QVERIFY(button->isEnabled());
    QCOMPARE(shownColour(*button), QColor(Qt::yellow));
    sendPlain(button.get(), QEvent::Enter);
    sendMouse(button.get(), QEvent::MouseButtonPress, Qt::LeftButton);
    sendPlain(button.get(), QEvent::Leave);
    QCOMPARE(shownColour(*button), QColor(Qt::yellow));
    QCOMPARE(clicked.count(), 1);

    // enable() shows the normal picture even with the pointer over the button.
    sendPlain(button.get(), QEvent::Enter);
    button->enable();
    QVERIFY(!button->m_disabled);
    QCOMPARE(shownColour(*button), QColor(Qt::red));
    sendPlain(button.get(), QEvent::Enter);
    QCOMPARE(shownColour(*button), QColor(Qt::green));
}

void TestAbstractStateButton::disableWithoutDisabledPictureShowsPressed() {
    std::unique_ptr<AbstractStateButton> button(makeButton(false));

    button->disable();

    // With no disabled picture, disable() shows the pressed picture.
    QCOMPARE(shownColour(*button), QColor(Qt::blue));
    button->enable();
    QCOMPARE(shownColour(*button), QColor(Qt::red));
}

void TestAbstractStateButton::everyPressClicksWhileEnabled_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TestAbstractStateButton::everyPressClicksWhileEnabled() {
    QFETCH(Qt::MouseButton, button);
    PressRecorder parent;
    AbstractStateButton *stateButton = makeButton(true, &parent);
    QSignalSpy clicked(stateButton, &AbstractStateButton::clicked);

    // Every mouse button clicks on press, and the press does not reach the parent.
    sendMouse(stateButton, QEvent::MouseButtonPress, button);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(parent.presses, 0);
    sendMouse(stateButton, QEvent::MouseButtonRelease, button);
    QCOMPARE(clicked.count(), 1);

    stateButton->disable();
    sendMouse(stateButton, QEvent::MouseButtonPress, button);
    QCOMPARE(clicked.count(), 1);
}

void TestAbstractStateButton::doubleClickClicksPerPress() {
    std::unique_ptr<AbstractStateButton> button(makeButton(true));
    QSignalSpy clicked(button.get(), &AbstractStateButton::clicked);

    sendMouse(button.get(), QEvent::MouseButtonPress, Qt::LeftButton);
    sendMouse(button.get(), QEvent::MouseButtonRelease, Qt::LeftButton);
    // The double-click event counts as a second press, so this sequence gives two clicks.
    sendMouse(button.get(), QEvent::MouseButtonDblClick, Qt::LeftButton);
    sendMouse(button.get(), QEvent::MouseButtonRelease, Qt::LeftButton);

    QCOMPARE(clicked.count(), 2);
}

void TestAbstractStateButton::disabledPassesPressToParent() {
    PressRecorder parent;
    AbstractStateButton *button = makeButton(true, &parent);
    button->disable();
    QSignalSpy clicked(button, &AbstractStateButton::clicked);

    // While the button is disabled, the press reaches the parent and the disabled picture stays.
    sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);

    QCOMPARE(parent.presses, 1);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(shownColour(*button), QColor(Qt::yellow));
}

PEBBLECREST_TEST_MAIN(TestAbstractStateButton)
#include "tst_abstractstatebutton.moc"
