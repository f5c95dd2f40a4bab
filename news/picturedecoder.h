#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a news picture, or gives a null image. The bytes come from a news service that may be
// hostile: only PNG, JPEG, GIF and BMP are read, and only when the size the decoder is going to
// allocate, read from the data themselves rather than from what Qt's reader reports, stays
// within NewsWorker::kMaxPicturePixels. Everything else is refused before any decoding.
QImage decodeNewsPicture(const QByteArray &bytes);
