#pragma once

#include "tests/support/recordingdocument.h"

#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QTextBlock>

namespace testsupport {

// How text in the given format reads: bold runs between asterisks, each line break and each new
// block (paragraph, list item, table cell) a line feed. Rich text is read in a document that
// loads nothing, so that reading a hostile text opens nothing it names.
inline QString readableText(const QString &text, Qt::TextFormat format) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;

    RecordingDocument doc;
    doc.setHtml(text);
    QStringList lines;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QString line;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString run = fragment.text().replace(QChar::LineSeparator, QLatin1Char('\n'));
            line += fragment.charFormat().fontWeight() > QFont::Normal
                        ? QLatin1Char('*') + run + QLatin1Char('*')
                        : run;
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

inline QString readableText(const QLabel *label) {
    return readableText(label->text(), label->textFormat());
}

// The label that shows a message box's text.
inline QLabel *messageLabel(QWidget *box) {
    return box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
}

} // namespace testsupport
