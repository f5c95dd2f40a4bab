#pragma once

#include <QString>
#include <Qt>

// Text that the web service or the content server wrote, made ready for a label. Qt's rich text
// loads whatever its markup names (pictures, style sheets, @import, backgrounds) from the
// machine or the network, on the GUI thread and without bound: a device without end fills the
// memory, a named pipe without a writer hangs the launcher. The text keeps its formatting
// (bold, line breaks, links, paragraphs, colours, lists, tables) and names nothing any more.
// It shows no pictures at all, not even those written into the text as data: addresses: their
// bytes would go to whichever image reader claims them, without a bound on the decoded size.
struct ServiceText {
    QString text;
    Qt::TextFormat format;
};

// Text that Qt would not take for rich text comes back as it is, as plain text, which is how
// the automatic format shows it. Rich text comes back as rich text that names no resource, or,
// should its markup still name one, as the plain text it holds.
ServiceText serviceText(const QString &text);
