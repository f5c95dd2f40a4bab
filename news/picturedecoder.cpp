#include "news/picturedecoder.h"

#include "news/newsworker.h"

#include <QIODevice>
#include <QImageReader>
#include <QSize>
#include <QThread>

#include <cstring>

namespace {

// A progressive JPEG passes over the whole picture once per scan, and nothing stops a file from
// holding a million scans of a few bytes each: decoding one took minutes. Encoders write about
// ten; far more than any of them writes is refused.
constexpr int kMaxJpegScans = 100;

// The bytes as the decoder reads them, none once the thread is asked to stop: the largest
// picture allowed still takes a second or more to decode on a slow machine, and closing the
// window waits for the news thread. Every decoder stops at the first read that finds nothing
// (JPEG finishes the picture from what it has, PNG, GIF and BMP give up). Qt's JPEG decoder
// takes whatever a read gives, so it gets small pieces: a piece of a JPEG may hold scans that
// each cost a pass over the whole picture. The others expect every read to be served in full.
class StoppableReader : public QIODevice {
public:
    StoppableReader(const QByteArray &bytes, qint64 piece)
        : m_bytes(bytes)
        , m_piece(piece) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        if (QThread::currentThread()->isInterruptionRequested())
            return -1;
        const qint64 length = qMin(qMin(maxSize, m_piece), m_bytes.size() - pos());
        if (length <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + pos(), size_t(length));
        return length;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    const qint64 m_piece;
};

struct Plan {
    QByteArray format; // empty: refused
    QSize size;        // what the decoder allocates
    QByteArray bytes;  // what the decoder reads
};

quint32 be16(const QByteArray &b, int at) {
    return quint32(quint8(b[at])) << 8 | quint8(b[at + 1]);
}

quint32 be32(const QByteArray &b, int at) {
    return be16(b, at) << 16 | be16(b, at + 2);
}

quint32 le16(const QByteArray &b, int at) {
    return quint32(quint8(b[at + 1])) << 8 | quint8(b[at]);
}

quint32 le32(const QByteArray &b, int at) {
    return le16(b, at + 2) << 16 | le16(b, at);
}

// libpng decompresses every text chunk before the first row, up to 8 MB each and a thousand
// of them, and keeps them all: a few megabytes of compressed text would take gigabytes. The
// launcher shows no picture's text, so the text chunks are left out; the rest stays as sent, up
// to a chunk that runs past the end of the data.
Plan planPng(const QByteArray &b) {
    if (b.size() < 24 || b.mid(12, 4) != "IHDR")
        return {};
    Plan plan{
        "png",
        QSize(int(qMin<quint32>(be32(b, 16), INT_MAX)), int(qMin<quint32>(be32(b, 20), INT_MAX))),
        QByteArray()};
    plan.bytes.reserve(b.size());
    plan.bytes.append(b.constData(), 8);
    int at = 8;
    while (at + 8 <= b.size()) {
        const qint64 dataEnd = at + 8 + qint64(be32(b, at));
        if (dataEnd > b.size())
            break; // libpng would allocate all the chunk claims: neither it nor the rest goes on
        // A checksum missing at the end is left to the decoder (Qt's supplies that of IEND).
        const int end = int(qMin<qint64>(dataEnd + 4, b.size()));
        const QByteArray type = b.mid(at + 4, 4);
        if (type != "tEXt" && type != "zTXt" && type != "iTXt")
            plan.bytes.append(b.constData() + at, end - at);
        at = end;
        if (type == "IEND")
            break;
    }
    return plan;
}

// The size is the first frame header's: libjpeg reads no other and refuses a scan before it.
// The walk up to it skips what libjpeg skips between segments.
Plan planJpeg(const QByteArray &b) {
    // A scan begins with FF DA, which entropy-coded data never hold: counting them all bounds the
    // scans the decoder can meet, whatever the segments around them claim.
    if (b.count("\xff\xda") > kMaxJpegScans)
        return {};
    int at = 2; // after SOI
    while (at < b.size()) {
        if (quint8(b[at]) != 0xff) {
            ++at; // stray bytes between segments, which the decoder skips as well
            continue;
        }
        while (at < b.size() && quint8(b[at]) == 0xff)
            ++at; // fill bytes
        if (at >= b.size())
            break;
        const quint8 marker = quint8(b[at++]);
        if (marker == 0x00)
            continue; // FF 00 between segments is skipped like stray bytes
        if (marker == 0xd9 || marker == 0xda)
            break; // EOI, or a scan before any frame header: the decoder gives up
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue; // no length
        if (at + 2 > b.size())
            break;
        const int length = int(be16(b, at));
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (length < 8 || at + length > b.size())
                return {};
            return {"jpeg", QSize(int(be16(b, at + 5)), int(be16(b, at + 3))), b};
        }
        // libjpeg takes a length below 2 for the length bytes alone and reads on after them.
        at += qMax(length, 2);
    }
    return {};
}

// Qt's GIF decoder allocates the logical screen, whatever size the first frame has, and takes
// the first frame's extent when the screen is given as zero. Only the first frame is decoded.
Plan planGif(const QByteArray &b) {
    if (b.size() < 13)
        return {};
    const int screenWidth = int(le16(b, 6));
    const int screenHeight = int(le16(b, 8));
    const quint8 flags = quint8(b[10]);
    int at = 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
    while (at < b.size()) {
        const quint8 block = quint8(b[at]);
        if (block == 0x2c) {
            if (at + 9 > b.size())
                return {};
            const int right = int(le16(b, at + 1) + le16(b, at + 5));
            const int bottom = int(le16(b, at + 3) + le16(b, at + 7));
            return {"gif", QSize(qMax(screenWidth, right), qMax(screenHeight, bottom)), b};
        }
        if (block != 0x21 || at + 2 > b.size())
            return {}; // no frame before the trailer or the garbage
        at += 2;       // introducer and label, then the sub-blocks up to an empty one
        while (at < b.size() && b[at] != 0)
            at += 1 + quint8(b[at]);
        ++at;
    }
    return {};
}

Plan planBmp(const QByteArray &b) {
    if (b.size() < 26)
        return {};
    const quint32 header = le32(b, 14);
    if (header == 12)
        return {"bmp", QSize(int(le16(b, 18)), int(le16(b, 20))), b};
    if (header < 40)
        return {};
    const qint64 width = qint32(le32(b, 18));
    const qint64 height = qAbs(qint64(qint32(le32(b, 22))));
    return {"bmp",
            QSize(int(qBound<qint64>(-1, width, INT_MAX)), int(qMin<qint64>(height, INT_MAX))), b};
}

Plan plan(const QByteArray &b) {
    if (b.startsWith("\x89PNG\r\n\x1a\n"))
        return planPng(b);
    if (b.startsWith("\xff\xd8\xff"))
        return planJpeg(b);
    if (b.startsWith("GIF87a") || b.startsWith("GIF89a"))
        return planGif(b);
    if (b.startsWith("BM"))
        return planBmp(b);
    // ICO and CUR hold pictures of any size behind the sizes of their directory, the text
    // formats and whatever plug-ins a machine has are not worth the risk for a news card.
    return {};
}

bool withinBound(QSize size) {
    return size.width() > 0 && size.height() > 0 &&
           qint64(size.width()) * size.height() <= NewsWorker::kMaxPicturePixels;
}

} // namespace

QImage decodeNewsPicture(const QByteArray &bytes) {
    const Plan picture = plan(bytes);
    if (picture.format.isEmpty() || !withinBound(picture.size))
        return QImage();
    StoppableReader device(picture.bytes, picture.format == "jpeg" ? 256 : picture.bytes.size());
    QImageReader reader(&device, picture.format);
    // Only the decoder whose header was read above: no other plug-in gets the bytes.
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (!withinBound(image.size()))
        return QImage();
    return image;
}
