// A news picture's bytes, decoded the way the picture worker decodes them: whatever they hold,
// the result is empty or no larger than a card may ever get, and nothing on the way allocates
// more than such a picture needs (run-fuzzers.sh limits every allocation).
#include "news/newsworker.h"
#include "news/picturedecoder.h"
#include "tests/fuzz/fuzztarget.h"

#include <QGuiApplication>
#include <QImage>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::silenceDebugOutput();
    fuzz::useOffscreenPlatform();
    new QGuiApplication(*argc, *argv); // lives as long as the process; loads the image plug-ins
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QImage picture = decodeNewsPicture(fuzz::bytes(data, size));
    if (!picture.isNull() &&
        (picture.size().isEmpty() ||
         qint64(picture.width()) * picture.height() > NewsWorker::kMaxPicturePixels))
        fuzz::fail("a picture larger than a card may get");
    return 0;
}
