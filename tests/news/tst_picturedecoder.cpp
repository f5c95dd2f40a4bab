#include "news/picturedecoder.h"
#include "tests/news/newspictures.h"
#include "tests/support/residentpeak.h"
#include "tests/support/testmain.h"

#include <QImage>
#include <QtEndian>
#include <QtTest>

namespace {

using testsupport::resetResidentPeak;
using testsupport::residentPeakKib;

// What decoding one picture may add to the process's peak resident memory. The pictures here
// take a few megabytes; a decoder led past the plan took a gigabyte or more.
constexpr qint64 kPeakGrowthCeilingKib = 256 * 1024;

// A picture that changes from pixel to pixel, as a photograph does.
QImage photograph(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgb(x * 255 / size.width(), y * 255 / size.height(), (x ^ y) & 0xff));
    return image;
}

QByteArray segment(quint8 marker, const QByteArray &payload) {
    QByteArray out(4, '\0');
    out[0] = char(0xff);
    out[1] = char(marker);
    qToBigEndian<quint16>(quint16(payload.size() + 2), out.data() + 2);
    return out + payload;
}

// `bytes` with `inserted` in front of the first occurrence of `marker`. The JPEGs written here
// hold neither marker in their tables.
QByteArray withBefore(QByteArray bytes, const char *marker, const QByteArray &inserted) {
    const int at = bytes.indexOf(marker);
    Q_ASSERT(at > 0);
    return bytes.insert(at, inserted);
}

const char *const kFrame = "\xff\xc2"; // progressive
const char *const kScan = "\xff\xda";

const QSize kJpegSize(64, 48);

// A progressive JPEG of kJpegSize with `scans` scans in all.
QByteArray jpegOfScans(int scans) {
    const int written = newspictures::jpegWithScans(kJpegSize, 0).count(kScan);
    return newspictures::jpegWithScans(kJpegSize, scans - written);
}

// A camera's APP1: EXIF's TIFF structure, whose second directory points at a thumbnail.
QByteArray exifSegment(const QByteArray &thumbnail) {
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(quint32(thumbnail.size()), length.data());
    const QByteArray tiff =
        QByteArray::fromHex("4d4d 002a 00000008"               // big-endian, first directory at 8
                            "0001 0112 0003 00000001 00010000" // orientation: normal
                            "0000001a"                         // the second directory, at 26
                            "0002 0201 0004 00000001 00000038" // thumbnail at 56
                            "0202 0004 00000001") +
        length + QByteArray(4, '\0'); // no third directory
    return segment(0xe1, QByteArray("Exif\0\0", 6) + tiff + thumbnail);
}

// FF 00 between segments, which the decoder skips. A walk that takes it for a marker with a
// length lands inside the comment that follows, on a frame header of 16 x 16; the decoder reads
// the frame header after the comment, which declares 16384 x 16384.
QByteArray frameBehindStuffedZero() {
    QByteArray real = newspictures::jpeg(photograph({16, 16}), false);
    const int frame = real.indexOf("\xff\xc0");
    qToBigEndian<quint16>(16384, real.data() + frame + 5);
    qToBigEndian<quint16>(16384, real.data() + frame + 7);
    const QByteArray decoy = segment(0xc0, QByteArray::fromHex("08 0010 0010 01 011100"));
    return real.left(2) + QByteArray("\xff\x00\x00\x06", 4) + segment(0xfe, decoy) + real.mid(2);
}

// A PNG of 16 x 16 whose header is followed by a chunk that claims 0x6B00001E bytes and holds
// `data`.
QByteArray pngWithChunkPastTheEnd(const char *type, const QByteArray &data) {
    const QByteArray picture = newspictures::greyPng({16, 16}, 16);
    const int afterHeader = picture.indexOf("IHDR") + 4 + 13 + 4;
    return picture.left(afterHeader) + QByteArray("\x6b\x00\x00\x1e", 4) + type + data;
}

} // namespace

// decodeNewsPicture: what its plan lets through decodes, and what the decoder would read
// differently from the plan, or allocate beyond the data, never reaches the decoder.
class TestPictureDecoder : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
};

void TestPictureDecoder::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size"); // invalid: refused

    const QSize refused;
    const QByteArray jpeg = newspictures::jpegWithScans(kJpegSize, 0);
    const QByteArray hidingScans = jpegOfScans(160);

    QTest::newRow("progressive JPEG") << jpeg << kJpegSize;
    // libjpeg takes a length below 2 for the length bytes alone and reads on.
    QTest::newRow("comment of length 0 before the frame header")
        << withBefore(jpeg, kFrame, QByteArray("\xff\xfe\x00\x00", 4)) << kJpegSize;
    QTest::newRow("APP0 of length 1 before the frame header")
        << withBefore(jpeg, kFrame, QByteArray("\xff\xe0\x00\x01", 4)) << kJpegSize;
    QTest::newRow("comment of length 0 hiding 160 scans")
        << withBefore(hidingScans, kScan, QByteArray("\xff\xfe\x00\x00", 4)) << refused;
    QTest::newRow("APP1 of length 1 hiding 160 scans")
        << withBefore(hidingScans, kScan, QByteArray("\xff\xe1\x00\x01", 4)) << refused;
    QTest::newRow("FF 00 between segments")
        << withBefore(jpeg, kFrame, QByteArray("\xff\x00", 2)) << kJpegSize;
    QTest::newRow("FF 00 hiding a frame header of 16384 x 16384")
        << frameBehindStuffedZero() << refused;
    QTest::newRow("fill bytes between segments")
        << withBefore(jpeg, kFrame, QByteArray("\xff\xff\xff", 3)) << kJpegSize;
    QTest::newRow("100 scans") << jpegOfScans(100) << kJpegSize;
    QTest::newRow("101 scans") << jpegOfScans(101) << refused;
    // The thumbnail has a frame header and scans of its own, inside the APP1 segment.
    const QByteArray photo = newspictures::jpeg(photograph({640, 480}), true);
    const QByteArray thumbnail = newspictures::jpeg(photograph({160, 120}), true);
    QTest::newRow("photograph with an EXIF thumbnail")
        << photo.left(2) + exifSegment(thumbnail) + photo.mid(2) << QSize(640, 480);

    // libpng allocates what a chunk claims before it reads the chunk.
    for (const char *type : {"tEXt", "zTXt", "iTXt", "sPLT"})
        QTest::newRow(qPrintable(QString("%1 running past the end").arg(type)))
            << pngWithChunkPastTheEnd(type, "Comment") << refused;
    QTest::newRow("zTXt length and type alone at the end")
        << pngWithChunkPastTheEnd("zTXt", QByteArray()) << refused;
    QTest::newRow("PNG with a compressed text") << newspictures::pngWithText(1) << QSize(16, 16);
    // Some writers leave out the end chunk's checksum; Qt's reader supplies it.
    QTest::newRow("PNG without its last checksum")
        << newspictures::greyPng({16, 16}, 16).chopped(4) << QSize(16, 16);
}

void TestPictureDecoder::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);

    QVERIFY2(resetResidentPeak(), "this test reads the peak resident memory that Linux keeps");
    const qint64 before = residentPeakKib();
    QVERIFY(before > 0);
    const QImage picture = decodeNewsPicture(bytes);
    const qint64 growth = residentPeakKib() - before;
    QVERIFY2(growth < kPeakGrowthCeilingKib,
             qPrintable(QString("decoding took %1 MiB more").arg(growth / 1024)));

    QCOMPARE(picture.isNull(), !size.isValid());
    if (!picture.isNull())
        QCOMPARE(picture.size(), size);
}

PEBBLECREST_TEST_MAIN(TestPictureDecoder)
#include "tst_picturedecoder.moc"
