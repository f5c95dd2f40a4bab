/*
 * Checks serviceText(), which takes a text from the web service and returns it with the format a
 * label should show it in. Rich text must come back as RichText and draw, pixel for pixel, as a
 * label given the original text with AutoText draws it. Markup that names outside resources must
 * lose every such name but keep its readable start. Plain text must come back unchanged as
 * PlainText.
 */
#include "app/widgets/servicetext.h"
#include "tests/support/readabletext.h"
#include "tests/support/resourcemarkup.h"
#include "tests/support/testmain.h"

#include <QImage>
#include <QLabel>
#include <QtTest>

using namespace testsupport;

namespace {

// What a message box's label shows of the text: wrapped at a fixed width, as the box wraps
// rich text.
QImage shown(const QString &text, Qt::TextFormat format) {
    QLabel label;
    label.setTextFormat(format);
    label.setWordWrap(true);
    label.setText(text);
    // A fixed width with heightForWidth makes both labels wrap alike, so the two images can be
    // compared by size and pixels.
    const int width = 320;
    label.resize(width, label.heightForWidth(width));
    return label.grab().toImage();
}

} // namespace

class TestServiceText : public QObject {
    Q_OBJECT

private slots:
    void looksTheSame_data();
    void looksTheSame();
    void namesNothing_data();
    void namesNothing();
    void plainTextUnchanged_data();
    void plainTextUnchanged();
};

void TestServiceText::looksTheSame_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("bold") << "<b>Too many tries.</b> Wait a minute and try again.";
    QTest::newRow("line breaks") << "Your account is locked.<br>Write to us.<br><br>Thank you.";
    QTest::newRow("link") << "Forgot it? <a href=\"https://example.invalid/reset\">RESET</a> now";
    QTest::newRow("paragraphs") << "<p>The first paragraph, long enough to wrap once or twice "
                                   "at the width of the box.</p><p>The second.</p>";
    QTest::newRow("colour") << "<font color=\"#c00000\">Red</font> and "
                               "<span style=\"color: green\">green</span> words";
    QTest::newRow("font size") << "<font size=\"5\">Big</font> and "
                                  "<span style=\"font-size: 8pt\">small</span> words";
    QTest::newRow("heading, italic, underline")
        << "<h3>Heading</h3><i>italic</i> <u>underlined</u>";
    QTest::newRow("alignment") << "<p align=\"center\">Centred</p><p align=\"right\">Right</p>";
    QTest::newRow("list") << "Do this:<ul><li>one</li><li>two</li></ul><ol><li>three</li></ol>";
    QTest::newRow("table") << "<table border=\"1\" cellpadding=\"2\"><tr><td>a</td><td><b>b</b>"
                              "</td></tr><tr><td colspan=\"2\">c</td></tr></table>";
}

// The label given the result draws what a label given the text itself draws.
void TestServiceText::looksTheSame() {
    QFETCH(QString, text);
    const ServiceText result = serviceText(text);
    QCOMPARE(result.format, Qt::RichText);

    // AutoText lets the label choose the format itself, as it would for the text given as it is.
    const QImage expected = shown(text, Qt::AutoText);
    const QImage actual = shown(result.text, result.format);
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(actual == expected);
}

void TestServiceText::namesNothing_data() {
    addResourceMarkupRows();
}

// Nothing the text named is left for the label to load, and its formatted start still shows.
void TestServiceText::namesNothing() {
    QFETCH(QString, markup);
    // The path is built into the markup, so finding "nowhere" anywhere in the result means part of
    // the name survived.
    const ServiceText result = serviceText(resourceMarkup(markup, "/nowhere/resource"));

    QCOMPARE(result.format, Qt::RichText);
    // Each check ignores case, so an upper-case tag or property does not slip past it.
    for (const char *naming : {"<img", "background", "url(", "@import", "<link", "nowhere"})
        QVERIFY2(!result.text.contains(QLatin1String(naming), Qt::CaseInsensitive), naming);
    QVERIFY2(readableText(result.text, result.format).startsWith(kResourceMarkupLead),
             qPrintable(result.text));
}

void TestServiceText::plainTextUnchanged_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("words") << "Wrong user name or password.";
    // The "<" and ">" must be neither escaped nor read as tags.
    QTest::newRow("comparison") << "1 < 2 and 3 > 2";
    QTest::newRow("line feeds") << "Wrong password.\nThree tries left.";
    // The automatic format looks at the first line only: markup after it shows as it is written.
    QTest::newRow("markup after the first line") << "Wrong password.\n<img src=\"/dev/zero\">";
}

void TestServiceText::plainTextUnchanged() {
    QFETCH(QString, text);
    const ServiceText result = serviceText(text);
    // Plain text, the empty text included, comes back identical and marked PlainText.
    QCOMPARE(result.text, text);
    QCOMPARE(result.format, Qt::PlainText);
}

PEBBLECREST_TEST_MAIN(TestServiceText)
#include "tst_servicetext.moc"
