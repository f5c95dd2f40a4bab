// A news picture's bytes, fetched by the picture worker the way the article list has it fetch
// each picture: whatever they hold, the worker answers exactly once, with a pixmap that is
// empty or no larger than a card may ever get.
#include "news/newsworker.h"
#include "tests/fuzz/fuzztarget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QStandardPaths>
#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::silenceDebugOutput();
    fuzz::useOffscreenPlatform();
    // The worker's disk cache lives under the cache location: one of our own.
    const QString home = fuzz::makeScratchFolder();
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/cache")));
    new QApplication(*argc, *argv); // lives as long as the process
    if (!QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(home))
        fuzz::fail("the picture cache is not in the scratch folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A data address: the worker's own manager delivers the bytes, without any network.
    const QUrl url(QStringLiteral("data:application/octet-stream;base64,") +
                   QString::fromLatin1(fuzz::bytes(data, size).toBase64()));

    int answers = 0;
    QSize picture;
    bool empty = true;
    {
        NewsWorker worker;
        QObject::connect(&worker, &NewsWorker::gotImage, [&](QPixmap *pixmap) {
            ++answers;
            if (!pixmap)
                fuzz::fail("no pixmap in the answer");
            empty = pixmap->isNull();
            picture = pixmap->size();
            delete pixmap;
        });
        worker.fetchImage(url);
        QElapsedTimer waited;
        waited.start();
        while (answers == 0 && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The manager and the reply the worker let go of.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::processEvents();

    if (answers != 1)
        fuzz::fail("not exactly one answer for one picture");
    if (!empty && (picture.isEmpty() ||
                   qint64(picture.width()) * picture.height() > NewsWorker::kMaxPicturePixels))
        fuzz::fail("a picture larger than a card may get");
    return 0;
}
