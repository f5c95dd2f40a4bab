#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QtEndian>

// Pictures for the news tests, made in memory: ordinary PNGs, PNGs that declare more pixels
// than they hold or than a card could use, and pictures whose decoding takes far more memory or
// time than their header or their size lets one expect.
namespace newspictures {

inline QByteArray png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline quint32 crc32(const QByteArray &bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray chunk(const char *type, const QByteArray &data) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray typed = QByteArray(type) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(typed), crc.data());
    return out + typed + crc;
}

// An 8-bit grey PNG of `size` whose image data hold `rows` black rows: all of them for a
// picture that decodes, a few for one that only declares its size.
inline QByteArray greyPng(QSize size, int rows) {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), header.data());
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
    header[8] = 8; // bit depth; colour type 0 (grey), no interlace
    const QByteArray raw(rows * (size.width() + 1), '\0');
    const QByteArray zlib = qCompress(raw, 9).mid(4); // without qCompress's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
           chunk("IEND", QByteArray());
}

// A GIF whose first frame is 1 x 1 on a logical screen of `screen`, which the decoder
// allocates whole.
inline QByteArray gifOnScreen(QSize screen) {
    QByteArray gif("GIF89a");
    QByteArray size(4, '\0');
    qToLittleEndian<quint16>(quint16(screen.width()), size.data());
    qToLittleEndian<quint16>(quint16(screen.height()), size.data() + 2);
    gif += size;
    static const char rest[] = "\x80\x00\x00"             // a colour table of two entries
                               "\x00\x00\x00\xff\xff\xff" // black, white
                               ",\x00\x00\x00\x00\x01\x00\x01\x00\x00" // the frame: 0, 0, 1 x 1
                               "\x02\x02\x44\x01\x00;";
    gif += QByteArray(rest, sizeof rest - 1);
    return gif;
}

// An icon file whose one entry says 16 x 16 and holds `png`.
inline QByteArray icoHolding(const QByteArray &png) {
    QByteArray ico(22, '\0');
    qToLittleEndian<quint16>(1, ico.data() + 2); // icon
    qToLittleEndian<quint16>(1, ico.data() + 4); // one entry
    ico[6] = 16;
    ico[7] = 16;
    qToLittleEndian<quint16>(1, ico.data() + 10);  // planes
    qToLittleEndian<quint16>(32, ico.data() + 12); // bits per pixel
    qToLittleEndian<quint32>(quint32(png.size()), ico.data() + 14);
    qToLittleEndian<quint32>(22, ico.data() + 18);
    return ico + png;
}

// A small PNG carrying `count` compressed text chunks of 8,000,000 bytes each once inflated.
inline QByteArray pngWithText(int count) {
    const QByteArray text =
        chunk("zTXt", QByteArray("Comment\0\0", 9) + qCompress(QByteArray(8000000, ' '), 9).mid(4));
    const QByteArray plain = greyPng(QSize(16, 16), 16);
    const int idat = plain.indexOf("IDAT") - 4;
    return plain.left(idat) + text.repeated(count) + plain.mid(idat);
}

inline QByteArray jpeg(const QImage &image, bool progressive) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// A progressive grey JPEG of `size` with `extraScans` more copies of its last scan, each of which
// costs the decoder a pass over the whole picture.
inline QByteArray jpegWithScans(QSize size, int extraScans) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QByteArray bytes = jpeg(image, true);
    const int last = bytes.lastIndexOf("\xff\xda");
    const QByteArray scan = bytes.mid(last, bytes.size() - 2 - last); // up to the end marker
    return bytes.left(bytes.size() - 2) + scan.repeated(extraScans) + bytes.right(2);
}

} // namespace newspictures
