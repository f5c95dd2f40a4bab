#include "app/widgets/servicetext.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QVariant>
#include <QVector>

namespace {

// A document that loads nothing, and keeps the names of what its markup asked for. The HTML
// parser asks for style sheets and backgrounds while it reads; the layout asks for pictures.
class NoLoadDocument : public QTextDocument {
public:
    bool askedForAnything() const { return m_asked; }

protected:
    QVariant loadResource(int, const QUrl &) override {
        m_asked = true;
        return QVariant();
    }

private:
    bool m_asked = false;
};

// Where each picture of the document stands, in document order.
QVector<int> picturePositions(const QTextDocument &doc) {
    QVector<int> positions;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            for (int i = 0; i < fragment.length(); ++i)
                positions << fragment.position() + i;
        }
    }
    return positions;
}

void removePictures(QTextDocument &doc) {
    const QVector<int> positions = picturePositions(doc);
    QTextCursor cursor(&doc);
    // From the end, so that each removal leaves the positions before it where they were.
    for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
        cursor.setPosition(*it);
        cursor.setPosition(*it + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

// The exporter writes a frame's or a cell's background URL back as a "background" attribute,
// which the label would load again.
void clearBackgroundUrls(QTextFrame *frame) {
    QTextFrameFormat format = frame->frameFormat();
    if (format.hasProperty(QTextFormat::BackgroundImageUrl)) {
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        frame->setFrameFormat(format);
    }
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                QTextCharFormat cellFormat = cell.format();
                if (!cellFormat.hasProperty(QTextFormat::BackgroundImageUrl))
                    continue;
                cellFormat.clearProperty(QTextFormat::BackgroundImageUrl);
                cell.setFormat(cellFormat);
            }
        }
    }
    const QList<QTextFrame *> children = frame->childFrames();
    for (QTextFrame *child : children)
        clearBackgroundUrls(child);
}

} // namespace

ServiceText serviceText(const QString &text) {
    if (!Qt::mightBeRichText(text))
        return {text, Qt::PlainText};

    NoLoadDocument doc;
    doc.setHtml(text);
    removePictures(doc);
    clearBackgroundUrls(doc.rootFrame());
    // A fragment's HTML leaves the label's own font alone, where the whole document's would
    // set the document's default font on its body. Its markers go: a reader takes only what
    // lies between them, and the first one stands inside the first block, whose heading,
    // alignment and margins would be lost.
    QString html = QTextDocumentFragment(&doc).toHtml();
    html.remove(QLatin1String("<!--StartFragment-->"));
    html.remove(QLatin1String("<!--EndFragment-->"));

    // What the label will read, read once more the same way: whatever the scrubbing above
    // missed shows here.
    NoLoadDocument check;
    check.setHtml(html);
    if (check.askedForAnything() || !picturePositions(check).isEmpty())
        return {doc.toPlainText(), Qt::PlainText};
    return {html, Qt::RichText};
}
