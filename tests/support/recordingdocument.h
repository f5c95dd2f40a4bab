#pragma once

#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace testsupport {

// A document that loads nothing its markup names, and notes whether it was asked to: the HTML
// parser asks for style sheets and backgrounds while it reads, the layout for pictures. Reading a
// hostile text in it opens nothing.
class RecordingDocument : public QTextDocument {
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

} // namespace testsupport
