// Text that the web service or the content server wrote, as a message box shows it: whatever it
// holds, what the label is given names nothing that rich text would load, pictures included, and
// text that is not rich text comes back as it was.
#include "app/widgets/servicetext.h"
#include "tests/fuzz/fuzztarget.h"
#include "tests/support/recordingdocument.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextBlock>

namespace {

bool holdsPicture(const QTextDocument &document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::silenceDebugOutput();
    fuzz::useOffscreenPlatform();
    new QGuiApplication(*argc, *argv); // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const ServiceText shown = serviceText(text);
    if (!Qt::mightBeRichText(text)) {
        if (shown.format != Qt::PlainText || shown.text != text)
            fuzz::fail("text that is not rich text changed");
        return 0;
    }
    if (shown.format == Qt::PlainText)
        return 0;

    testsupport::RecordingDocument label;
    label.setHtml(shown.text);
    if (label.askedForAnything())
        fuzz::fail("markup that names a resource left for the label");
    // A picture is looked for only once laid out, and then by its name on the disk as well.
    if (holdsPicture(label))
        fuzz::fail("a picture left for the label");
    label.documentLayout()->documentSize();
    if (label.askedForAnything())
        fuzz::fail("a resource asked for by the label's layout");
    return 0;
}
