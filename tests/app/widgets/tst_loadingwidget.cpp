/*
 * Checks LoadingWidget, a progress widget on a parent that shows a status line and a percentage
 * over a picture that fills from the bottom up to its value. The colour test rebuilds the widget's
 * picture without its texts from the same resources and compares lightness pixel by pixel, so text
 * over the empty part must be darker and text over the filled part lighter. Other slots check the
 * starting geometry and range, the status text that updateText() builds, that updateText()
 * requests no repaint, and the widget's place among its siblings.
 */
#include "app/widgets/loadingwidget.h"
#include "tests/support/testmain.h"

#include <QFontDatabase>
#include <QPainter>
#include <QtTest>

namespace {

// An integer weighted sum of the channels; only the sign of a difference between two pixels is
// used.
int lightness(QRgb rgb) {
    return qRed(rgb) * 299 + qGreen(rgb) * 587 + qBlue(rgb) * 114;
}

// Counts the pixels in which the text made the picture lighter or darker.
struct TextPixels {
    int lighter = 0;
    int darker = 0;
};

// Counts the text pixels between rows first and last (inclusive) by comparing the widget's
// picture with the same picture painted without the texts.
TextPixels textPixels(const QImage &shown, const QImage &background, int first, int last) {
    TextPixels counts;
    // Rows are clamped to the image, so a range past either edge counts nothing.
    for (int y = qMax(0, first); y <= qMin(last, shown.height() - 1); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const int difference = lightness(shown.pixel(x, y)) - lightness(background.pixel(x, y));
            if (difference > 0)
                ++counts.lighter;
            else if (difference < 0)
                ++counts.darker;
        }
    }
    return counts;
}

QImage scaledResource(const QString &path) {
    const QImage image(path);
    // Shrinks the resource to 0.85 of its size, keeping the aspect ratio, so the rebuilt
    // background matches the widget's picture.
    return image.scaled(image.size() * 0.85, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

class TestLoadingWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void startState();
    void textColoursFollowFillLine_data();
    void textColoursFollowFillLine();
    void updateTextFormats_data();
    void updateTextFormats();
    void updateTextDoesNotRepaint();
    void liesBeneathItsSiblings();
};

void TestLoadingWidget::initTestCase() {
    // addApplicationFont returns -1 when the font cannot be loaded.
    QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/ImpressBT.ttf")) >= 0);
}

void TestLoadingWidget::startState() {
    QWidget parent;
    LoadingWidget widget(&parent);

    QCOMPARE(widget.geometry(), QRect(480, 320, 346, 175));
    QCOMPARE(widget.m_statusText, QStringLiteral("Checking for updates..."));
    QCOMPARE(widget.minimum(), 0);
    QCOMPARE(widget.maximum(), 100);
}

void TestLoadingWidget::textColoursFollowFillLine_data() {
    QTest::addColumn<int>("value");
    QTest::newRow("0") << 0;
    QTest::newRow("50") << 50;
    QTest::newRow("100") << 100;
}

void TestLoadingWidget::textColoursFollowFillLine() {
    QFETCH(int, value);
    QWidget parent;
    LoadingWidget widget(&parent);
    widget.setValue(value);
    widget.m_statusText = QStringLiteral("Checking for updates...");

    const QImage shown = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The same picture without the texts: the empty picture, and the full one below the line.
    const int w = widget.width();
    const int h = widget.height();
    // For value 50 and h 175 the fill starts at 87.5 and line rounds to 88, so rows 0 to 86 count
    // as above and rows 90 to 174 as below. At 0 the range below is empty, and at 100 the range
    // above is, hence the value guards.
    const float fill = value / 100.0f;
    QImage background(shown.size(), QImage::Format_RGB32);
    background.fill(widget.palette().color(QPalette::Window));
    {
        QPainter painter(&background);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF filled(0, h * (1 - fill), w, h * fill);
        painter.drawImage(QRect(0, 0, w, h), scaledResource(":/images/loading_empty.png"),
                          QRect(0, 0, w, h));
        painter.drawImage(filled, scaledResource(":/images/loading_full.png"), filled);
    }

    // Rows next to the fill line may blend both pictures; leave them out.
    const int line = qRound(h * (1 - fill));
    const TextPixels above = textPixels(shown, background, 0, line - 2);
    const TextPixels below = textPixels(shown, background, line + 2, h - 1);

    // Text never lightens the empty part and never darkens the filled part.
    QCOMPARE(above.lighter, 0);
    QCOMPARE(below.darker, 0);
    if (value < 100)
        QVERIFY(above.darker > 0);
    if (value > 0)
        QVERIFY(below.lighter > 0);
    if (value == 50) {
        // The percentage crosses the line; the status line lies wholly in the filled part.
        const TextPixels percentBelow = textPixels(shown, background, line + 2, line + 12);
        const TextPixels percentAbove = textPixels(shown, background, line - 12, line - 2);
        QVERIFY(percentBelow.lighter > 0);
        QVERIFY(percentAbove.darker > 0);
    }
}

void TestLoadingWidget::updateTextFormats_data() {
    QTest::addColumn<qulonglong>("index");
    QTest::addColumn<qulonglong>("count");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first of three") << 0ull << 3ull << "data/maps/town.bam"
                                    << "Updating file (1/3):\ndata/maps/town.bam";
    QTest::newRow("last") << 1199ull << 1200ull << "a b %1.dll"
                          << "Updating file (1200/1200):\na b %1.dll";
}

void TestLoadingWidget::updateTextFormats() {
    QFETCH(qulonglong, index);
    QFETCH(qulonglong, count);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QWidget parent;
    LoadingWidget widget(&parent);

    // The index is zero-based and shown one-based, so 0 of 3 reads "(1/3)", and the "%1" in a name
    // stays as written.
    widget.updateText(size_t(index), size_t(count), name);

    QCOMPARE(widget.m_statusText, expected);
}

void TestLoadingWidget::updateTextDoesNotRepaint() {
    QWidget parent;
    parent.resize(900, 600);
    LoadingWidget widget(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    class PaintCounter : public QObject {
    public:
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    QTRY_VERIFY(!parent.testAttribute(Qt::WA_UpdatesDisabled));
    // Paints still pending from showing are flushed before the filter goes in, so only paints
    // caused by updateText are counted.
    QCoreApplication::processEvents();
    widget.installEventFilter(&counter);

    widget.updateText(0, 3, QStringLiteral("game.exe"));
    QTest::qWait(100);
    QCOMPARE(counter.paints, 0);

    // This update() shows that the filter does see paints, so the zero above means something.
    widget.update();
    QTRY_VERIFY(counter.paints > 0);
}

void TestLoadingWidget::liesBeneathItsSiblings() {
    QWidget parent;
    QWidget before(&parent);
    LoadingWidget widget(&parent);
    QWidget after(&parent);

    // grab() makes the widget paint once before the child order is read; index 0 puts it lowest in
    // the stacking order, below both siblings.
    widget.grab();

    QCOMPARE(parent.children().indexOf(&widget), 0);
}

PEBBLECREST_TEST_MAIN(TestLoadingWidget)
#include "tst_loadingwidget.moc"
