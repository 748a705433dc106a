// The picture decoders on small inputs made here: the signature table, each
// format's main paths, and the damaged files that used to break decoders of
// this kind (sizes, palettes, LZW codes, runs, directories).

#include "FixtureWriters.h"
#include "decode/Framed.h"
#include "decode/Picture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

using namespace tilvane::decode;
using namespace tilvane::fixtures;

namespace {

// Hands the array to the decoders as Bytes made from its data pointer and byte count; every decode
// call below goes through it.
Bytes span(const QByteArray &data)
{
    return {reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(data.size())};
}

// Hand-made fixtures are also written to $TILVANE_SAVE_FIXTURES when it is set,
// to seed the fuzzers with them; the large crafted ones are made again by
// tools/fuzz.sh instead of being kept.
void keep(const QByteArray &bytes, const QString &name)
{
    const QString dir = qEnvironmentVariable("TILVANE_SAVE_FIXTURES");
    // Nothing is saved when the variable is unset or empty, or when the input is over 64 KiB.
    if (dir.isEmpty() || bytes.size() > 64 * 1024)
        return;
    QString file = name;
    // Each run of characters other than letters, digits, underscore, dot and hyphen becomes one
    // underscore, so the tag "8-bit bottom-up" gives "8-bit_bottom-up".
    file.replace(QRegularExpression("[^A-Za-z0-9_.-]+"), "_");
    QFile out(QDir(dir).filePath(file));
    // A file that cannot be opened is skipped without failing the test.
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
}

// The files themselves come from the writers in FixtureWriters.h.

const QList<QRgb> kFour = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(10, 20, 30)};

// The global table of most GIF rows; gifComposition relies on index 2 being blue and index 3
// black.
const QList<QRgb> kGifColours = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)};

// Each index gets its own colour, red equal to the index, so a probe names the index it expects: 7
// gives (7, 248, 3).
QRgb pcxColour(int index)
{
    return qRgb(index, 255 - index, index / 2);
}

// Built once with all 256 entries, so every byte value a PCX row uses maps to a known colour.
const QList<QRgb> kPcxPalette = [] {
    QList<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(pcxColour(i));
    return palette;
}();

// Encodes through Qt's JPEG writer at the given quality, the buffer writing into out.
QByteArray jpegOf(const QImage &image, int quality = 95)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return out;
}

// Qt writes no CMYK JPEG, so libjpeg makes one here.
QByteArray cmykJpeg(int width, int height)
{
    // Four components with every sample 100 make a flat CMYK picture.
    return jpegFile({width, height, 4}, [width](int, std::uint8_t *row) {
        std::fill_n(row, std::size_t(width) * 4, std::uint8_t(100));
    });
}

// Rewrites the size in the first SOF marker.
QByteArray withJpegSize(QByteArray jpeg, int width, int height)
{
    // Scanning starts after the two-byte start marker and stops while bytes i + 5 to i + 8 still
    // exist; a baseline, extended or progressive start-of-frame marker is rewritten.
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = uchar(jpeg[i + 1]);
        if (uchar(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)) {
            // After the marker come two length bytes and one precision byte, then height and
            // width, each two bytes big-endian: 65535 is written FF FF.
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xFF);
            return jpeg;
        }
    }
    // An empty result means no frame header was found; the JPEG tests check their bytes are not
    // empty.
    return {};
}

// Red, green and blue must each lie within the tolerance; alpha is not compared.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// One expected pixel of a decoded picture.
struct Probe {
    // Position in the decoded still.
    QPoint at;
    QRgb colour; // compared with alpha
};

} // namespace

// Registered so the data tables can carry Format and Probe columns.
Q_DECLARE_METATYPE(Format)
Q_DECLARE_METATYPE(Probe)

class TestDecode : public QObject {
    Q_OBJECT

private:
    // Shared check for the still-picture tables: null with the expected
    // status when size is invalid, else that size and the probed pixels.
    static void checkStill(const QByteArray &bytes, const DecodedPicture &picture, QSize size,
                           const QList<Probe> &probes, DecodeStatus status)
    {
        // Saved under the test function and row name when fixtures are being collected.
        keep(bytes, QString::fromLatin1(QTest::currentTestFunction()) + "-" + QTest::currentDataTag());
        const QImage &image = picture.still;
        QCOMPARE(picture.status, status);
        // A refused picture must be null and a decoded one must not be.
        QCOMPARE(image.isNull(), !size.isValid());
        if (!size.isValid())
            return;
        QCOMPARE(image.size(), size);
        // Comparing hex strings makes a failure print both colours readably, alpha included.
        for (const Probe &p : probes)
            QCOMPARE(QString::number(image.pixel(p.at), 16), QString::number(p.colour, 16));
    }

private slots:
    void sniff_data();
    void sniff();
    void bmp_data();
    void bmpIndicesReduceAsTheirColours();
    void bmp();
    void icon_data();
    void icon();
    void pcx_data();
    void pcx();
    void gifFrames_data();
    void gifFrames();
    void gifLimits();
    void gifComposition();
    void gifAsPicture();
    void jpegColourAndGrey();
    void jpegScaling_data();
    void jpegScaling();
    void jpegRejected_data();
    void jpegRejected();
    void jpegBeyondThePixelCap_data();
    void jpegBeyondThePixelCap();
    void jpegCutShort_data();
    void jpegCutShort();
    void fitRule_data();
    void fitRule();
};

void TestDecode::sniff_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Format>("format");
    // Ten zero bytes make "BM" long enough to be taken, unlike the five-byte row below.
    const QByteArray pad(10, '\0');
    QTest::newRow("bmp") << QByteArray("BM") + pad << Format::Bmp;
    QTest::newRow("jpeg") << QByteArray::fromHex("FFD8FFE00010") << Format::Jpeg;
    // The icon rows vary the resource type and the image count: type 1 with one image is an icon,
    // type 2 a cursor, while a count of 0 or type 3 is refused.
    QTest::newRow("icon") << QByteArray::fromHex("000001000100") << Format::Icon;
    QTest::newRow("icon without images") << QByteArray::fromHex("000001000000") << Format::None;
    QTest::newRow("cursor") << QByteArray::fromHex("000002000300") << Format::Cursor;
    QTest::newRow("type 3 directory") << QByteArray::fromHex("000003000100") << Format::None;
    // Only the 87a and 89a signatures count as GIF.
    QTest::newRow("gif87a") << QByteArray("GIF87a") << Format::Gif;
    QTest::newRow("gif89a") << QByteArray("GIF89a") << Format::Gif;
    QTest::newRow("gif88a") << QByteArray("GIF88a") << Format::None;
    QTest::newRow("gif89b") << QByteArray("GIF89b") << Format::None;
    // The second byte is the PCX version, the third the encoding and the fourth the bits per
    // pixel: 8-bit is taken at versions 0 and 5, 1-bit only at version 3, and encoding 0 is
    // refused.
    QTest::newRow("pcx 8-bit v5") << QByteArray::fromHex("0A0501080000") << Format::Pcx8;
    QTest::newRow("pcx 8-bit v0") << QByteArray::fromHex("0A0001080000") << Format::Pcx8;
    QTest::newRow("pcx 8-bit v6") << QByteArray::fromHex("0A0601080000") << Format::None;
    QTest::newRow("pcx 1-bit v3") << QByteArray::fromHex("0A0301010000") << Format::Pcx1;
    QTest::newRow("pcx 1-bit v5") << QByteArray::fromHex("0A0501010000") << Format::None;
    QTest::newRow("pcx unencoded") << QByteArray::fromHex("0A0500080000") << Format::None;
    // PNG is recognised by its signature; TIFF in either byte order is not.
    QTest::newRow("png") << QByteArray::fromHex("89504E470D0A1A0A") << Format::Png;
    QTest::newRow("tiff le") << QByteArray::fromHex("49492A0008000000") << Format::None;
    QTest::newRow("tiff be") << QByteArray::fromHex("4D4D002A00000008") << Format::None;
    QTest::newRow("5-byte bmp") << QByteArray("BM\0\0\0", 5) << Format::None;
    QTest::newRow("5-byte gif") << QByteArray("GIF89") << Format::None;
    // Inputs too short to hold a whole signature are refused even when their first bytes match,
    // down to an empty one.
    QTest::newRow("empty") << QByteArray() << Format::None;
}

void TestDecode::sniff()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Format, format);
    QCOMPARE(sniffFormat(span(bytes)), format);
    // For refused inputs the full decoder must also give a null picture with NotThisFormat, not a
    // damage status.
    if (format == Format::None) {
        const DecodedPicture picture = decodePicture(span(bytes));
        QVERIFY(picture.isNull());
        QCOMPARE(picture.status, DecodeStatus::NotThisFormat);
    }
}

void TestDecode::bmp_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<Probe>>("probes");
    QTest::addColumn<DecodeStatus>("status");
    // kFour gives indices 0 to 2 red, green and blue, and index 3 the colour (10, 20, 30).
    const QRgb red = kFour[0], green = kFour[1], blue = kFour[2], other = kFour[3], black = qRgb(0, 0, 0);

    // Rows top first: "\x00\x01\x02" is red, green, blue.
    const QList<QByteArray> rows8 = {QByteArray("\x00\x01\x02", 3), QByteArray("\x03\x03\x00", 3)};
    // The second row holds 3, 3, 0, so (0, 1) is the fourth colour and (2, 1) red.
    const QList<Probe> probes8 = {{{0, 0}, red}, {{1, 0}, green}, {{2, 0}, blue}, {{0, 1}, other}, {{2, 1}, red}};
    // Bottom-up and top-down files hold the same rows and must decode to the same probes.
    QTest::newRow("8-bit bottom-up") << bmpFile(40, 3, 2, 8, kFour, rows8) << QSize(3, 2) << probes8 << DecodeStatus::Ok;
    QTest::newRow("8-bit top-down") << bmpFile(40, 3, 2, 8, kFour, rows8, true) << QSize(3, 2) << probes8 << DecodeStatus::Ok;
    // The 12-byte core header has no colour count, so the table is given all 256 entries, the four
    // colours then 252 zeros.
    QTest::newRow("8-bit core header") << bmpFile(12, 3, 2, 8, kFour + QList<QRgb>(252, 0), rows8) << QSize(3, 2)
                                       << probes8 << DecodeStatus::Ok;
    // The 124-byte header decodes like the 40-byte one with the same rows.
    QTest::newRow("8-bit v5 header") << bmpFile(124, 3, 2, 8, kFour, rows8) << QSize(3, 2) << probes8 << DecodeStatus::Ok;
    // 0x12 0x30 holds the nibbles 1, 2, 3 and 0: green, blue, the fourth colour, then padding.
    QTest::newRow("4-bit") << bmpFile(40, 3, 1, 4, kFour, {QByteArray("\x12\x30", 2)}) << QSize(3, 1)
                           << QList<Probe>{{{0, 0}, green}, {{1, 0}, blue}, {{2, 0}, other}} << DecodeStatus::Ok;
    // The high bit comes first: 0x80 0x40 sets pixels 0 and 9, which take entry 1, green, and the
    // rest entry 0, red.
    QTest::newRow("1-bit") << bmpFile(40, 10, 1, 1, kFour.mid(0, 2), {QByteArray("\x80\x40", 2)}) << QSize(10, 1)
                           << QList<Probe>{{{0, 0}, green}, {{1, 0}, red}, {{9, 0}, green}} << DecodeStatus::Ok;
    // Stored bytes run blue, green, red, so 01 02 03 decodes as qRgb(3, 2, 1).
    QTest::newRow("24-bit") << bmpFile(40, 2, 1, 24, {}, {QByteArray("\x01\x02\x03\x04\x05\x06", 6)}) << QSize(2, 1)
                            << QList<Probe>{{{0, 0}, qRgb(3, 2, 1)}, {{1, 0}, qRgb(6, 5, 4)}} << DecodeStatus::Ok;
    // The fourth byte is not used: a zero there still gives an opaque pixel.
    QTest::newRow("32-bit alpha byte ignored") << bmpFile(40, 1, 1, 32, {}, {QByteArray("\x01\x02\x03\x00", 4)})
                                               << QSize(1, 1) << QList<Probe>{{{0, 0}, qRgb(3, 2, 1)}} << DecodeStatus::Ok;

    // An index past a two-entry palette reads no memory after it: black.
    QTest::newRow("index beyond palette") << bmpFile(40, 3, 1, 8, kFour.mid(0, 2), {QByteArray("\x01\x02\xFF", 3)})
                                          << QSize(3, 1)
                                          << QList<Probe>{{{0, 0}, green}, {{1, 0}, black}, {{2, 0}, black}} << DecodeStatus::Ok;
    // The last row may lack its padding; any less is a cut-off file.
    QByteArray unpadded = bmpFile(40, 1, 2, 24, {}, {QByteArray("\x01\x02\x03"), QByteArray("\x04\x05\x06")});
    // One 24-bit pixel a row is 3 bytes padded to 4; chop(1) drops only the last row's padding
    // byte.
    unpadded.chop(1);
    QTest::newRow("last row unpadded") << unpadded << QSize(1, 2)
                                       << QList<Probe>{{{0, 0}, qRgb(3, 2, 1)}, {{0, 1}, qRgb(6, 5, 4)}} << DecodeStatus::Ok;
    QByteArray cut = unpadded;
    // One byte more cuts into the last row's pixels, which is Damaged.
    cut.chop(1);
    QTest::newRow("pixels cut short") << cut << QSize() << QList<Probe>{} << DecodeStatus::Damaged;

    // A 65535 by 65535 size is TooLarge even though the data holds only six bytes.
    QTest::newRow("huge declared size") << bmpFile(40, 65535, 65535, 24, {}, {QByteArray(6, 'x')}) << QSize()
                                        << QList<Probe>{} << DecodeStatus::TooLarge;
    // 32767 on each side is allowed, but 32767 squared pixels are over the cap.
    QTest::newRow("within dimension, over pixels") << bmpFile(40, 32767, 32767, 8, kFour, {QByteArray(4, '\0')})
                                                   << QSize() << QList<Probe>{} << DecodeStatus::TooLarge;
    // A negative width is Damaged, unlike a negative height, which marks a top-down file.
    QTest::newRow("negative width") << bmpFile(40, -3, 2, 8, kFour, rows8) << QSize() << QList<Probe>{} << DecodeStatus::Damaged;
    // Offset 22 is the height field, after the 14-byte file header, the 4-byte header size and the
    // 4-byte width; 00 00 00 80 read little-endian is INT_MIN, whose negation does not fit an int,
    // and it is reported TooLarge.
    QTest::newRow("height of int min") << bmpFile(40, 3, 0, 8, kFour, rows8).replace(22, 4, "\0\0\0\x80", 4)
                                       << QSize() << QList<Probe>{} << DecodeStatus::TooLarge;
    // Height 0 with no rows is Damaged.
    QTest::newRow("zero height") << bmpFile(40, 3, 0, 8, kFour, {}) << QSize() << QList<Probe>{} << DecodeStatus::Damaged;
    // The eighth argument is the compression: 1, run-length, and 3, bit fields, are Unsupported,
    // as are 16-bit pixels and a 64-byte header.
    QTest::newRow("run-length") << bmpFile(40, 3, 2, 8, kFour, rows8, false, 1) << QSize() << QList<Probe>{} << DecodeStatus::Unsupported;
    QTest::newRow("bit fields") << bmpFile(40, 1, 1, 32, {}, {QByteArray(16, '\xFF')}, false, 3) << QSize()
                                << QList<Probe>{} << DecodeStatus::Unsupported;
    QTest::newRow("16-bit") << bmpFile(40, 2, 1, 16, {}, {QByteArray(4, '\x1F')}) << QSize() << QList<Probe>{} << DecodeStatus::Unsupported;
    QTest::newRow("unknown header size") << bmpFile(64, 3, 2, 8, kFour, rows8) << QSize() << QList<Probe>{} << DecodeStatus::Unsupported;
    // The 14 + 40 header bytes and 6 bytes of the 16-byte four-entry table, so the table ends
    // mid-entry.
    QByteArray cutTable = bmpFile(40, 3, 2, 8, kFour, rows8).left(14 + 40 + 6);
    QTest::newRow("palette cut short") << cutTable << QSize() << QList<Probe>{} << DecodeStatus::Damaged;
    // A colour count of 0x7FFFFFFF in the header still decodes, with the four-entry table, to the
    // same probes as the first row.
    QTest::newRow("colour count far too large") << bmpFile(40, 3, 2, 8, kFour, rows8, false, 0, 0x7FFFFFFF)
                                                << QSize(3, 2) << probes8 << DecodeStatus::Ok;
}

void TestDecode::bmp()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(QList<Probe>, probes);
    QFETCH(DecodeStatus, status);
    const DecodedPicture picture = decodePicture(span(bytes));
    checkStill(bytes, picture, size, probes, status);
    DecodeStatus direct = DecodeStatus::Ok;
    // decodeBmp, called directly, must be null exactly when the row expects no size and report the
    // same status through its pointer.
    QCOMPARE(decodeBmp(span(bytes), &direct).isNull(), !size.isValid());
    QCOMPARE(direct, status);
    // Decoded BMPs are RGB32 whatever their bit depth.
    if (size.isValid())
        QCOMPARE(picture.still.format(), QImage::Format_RGB32);
}

// An 8-bit picture reduced while read (its indices summed into the cells)
// gives the very cells its colours do as a 24-bit picture: shown whole, and
// framed on a part, where only some columns are kept.
void TestDecode::bmpIndicesReduceAsTheirColours()
{
    const int width = 701, height = 433;
    QList<QRgb> palette;
    std::uint32_t seed = 12345;
    // A linear congruential step from a fixed seed, so every run builds the same pictures; >> 24
    // keeps the top byte for a channel.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 200; ++i) // indices 200 and up are past the table: black
        palette.append(qRgb(int(next() >> 24), int(next() >> 24), int(next() >> 24)));
    QList<QByteArray> indexRows, colourRows;
    for (int y = 0; y < height; ++y) {
        QByteArray indices(width, '\0'), colours(width * 3, '\0');
        // Each index is a band, changing every 37 columns and 23 rows in steps of 17, plus 0 to 7
        // of noise from the top three bits, wrapped to 0..255: at (74, 46) the band gives (2 + 2)
        // * 17 = 68 before noise.
        for (int x = 0; x < width; ++x) {
            // Smooth bands with noise, so the cells differ from one another.
            const int index = ((x / 37 + y / 23) * 17 + int(next() >> 29)) % 256;
            indices[x] = char(index);
            // The 24-bit twin stores each pixel's palette colour, black for indices 200 and up, in
            // blue, green, red byte order.
            const QRgb c = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
            colours[3 * x] = char(qBlue(c));
            colours[3 * x + 1] = char(qGreen(c));
            colours[3 * x + 2] = char(qRed(c));
        }
        indexRows.append(indices);
        colourRows.append(colours);
    }
    const QByteArray eight = bmpFile(40, width, height, 8, palette, indexRows);
    const QByteArray twentyFour = bmpFile(40, width, height, 24, {}, colourRows);

    // Both are decoded for the same 102 by 102 box.
    const DecodedPicture a = decodePicture(span(eight), QSize(102, 102));
    const DecodedPicture b = decodePicture(span(twentyFour), QSize(102, 102));
    QCOMPARE(a.status, DecodeStatus::Ok);
    QVERIFY(a.still.width() < width); // reduced while read
    QCOMPARE(a.still.size(), b.still.size());
    // Exact equality, not nearness: the cells built from indices must hold the very values the
    // 24-bit colours give.
    QVERIFY(a.still == b.still);

    Framing zoomed;
    zoomed.start = FramingStart::Fill;
    zoomed.zoom = 1.2;
    zoomed.centreX = 0.7;
    zoomed.centreY = 0.3;
    // Fill start, zoom 1.2 and an off-centre point frame only part of each picture; both framings
    // must give identical images.
    const FramedPicture c = framedPicture(span(eight), zoomed, 102);
    const FramedPicture d = framedPicture(span(twentyFour), zoomed, 102);
    QCOMPARE(c.status, DecodeStatus::Ok);
    QVERIFY(!c.image.isNull());
    QVERIFY(c.image == d.image);
}

void TestDecode::icon_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<Probe>>("probes");
    QTest::addColumn<DecodeStatus>("status");
    // Each solid entry's colour tells which directory entry was chosen.
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), grey = qRgb(9, 9, 9);
    const QByteArray r16 = solidIcon(16, red), g32 = solidIcon(32, green), b32 = solidIcon(32, blue),
                     y48 = solidIcon(48, grey);

    // Directory entries give width, height, colour count and data; the first 32-wide entry with 16
    // or more colours wins, so green with 0 colours is passed over for blue.
    QTest::newRow("first 32-wide with 16 colours")
        << iconFile(1, {{16, 16, 16, r16}, {32, 32, 0, g32}, {32, 32, 16, b32}, {48, 48, 16, y48}}) << QSize(32, 32)
        << QList<Probe>{{{0, 0}, qRgba(0, 0, 255, 255)}} << DecodeStatus::Ok;
    // Fewer than 16 colours does not qualify, more than 16 does.
    QTest::newRow("32-wide with 15 colours passed over")
        << iconFile(1, {{32, 32, 15, g32}, {32, 32, 16, b32}, {48, 48, 16, y48}}) << QSize(32, 32)
        << QList<Probe>{{{0, 0}, qRgba(0, 0, 255, 255)}} << DecodeStatus::Ok;
    // Seventeen colours qualify, so green, the first 32-wide entry, wins over blue after it.
    QTest::newRow("32-wide with 17 colours taken")
        << iconFile(1, {{16, 16, 16, r16}, {32, 32, 17, g32}, {32, 32, 16, b32}}) << QSize(32, 32)
        << QList<Probe>{{{0, 0}, qRgba(0, 255, 0, 255)}} << DecodeStatus::Ok;
    // With no 32-wide entry of 16 or more colours, the last entry, 48 by 48 grey, is taken.
    QTest::newRow("no match takes the last")
        << iconFile(1, {{32, 32, 0, g32}, {16, 16, 16, r16}, {48, 48, 255, y48}}) << QSize(48, 48)
        << QList<Probe>{{{47, 47}, qRgba(9, 9, 9, 255)}} << DecodeStatus::Ok;
    // Cursors follow the same choice: the 2-colour 16 by 16 entry is passed over.
    QTest::newRow("cursor") << iconFile(2, {{16, 16, 2, r16}, {32, 32, 16, b32}}) << QSize(32, 32)
                            << QList<Probe>{{{5, 5}, qRgba(0, 0, 255, 255)}} << DecodeStatus::Ok;

    // 4-bit entry, 4×2: mask bit set on the top-left pixel only.
    const QByteArray masked = iconBitmap(4, 2, 4, {red, green}, [](int row) {
        // With palette red and green, row 0 is all index 0 and row 1 all index 1.
        return row == 0 ? QByteArray("\x00\x00", 2) : QByteArray("\x11\x11", 2);
    }, [](int row) { return row == 0 ? QByteArray("\x80", 1) : QByteArray("\x00", 1); });
    // The mask's high bit on row 0 hides pixel (0, 0), which keeps red but with alpha 0; the other
    // pixels are opaque.
    QTest::newRow("and mask") << iconFile(1, {{4, 2, 2, masked}}) << QSize(4, 2)
                              << QList<Probe>{{{0, 0}, qRgba(255, 0, 0, 0)}, {{1, 0}, qRgba(255, 0, 0, 255)},
                                              {{0, 1}, qRgba(0, 255, 0, 255)}} << DecodeStatus::Ok;

    // 32-bit entries: their alpha when any is set, else the mask.
    const auto rgba = [](int alpha) {
        // Two pixels stored blue, green, red, alpha: (1, 2, 3) with the given alpha, then (4, 5,
        // 6) with alpha 0.
        return [alpha](int) { return QByteArray("\x03\x02\x01", 3) + char(alpha) + QByteArray("\x06\x05\x04\x00", 4); };
    };
    // The mask's high bit marks only the first pixel.
    const auto maskFirst = [](int) { return QByteArray("\x80", 1); };
    // With alpha 0x80 present, the alpha bytes are used and the mask ignored, so pixel 1 keeps
    // alpha 0.
    QTest::newRow("32-bit alpha") << iconFile(1, {{2, 1, 0, iconBitmap(2, 1, 32, {}, rgba(0x80), maskFirst)}})
                                  << QSize(2, 1)
                                  << QList<Probe>{{{0, 0}, qRgba(1, 2, 3, 0x80)}, {{1, 0}, qRgba(4, 5, 6, 0)}} << DecodeStatus::Ok;
    // All alpha bytes zero: the mask decides instead, hiding pixel 0 and leaving pixel 1 opaque.
    QTest::newRow("32-bit zero alpha uses mask")
        << iconFile(1, {{2, 1, 0, iconBitmap(2, 1, 32, {}, rgba(0), maskFirst)}}) << QSize(2, 1)
        << QList<Probe>{{{0, 0}, qRgba(1, 2, 3, 0)}, {{1, 0}, qRgba(4, 5, 6, 255)}} << DecodeStatus::Ok;

    QByteArray png;
    {
        // A PNG stored as the icon's entry, its alpha of 40 kept per pixel.
        QImage source(3, 2, QImage::Format_ARGB32);
        source.fill(qRgba(10, 20, 30, 40));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        source.save(&buffer, "PNG");
    }
    QTest::newRow("png entry") << iconFile(1, {{3, 2, 0, png}}) << QSize(3, 2)
                               << QList<Probe>{{{2, 1}, qRgba(10, 20, 30, 40)}} << DecodeStatus::Ok;
    QByteArray hugePng = png;
    // Bytes 16 to 23 of a PNG are the IHDR width and height, here both set to 65535.
    hugePng.replace(16, 8, QByteArray::fromHex("0000FFFF0000FFFF"));
    // The directory's sizes are 0, so only the PNG's own header gives the size.
    QTest::newRow("png entry claiming 65535 square") << iconFile(1, {{0, 0, 0, hugePng}}) << QSize()
                                                     << QList<Probe>{} << DecodeStatus::TooLarge;

    // The directory says 16×16 in 10 bytes; the header's 32×32 wins and the
    // data is read up to the file's end.
    QTest::newRow("directory disagrees with header") << iconFile(1, {{16, 16, 16, b32, -1, 10}}) << QSize(32, 32)
                                                     << QList<Probe>{{{31, 31}, qRgba(0, 0, 255, 255)}} << DecodeStatus::Ok;
    // A declared byte size far past the file's end is read only up to the end.
    QTest::newRow("size past the end") << iconFile(1, {{32, 32, 16, b32, -1, 0x7FFFFFFF}}) << QSize(32, 32)
                                       << QList<Probe>{{{0, 0}, qRgba(0, 0, 255, 255)}} << DecodeStatus::Ok;
    // An offset beyond the file leaves nothing to read: Damaged.
    QTest::newRow("offset past the end") << iconFile(1, {{32, 32, 16, b32, 0x7FFFFFF0, -1}}) << QSize()
                                         << QList<Probe>{} << DecodeStatus::Damaged;
    QByteArray cutMask = iconFile(1, {{32, 32, 16, b32}});
    // Dropping the final byte leaves the AND mask one byte short.
    cutMask.chop(1);
    QTest::newRow("mask cut short") << cutMask << QSize() << QList<Probe>{} << DecodeStatus::Damaged;
    // An entry whose bitmap has no rows and a height of 0 is Damaged.
    QTest::newRow("height 0") << iconFile(1, {{32, 32, 16, iconBitmap(32, 32, 24, {}, [](int) { return QByteArray(); },
                                                                      [](int) { return QByteArray(); }, 0)}})
                              << QSize() << QList<Probe>{} << DecodeStatus::Damaged;
    // Offsets 4 and 8 of the bitmap header hold width and height: 0x7530 is 30000 and 0xEAE0 is
    // 60000, twice the side, as an icon's height counts the mask's rows too.
    QTest::newRow("header claims 30000 square")
        << iconFile(1, {{32, 32, 16, QByteArray(b32).replace(4, 8, QByteArray::fromHex("30750000E0EA0000"))}})
        << QSize() << QList<Probe>{} << DecodeStatus::TooLarge;
    // Twelve bytes hold the 6-byte header but only part of the 16-byte directory entry.
    QTest::newRow("directory cut short") << iconFile(1, {{32, 32, 16, b32}}).left(12) << QSize() << QList<Probe>{} << DecodeStatus::Damaged;
    QByteArray compressed = iconFile(1, {{32, 32, 16, b32}});
    // The bitmap header starts right after the 6-byte header and 16-byte entry, and its
    // compression field lies 16 bytes in; setting it to 1 makes the entry compressed.
    compressed[6 + 16 + 16] = 1;
    QTest::newRow("compressed entry") << compressed << QSize() << QList<Probe>{} << DecodeStatus::Unsupported;
}

void TestDecode::icon()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(QList<Probe>, probes);
    QFETCH(DecodeStatus, status);
    const DecodedPicture picture = decodePicture(span(bytes));
    checkStill(bytes, picture, size, probes, status);
    // Icons decode to ARGB32, keeping the alpha the probes check.
    if (size.isValid())
        QCOMPARE(picture.still.format(), QImage::Format_ARGB32);
}

void TestDecode::pcx_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<Probe>>("probes");
    QTest::addColumn<DecodeStatus>("status");
    // In the 1-bit rows below, set bits are white and clear bits black.
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);

    // 3×2 at window (10,20): literal bytes and one run of 2 (0xC2 0x07).
    const QByteArray simple("\x01\x02\x03\x04\xC2\x07", 6);
    // A byte with both top bits set starts a run, its low six bits counting copies of the next
    // byte, so C2 07 gives 7, 7 and the lines read 1 2 3 and 4 7 7; the window's origin (10, 20)
    // does not move the pixels.
    QTest::newRow("8-bit") << pcxFile(5, 8, 1, QRect(10, 20, 3, 2), 3, simple, kPcxPalette) << QSize(3, 2)
                           << QList<Probe>{{{0, 0}, pcxColour(1)}, {{2, 0}, pcxColour(3)},
                                           {{0, 1}, pcxColour(4)}, {{2, 1}, pcxColour(7)}} << DecodeStatus::Ok;
    // Literal values of 0xC0 and above go through a run of one.
    QTest::newRow("high value as run of one") << pcxFile(5, 8, 1, QRect(0, 0, 2, 1), 2, "\xC1\xC8\xC1\xFF", kPcxPalette)
                                              << QSize(2, 1)
                                              << QList<Probe>{{{0, 0}, pcxColour(0xC8)}, {{1, 0}, pcxColour(0xFF)}} << DecodeStatus::Ok;
    // Five bytes a line for a width of 3: the padding is skipped.
    QTest::newRow("odd bytes per line") << pcxFile(5, 8, 1, QRect(0, 0, 3, 2), 5, "\x01\x02\x03\x09\x09\x04\x05\x06\x09\x09", kPcxPalette)
                                        << QSize(3, 2) << QList<Probe>{{{2, 0}, pcxColour(3)}, {{0, 1}, pcxColour(4)}} << DecodeStatus::Ok;
    // One run of 4 covers both 2-byte lines.
    QTest::newRow("run crossing a row") << pcxFile(5, 8, 1, QRect(0, 0, 2, 2), 2, "\xC4\x05", kPcxPalette) << QSize(2, 2)
                                        << QList<Probe>{{{0, 0}, pcxColour(5)}, {{1, 1}, pcxColour(5)}} << DecodeStatus::Ok;
    // A run longer than what is left stops at the end of the picture.
    QTest::newRow("run past the end") << pcxFile(5, 8, 1, QRect(0, 0, 2, 1), 2, "\xFF\x06", kPcxPalette) << QSize(2, 1)
                                      << QList<Probe>{{{1, 0}, pcxColour(6)}} << DecodeStatus::Ok;
    // Lines of 300 bytes for a picture 2 wide: only the first two of each
    // are shown, and the run of 0x0B crosses from line 1 into line 2.
    const auto zeros = [](int n) {
        // Emits runs of at most 63 zeros, each a count byte 0xC0 | n and the value 0: zeros(298)
        // is four runs of 63 and one of 46.
        QByteArray out;
        for (; n > 0; n -= 63)
            out.append(char(0xC0 | std::min(n, 63))).append('\0');
        return out;
    };
    const QByteArray longLines = QByteArray("\x05\x06", 2) + zeros(298) + QByteArray("\x07\x08", 2) + zeros(248)
        + QByteArray("\xFF\x0B", 2) + zeros(287);
    // Only the first two bytes of each 300-byte line land in the 2-wide picture.
    QTest::newRow("lines far longer than the picture")
        << pcxFile(5, 8, 1, QRect(0, 0, 2, 3), 300, longLines, kPcxPalette) << QSize(2, 3)
        << QList<Probe>{{{0, 0}, pcxColour(5)}, {{1, 0}, pcxColour(6)}, {{0, 1}, pcxColour(7)},
                        {{1, 1}, pcxColour(8)}, {{0, 2}, pcxColour(0x0B)}, {{1, 2}, pcxColour(0x0B)}}
        << DecodeStatus::Ok;
    // 1 x 32767 with lines of 65535 bytes: 2 GB of scanlines for 32767
    // pixels, in 68 MB of runs. Shown, and only what it shows is stored.
    const std::int64_t fill = pcxRunsToFill(32767, 65535);
    // pcxRunsToFill gives the runs covering every 65535-byte line; decoded, they give a 1 by 32767
    // picture whose last pixel is black.
    QTest::newRow("1 x 32767 with 65535-byte lines") << pcxZeroRuns(1, 32767, 65535, fill) << QSize(1, 32767)
                                                       << QList<Probe>{{{0, 32766}, qRgb(0, 0, 0)}} << DecodeStatus::Ok;
    // Just enough data to pass the check on run lengths, but half of it.
    QTest::newRow("same, cut after half its lines") << pcxZeroRuns(1, 32767, 65535, (fill + 1) / 2) << QSize()
                                                     << QList<Probe>{} << DecodeStatus::Damaged;
    // 0xA0 0x40 set pixels 0, 2 and 9: white where a bit is set, black elsewhere.
    QTest::newRow("1-bit") << pcxFile(3, 1, 1, QRect(0, 0, 10, 1), 2, "\xA0\x40", {}) << QSize(10, 1)
                           << QList<Probe>{{{0, 0}, white}, {{1, 0}, black}, {{2, 0}, white}, {{9, 0}, white}} << DecodeStatus::Ok;

    // Only single-plane files are taken: 255 planes and 3 planes are both Unsupported.
    QTest::newRow("255 planes") << pcxFile(5, 8, 255, QRect(0, 0, 2, 1), 2, "\x01\x02", kPcxPalette) << QSize()
                                << QList<Probe>{} << DecodeStatus::Unsupported;
    QTest::newRow("3 planes") << pcxFile(5, 8, 3, QRect(0, 0, 2, 1), 2, "\x01\x02\x01\x02\x01\x02", kPcxPalette)
                              << QSize() << QList<Probe>{} << DecodeStatus::Unsupported;
    // 800 bytes of 1 with no palette after them, for an 8-bit picture, is Damaged.
    QTest::newRow("no palette") << pcxFile(5, 8, 1, QRect(0, 0, 2, 1), 2, QByteArray(800, '\x01'), {})
                                << QSize() << QList<Probe>{} << DecodeStatus::Damaged;
    // A 4 by 4 picture needs 16 bytes but the one run gives 4.
    QTest::newRow("data cut short") << pcxFile(5, 8, 1, QRect(0, 0, 4, 4), 4, "\xC4\x01", kPcxPalette) << QSize()
                                    << QList<Probe>{} << DecodeStatus::Damaged;
    // The run byte 0xC1 has no value byte after it.
    QTest::newRow("run value missing") << pcxFile(3, 1, 1, QRect(0, 0, 8, 1), 1, "\xC1", {}) << QSize()
                                       << QList<Probe>{} << DecodeStatus::Damaged;
    // Lines of 2 bytes cannot hold a width of 3.
    QTest::newRow("line shorter than width") << pcxFile(5, 8, 1, QRect(0, 0, 3, 1), 2, "\x01\x02\x03", kPcxPalette)
                                             << QSize() << QList<Probe>{} << DecodeStatus::Damaged;
    // The window's right edge, 2, lies left of its left edge, 5.
    QTest::newRow("max below min") << pcxFile(5, 8, 1, QRect(QPoint(5, 0), QPoint(2, 0)), 2, "\x01\x02", kPcxPalette)
                                   << QSize() << QList<Probe>{} << DecodeStatus::Damaged;
    // A 65535-square window is TooLarge on its size alone.
    QTest::newRow("65535 square window") << pcxFile(5, 8, 1, QRect(0, 0, 65535, 65535), 65535, "\xFF\x01", kPcxPalette)
                                         << QSize() << QList<Probe>{} << DecodeStatus::TooLarge;
    // 8000 square is within the caps but two data bytes cannot fill it, so it is Damaged instead.
    QTest::newRow("large window, tiny data") << pcxFile(5, 8, 1, QRect(0, 0, 8000, 8000), 8000, "\xFF\x01", kPcxPalette)
                                             << QSize() << QList<Probe>{} << DecodeStatus::Damaged;
}

void TestDecode::pcx()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(QList<Probe>, probes);
    QFETCH(DecodeStatus, status);
    // PCX rows are checked only through the sniffing entry point.
    checkStill(bytes, decodePicture(span(bytes)), size, probes, status);
}

void TestDecode::gifFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // screen is the logical screen size, invalid when the file is refused; rects are the frames
    // kept, after clipping.
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QList<QRect>>("rects");
    QTest::addColumn<std::vector<int>>("firstIndices"); // empty: not checked
    QTest::addColumn<DecodeStatus>("status");

    const auto one = [](QRect rect, const std::vector<int> &indices) {
        // A 4 by 4 screen with kGifColours and one frame, its indices LZW-coded by the builder.
        return GifBuilder(4, 4, kGifColours).image(rect, indices).finish();
    };
    const std::vector<int> row = {1, 2, 3, 0};
    QTest::newRow("one frame") << one(QRect(0, 0, 4, 1), row) << QSize(4, 4) << QList<QRect>{QRect(0, 0, 4, 1)}
                               << row << DecodeStatus::Ok;
    QTest::newRow("gif87a") << GifBuilder(4, 4, kGifColours, "GIF87a").image(QRect(0, 0, 4, 1), row).finish()
                            << QSize(4, 4) << QList<QRect>{QRect(0, 0, 4, 1)} << row << DecodeStatus::Ok;
    // Minimum code size 8 allows indices up to 255; 200 is kept as an index though the table has
    // four colours.
    QTest::newRow("8-bit codes")
        << GifBuilder(2, 1, kGifColours).rawImage(QRect(0, 0, 2, 1), 8, lzw({200, 7}, 8)).finish() << QSize(2, 1)
        << QList<QRect>{QRect(0, 0, 2, 1)} << std::vector<int>{200, 7} << DecodeStatus::Ok;

    // Real LZW: codes 4 (clear), 1, 6 (the entry being made: 1 1), 5 (end).
    QTest::newRow("code naming the next entry")
        << GifBuilder(3, 1, kGifColours).rawImage(QRect(0, 0, 3, 1), 2, packCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}})).finish()
        << QSize(3, 1) << QList<QRect>{QRect(0, 0, 3, 1)} << std::vector<int>{1, 1, 1} << DecodeStatus::Ok;
    // With clear 4 and end 5 the next free code is 6, so code 7 stops decoding after 2, and the
    // frame's other pixels stay index 0.
    QTest::newRow("code above the next free code")
        << GifBuilder(4, 1, kGifColours).rawImage(QRect(0, 0, 4, 1), 2, packCodes({{4, 3}, {2, 3}, {7, 3}, {1, 3}})).finish()
        << QSize(4, 1) << QList<QRect>{QRect(0, 0, 4, 1)} << std::vector<int>{2, 0, 0, 0} << DecodeStatus::Ok;
    // Right after a clear there is no previous string, so code 6 cannot be built; the only frame
    // is lost and the file is Damaged.
    QTest::newRow("non-literal after clear")
        << GifBuilder(4, 1, kGifColours).rawImage(QRect(0, 0, 4, 1), 2, packCodes({{4, 3}, {6, 3}})).finish()
        << QSize() << QList<QRect>{} << std::vector<int>{} << DecodeStatus::Damaged;
    // No end code follows 3 and 1: the remaining pixels are 0 and the status stays Ok.
    QTest::newRow("data ends early")
        << GifBuilder(4, 1, kGifColours).rawImage(QRect(0, 0, 4, 1), 2, packCodes({{4, 3}, {3, 3}, {1, 3}})).finish()
        << QSize(4, 1) << QList<QRect>{QRect(0, 0, 4, 1)} << std::vector<int>{3, 1, 0, 0} << DecodeStatus::Ok;
    QByteArray cutFile = GifBuilder(4, 1, kGifColours).image(QRect(0, 0, 4, 1), row).finish();
    // Without its last four bytes the file still yields its frame at full size.
    cutFile.chop(4);
    QTest::newRow("file ends inside the data") << cutFile << QSize(4, 1) << QList<QRect>{QRect(0, 0, 4, 1)}
                                               << std::vector<int>{} << DecodeStatus::Ok;
    // Minimum code size 13 is refused for its frame; alone that leaves no frame and Damaged.
    QTest::newRow("minimum code size 13")
        << GifBuilder(4, 4, kGifColours).rawImage(QRect(0, 0, 4, 1), 13, packCodes({{8192, 14}, {1, 14}})).finish()
        << QSize() << QList<QRect>{} << std::vector<int>{} << DecodeStatus::Damaged;
    // Followed by a good frame, only that frame is kept and the status is Ok.
    QTest::newRow("minimum code size 13 then a good frame")
        << GifBuilder(4, 4, kGifColours)
               .rawImage(QRect(0, 0, 4, 1), 13, packCodes({{8192, 14}, {1, 14}}))
               .image(QRect(0, 1, 4, 1), row)
               .finish()
        << QSize(4, 4) << QList<QRect>{QRect(0, 1, 4, 1)} << row << DecodeStatus::Ok;
    // Minimum code size 1 is refused as well.
    QTest::newRow("minimum code size 1")
        << GifBuilder(4, 4, kGifColours).rawImage(QRect(0, 0, 2, 1), 1, packCodes({{2, 2}, {1, 2}, {0, 2}})).finish()
        << QSize() << QList<QRect>{} << std::vector<int>{} << DecodeStatus::Damaged;

    // A frame of height 0 is skipped while the frame after it is kept.
    QTest::newRow("frame of height 0")
        << GifBuilder(4, 4, kGifColours).rawImage(QRect(0, 0, 4, 0), 2, lzw({}, 2)).image(QRect(0, 0, 1, 1), {2}).finish()
        << QSize(4, 4) << QList<QRect>{QRect(0, 0, 1, 1)} << std::vector<int>{2} << DecodeStatus::Ok;
    // With nothing after the empty frame the file is Damaged.
    QTest::newRow("only a frame of height 0")
        << GifBuilder(4, 4, kGifColours).rawImage(QRect(0, 0, 4, 0), 2, lzw(row, 2)).finish() << QSize()
        << QList<QRect>{} << std::vector<int>{} << DecodeStatus::Damaged;
    // A frame lying wholly off the screen is dropped, not kept as an empty rectangle.
    QTest::newRow("frame outside the screen")
        << GifBuilder(4, 4, kGifColours).image(QRect(10, 10, 2, 2), filled(4, 1)).image(QRect(0, 0, 1, 1), {3}).finish()
        << QSize(4, 4) << QList<QRect>{QRect(0, 0, 1, 1)} << std::vector<int>{3} << DecodeStatus::Ok;
    // 3×3 at (2,2) on a 4×4 screen keeps its top-left 2×2.
    QTest::newRow("frame partly outside")
        << GifBuilder(4, 4, kGifColours).image(QRect(2, 2, 3, 3), {1, 2, 3, 2, 3, 1, 3, 1, 2}).finish() << QSize(4, 4)
        << QList<QRect>{QRect(2, 2, 2, 2)} << std::vector<int>{1, 2, 2, 3} << DecodeStatus::Ok;
    // A frame starting at 65535 lies off the 4 by 4 screen; being the only frame, the file is
    // Damaged.
    QTest::newRow("frame at 65535")
        << GifBuilder(4, 4, kGifColours).image(QRect(65535, 65535, 1, 1), {1}).finish() << QSize() << QList<QRect>{}
        << std::vector<int>{} << DecodeStatus::Damaged;
    // With no logical screen the first frame's extent serves.
    QTest::newRow("screen 0x0") << GifBuilder(0, 0, kGifColours).image(QRect(1, 1, 2, 1), {2, 3}).finish()
                                << QSize(3, 2) << QList<QRect>{QRect(1, 1, 2, 1)} << std::vector<int>{2, 3} << DecodeStatus::Ok;
    // A 65535-square screen is TooLarge even with a 1 by 1 frame.
    QTest::newRow("screen 65535 square") << GifBuilder(65535, 65535, kGifColours).image(QRect(0, 0, 1, 1), {1}).finish()
                                         << QSize() << QList<QRect>{} << std::vector<int>{} << DecodeStatus::TooLarge;
    // Rows 0, 2 (pass 3 starts at 2), 1, 3 as stored: 4 rows of one pixel.
    QTest::newRow("interlaced")
        << GifBuilder(1, 4, kGifColours).rawImage(QRect(0, 0, 1, 4), 2, lzw({0, 2, 1, 3}, 2), {}, true).finish()
        << QSize(1, 4) << QList<QRect>{QRect(0, 0, 1, 4)} << std::vector<int>{0, 1, 2, 3} << DecodeStatus::Ok;
    // 3 x 5 at (1,1) on a 3 x 4 screen keeps 2 x 3. Stored rows 0, 4, 2, 1,
    // 3: row 4 lies off the screen but sits between rows that do not.
    QTest::newRow("interlaced and clipped")
        << GifBuilder(3, 4, kGifColours)
               .rawImage(QRect(1, 1, 3, 5), 2, lzw({1, 2, 3, 3, 3, 3, 2, 1, 0, 0, 1, 2, 3, 2, 1}, 2), {}, true)
               .finish()
        << QSize(3, 4) << QList<QRect>{QRect(1, 1, 2, 3)} << std::vector<int>{1, 2, 0, 1, 2, 1} << DecodeStatus::Ok;
    // Codes of about 4,000 pixels each fill a 65535-square frame from 1.5 MB;
    // only what lands on the screen is decoded, up to its last row.
    const std::int64_t fillSquare = gifRepeatsToCover(65535ll * 65535);
    // A 1 by 1 screen keeps only the frame's top-left pixel, index 0.
    QTest::newRow("65535-square frame on a 1 x 1 screen")
        << gifLongStringFrame(QSize(1, 1), QSize(65535, 65535), fillSquare) << QSize(1, 1)
        << QList<QRect>{QRect(0, 0, 1, 1)} << std::vector<int>{0} << DecodeStatus::Ok;
    // Interlaced, the three screen rows come from passes 1, 4 and 3 of the stored rows, and all
    // are still index 0.
    QTest::newRow("the same interlaced on a 3 x 3 screen")
        << gifLongStringFrame(QSize(3, 3), QSize(65535, 65535), fillSquare, true) << QSize(3, 3)
        << QList<QRect>{QRect(0, 0, 3, 3)} << filled(9, 0) << DecodeStatus::Ok;
    // A screen one pixel wide down the left of a 65535-wide frame: every row
    // shows one pixel, from codes that mostly lie off the screen.
    QTest::newRow("one column of a 65535-wide frame")
        << gifLongStringFrame(QSize(1, 32767), QSize(65535, 32767), gifRepeatsToCover(65535ll * 32767))
        << QSize(1, 32767) << QList<QRect>{QRect(0, 0, 1, 32767)} << std::vector<int>{} << DecodeStatus::Ok;
    // Without any colour table the indices are still decoded and kept, with status Ok.
    QTest::newRow("no colour table") << GifBuilder(2, 1, {}).image(QRect(0, 0, 2, 1), {1, 0}).finish() << QSize(2, 1)
                                     << QList<QRect>{QRect(0, 0, 2, 1)} << std::vector<int>{1, 0} << DecodeStatus::Ok;
    // "!" begins an extension; its label and stray bytes end the file, and the frame before it is
    // kept.
    QTest::newRow("extension cut short ends the file")
        << GifBuilder(4, 4, kGifColours).image(QRect(0, 0, 1, 1), {1}).bytes + "!\x01junk" << QSize(4, 4)
        << QList<QRect>{QRect(0, 0, 1, 1)} << std::vector<int>{1} << DecodeStatus::Ok;
    // Flags 0x87 call for a 256-entry global table, 768 bytes, but only two bytes follow.
    QTest::newRow("global table cut short") << QByteArray("GIF89a\x04\x00\x04\x00\x87\x00\x00\x01\x02", 15)
                                            << QSize() << QList<QRect>{} << std::vector<int>{} << DecodeStatus::Damaged;
}

void TestDecode::gifFrames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, screen);
    QFETCH(QList<QRect>, rects);
    QFETCH(std::vector<int>, firstIndices);
    QFETCH(DecodeStatus, status);
    keep(bytes, QString("gif-") + QTest::currentDataTag() + ".gif");
    DecodeStatus why = DecodeStatus::Ok;
    const auto animation = decodeGif(span(bytes), &why);
    QCOMPARE(why, status);
    // The sniffing entry point must report the same status as decodeGif.
    QCOMPARE(decodePicture(span(bytes)).status, status);
    if (!screen.isValid()) {
        QVERIFY(!animation);
        QVERIFY(decodePicture(span(bytes)).isNull());
        return;
    }
    QVERIFY(animation);
    QCOMPARE(animation->screen, screen);
    QCOMPARE(int(animation->frames.size()), rects.size());
    for (int i = 0; i < rects.size(); ++i) {
        const GifFrame &frame = animation->frames[std::size_t(i)];
        QCOMPARE(frame.rect, rects[i]);
        // Each frame holds one index per pixel of its clipped rectangle.
        QCOMPARE(frame.indices.size(), std::size_t(rects[i].width() * rects[i].height()));
    }
    if (!firstIndices.empty())
        QCOMPARE(std::vector<int>(animation->frames[0].indices.begin(), animation->frames[0].indices.end()),
                 firstIndices);
}

void TestDecode::gifLimits()
{
    // Reading stops at the frame cap, the frames before it kept.
    GifBuilder many(1, 1, kGifColours);
    // Five frames past the cap, each a single pixel.
    for (std::size_t i = 0; i < kMaxGifFrames + 5; ++i)
        many.image(QRect(0, 0, 1, 1), {int(i % 4)});
    auto animation = decodeGif(span(many.finish()));
    QVERIFY(animation);
    // Exactly kMaxGifFrames frames are kept.
    QCOMPARE(animation->frames.size(), kMaxGifFrames);

    // And at the cap on index bytes: four full 8192-square frames fill it.
    GifBuilder large(8192, 8192, kGifColours);
    // Six full-screen frames, each coding only two indices.
    for (int i = 0; i < 6; ++i)
        large.image(QRect(0, 0, 8192, 8192), {1, 2});
    animation = decodeGif(span(large.finish()));
    QVERIFY(animation);
    // The count kept is the index-byte cap divided by one frame's 8192 * 8192 bytes.
    QCOMPARE(animation->frames.size(), std::size_t(kMaxGifIndexBytes / (8192 * 8192)));
    // Each kept what it decoded and index 0 after it.
    QCOMPARE(int(animation->frames[3].indices[1]), 2);
    // After index 1, the third index of the fourth frame is 0.
    QCOMPARE(int(animation->frames[3].indices[2]), 0);
}

void TestDecode::gifComposition()
{
    const QRgb white = qRgb(255, 255, 255), red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
               black = qRgb(0, 0, 0);
    // Frame 1's table repeats its transparent colour (green) at index 2: both
    // indices are left out. Its disposal 2 puts back what it covered (blue and
    // white), not a background fill; frame 2's disposal 3 does the same.
    const QList<QRgb> local = {red, green, green, blue};
    // control takes the disposal, the delay in hundredths of a second and the transparent index,
    // and applies to the next image only.
    const QByteArray bytes = GifBuilder(3, 1, kGifColours)
                                 .control(1, 10)
                                 .image(QRect(0, 0, 1, 1), {2})
                                 .control(2, 0, 1)
                                 .image(QRect(0, 0, 3, 1), {0, 1, 2}, local)
                                 .control(3, 7)
                                 .image(QRect(2, 0, 1, 1), {0})
                                 .image(QRect(1, 0, 1, 1), {3})
                                 .finish();
    keep(bytes, "gif-composition.gif");
    const auto animation = decodeGif(span(bytes));
    QVERIFY(animation);
    QCOMPARE(animation->frames.size(), std::size_t(4));
    // A delay of 10 hundredths becomes 100 ms.
    QCOMPARE(animation->frames[0].delayMs, 100);
    QCOMPARE(animation->frames[1].delayMs, 0);
    // Frame 1's transparent index is 1 from its control block; frame 2 has none, -1.
    QCOMPARE(animation->frames[1].transparentIndex, 1);
    QCOMPARE(animation->frames[2].transparentIndex, -1);
    // A control block applies to the next frame only.
    QCOMPARE(animation->frames[3].disposal, 0);

    GifComposer composer(animation);
    const auto pixels = [](const QImage &image) {
        QList<QRgb> out;
        for (int x = 0; x < image.width(); ++x)
            out.append(image.pixel(x, 0));
        return out;
    };
    // On the white 3 by 1 screen, frame 0 puts blue (global index 2) at x 0.
    QCOMPARE(pixels(composer.compose(0)), (QList<QRgb>{blue, white, white}));
    // Frame 1 covers all three pixels, but its indices 1 and 2 are both transparent green, so only
    // red at x 0 shows.
    QCOMPARE(pixels(composer.compose(1)), (QList<QRgb>{red, white, white}));
    // Disposal 2 restored blue at x 0 before frame 2 put red at x 2.
    QCOMPARE(pixels(composer.compose(2)), (QList<QRgb>{blue, white, red}));
    // Disposal 3 restored white at x 2 before frame 3 put black at x 1.
    QCOMPARE(pixels(composer.compose(3)), (QList<QRgb>{blue, black, white}));
    // Asking for the same frame again changes nothing; going back restarts
    // from white, and skipping ahead composes the frames in between.
    QCOMPARE(pixels(composer.compose(3)), (QList<QRgb>{blue, black, white}));
    // Going back to frame 0 starts again from the white screen.
    QCOMPARE(pixels(composer.compose(0)), (QList<QRgb>{blue, white, white}));
    // Skipping from 0 to 2 composes frame 1 and its disposal on the way.
    QCOMPARE(pixels(composer.compose(2)), (QList<QRgb>{blue, white, red}));
    // Composed frames are RGB32.
    QCOMPARE(composer.compose(0).format(), QImage::Format_RGB32);

    // Disposal 3 on the first frame restores the white start.
    const QByteArray first = GifBuilder(2, 1, kGifColours)
                                 .control(3, 0)
                                 .image(QRect(0, 0, 1, 1), {2})
                                 .image(QRect(1, 0, 1, 1), {0})
                                 .finish();
    keep(first, "gif-first-frame-restores.gif");
    // Frame 0 puts blue at x 0; disposal 3 restores white before frame 1 puts red at x 1.
    GifComposer restoring(decodeGif(span(first)));
    QCOMPARE(pixels(restoring.compose(0)), (QList<QRgb>{blue, white}));
    QCOMPARE(pixels(restoring.compose(1)), (QList<QRgb>{white, red}));

    // With no animation, compose returns a null image.
    GifComposer none(nullptr);
    QVERIFY(none.compose(0).isNull());
}

void TestDecode::gifAsPicture()
{
    // Index 1 is transparent, so pixel 0 shows the white screen and pixel 1 blue.
    const QByteArray still = GifBuilder(2, 1, kGifColours).control(0, 0, 1).image(QRect(0, 0, 2, 1), {1, 2}).finish();
    DecodedPicture picture = decodePicture(span(still));
    // A single frame gives no animation, only the still.
    QVERIFY(!picture.animation);
    QCOMPARE(picture.still.size(), QSize(2, 1));
    QCOMPARE(picture.still.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(picture.still.pixel(1, 0), qRgb(0, 0, 255));

    // The still of an animation is its first frame on the white screen.
    const QByteArray animated =
        GifBuilder(3, 2, kGifColours).image(QRect(1, 1, 1, 1), {0}).image(QRect(0, 0, 1, 1), {1}).finish();
    // Two frames make an animation, its still being frame 0 alone.
    picture = decodePicture(span(animated));
    QVERIFY(picture.animation);
    QCOMPARE(picture.animation->frames.size(), std::size_t(2));
    QCOMPARE(picture.still.size(), QSize(3, 2));
    QCOMPARE(picture.still.pixel(1, 1), qRgb(255, 0, 0));
    // Frame 1's red at (0, 0) is not drawn into the still.
    QCOMPARE(picture.still.pixel(0, 0), qRgb(255, 255, 255));
}

void TestDecode::jpegColourAndGrey()
{
    QImage colour(64, 48, QImage::Format_RGB32);
    colour.fill(qRgb(200, 30, 40));
    // The lower half is blue; probes at y 5 and 40 stay clear of the border at row 24.
    for (int y = 24; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            colour.setPixel(x, y, qRgb(20, 60, 220));
    const QByteArray colourJpeg = jpegOf(colour);
    keep(colourJpeg, "colour.jpg");
    QImage decoded = decodePicture(span(colourJpeg)).still;
    QCOMPARE(decoded.size(), QSize(64, 48));
    QCOMPARE(decoded.format(), QImage::Format_RGB32);
    // A tolerance of 8 allows for JPEG's loss.
    QVERIFY(near(decoded.pixel(10, 5), qRgb(200, 30, 40), 8));
    QVERIFY(near(decoded.pixel(50, 40), qRgb(20, 60, 220), 8));

    QImage grey(40, 30, QImage::Format_Grayscale8);
    grey.fill(90);
    // The left 20 columns are 230 and the rest 90.
    for (int y = 0; y < 30; ++y)
        std::fill_n(grey.scanLine(y), 20, uchar(230));
    const QByteArray greyJpeg = jpegOf(grey);
    keep(greyJpeg, "grey.jpg");
    // decodeJpeg is called directly; a grey file decodes with all three channels equal.
    decoded = decodeJpeg(span(greyJpeg));
    QCOMPARE(decoded.size(), QSize(40, 30));
    const QRgb left = decoded.pixel(5, 15), right = decoded.pixel(35, 15);
    QVERIFY(qRed(left) == qGreen(left) && qGreen(left) == qBlue(left));
    QVERIFY(near(left, qRgb(230, 230, 230), 6));
    QVERIFY(near(right, qRgb(90, 90, 90), 6));
}

void TestDecode::jpegScaling_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("decoded");
    const QSize square(102, 102);
    // The rows match the smallest n/8 scale still at least the 102-square fit: 6000 by 4000 fits
    // to 102 by 68, which 1/8, 750 by 500, already covers.
    QTest::newRow("6000x4000 to 1/8") << QSize(6000, 4000) << square << QSize(750, 500);
    // 640 by 480 fits to 102 by 76; 1/8 gives 80 by 60, too small, so 2/8 gives 160 by 120.
    QTest::newRow("640x480 to 2/8") << QSize(640, 480) << square << QSize(160, 120);
    // 200 by 99 fits to 102 by 50; 4/8 would be only 100 wide, so 5/8 gives 125 by 61.875, rounded
    // up to 62.
    QTest::newRow("200x99 to 5/8") << QSize(200, 99) << square << QSize(125, 62);
    // 103 by 102 fits to 102 by 101, which 7/8, about 90 wide, misses, so it stays whole.
    QTest::newRow("103x102 stays") << QSize(103, 102) << square << QSize(103, 102);
    // A picture already inside the box, and a call with no target, decode at full size.
    QTest::newRow("smaller than the box") << QSize(50, 40) << square << QSize(50, 40);
    QTest::newRow("no target") << QSize(640, 480) << QSize() << QSize(640, 480);
}

void TestDecode::jpegScaling()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, target);
    QFETCH(QSize, decoded);
    QImage source(stored, QImage::Format_RGB32);
    source.fill(qRgb(40, 140, 90));
    const QByteArray bytes = jpegOf(source, 50);
    const QImage image = decodeJpeg(span(bytes), target);
    QCOMPARE(image.size(), decoded);
    QVERIFY(near(image.pixel(image.width() / 2, image.height() / 2), qRgb(40, 140, 90), 8));
    // Fitting the decoded image must give the same box as fitting the stored size.
    if (target.isValid())
        QCOMPARE(fittedSize(image.size(), target), fittedSize(stored, target));
}

void TestDecode::jpegRejected_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DecodeStatus>("status");
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(qRgb(1, 2, 3));
    const QByteArray good = jpegOf(small);
    QTest::newRow("cmyk") << cmykJpeg(16, 16) << DecodeStatus::Unsupported;
    // The start marker then 200 bytes holding no marker at all.
    QTest::newRow("garbage after the signature") << QByteArray::fromHex("FFD8") + QByteArray(200, '\x5A') << DecodeStatus::Damaged;
    // Twenty bytes end inside the headers.
    QTest::newRow("header only") << good.left(20) << DecodeStatus::Damaged;
    // A width of 0 written into the frame header is Damaged.
    QTest::newRow("zero width") << withJpegSize(good, 0, 16) << DecodeStatus::Damaged;
    // Beyond what the format allows, and a progressive file whose
    // whole-image coefficients (about 12 GB) libjpeg may not hold: both
    // refused before anything that size is allocated.
    QTest::newRow("65535 square") << withJpegSize(good, 65535, 65535) << DecodeStatus::TooLarge;
    // A 16-square progressive file, its frame header then raised to 65500 square.
    const QByteArray progressive = jpegFile({16, 16, 3, 85, true}, [](int, std::uint8_t *row) {
        std::fill_n(row, 16 * 3, std::uint8_t(90));
    });
    QTest::newRow("progressive 65500 square") << withJpegSize(progressive, 65500, 65500) << DecodeStatus::TooLarge;
}

void TestDecode::jpegRejected()
{
    QFETCH(QByteArray, bytes);
    QFETCH(DecodeStatus, status);
    QVERIFY(!bytes.isEmpty());
    keep(bytes, QString("jpeg-") + QTest::currentDataTag() + ".jpg");
    DecodeStatus why = DecodeStatus::Ok;
    // No target, no third argument, and the status through the last pointer.
    QVERIFY(decodeJpeg(span(bytes), QSize(), nullptr, &why).isNull());
    QCOMPARE(why, status);
    const DecodedPicture picture = decodePicture(span(bytes));
    QVERIFY(picture.isNull());
    QCOMPARE(picture.status, status);
}

void TestDecode::jpegBeyondThePixelCap_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("decoded"); // for the canvas's box
    // Small files with the size in their frame header raised: libjpeg reads
    // the little data there is and shows the rest grey, at the scale the
    // size asks for, which is what is checked.
    const auto flat = [](int components, bool progressive) {
        // Builds a flat 16-square file, grey or colour, baseline or progressive.
        return jpegFile({16, 16, components, 85, progressive}, [components](int, std::uint8_t *row) {
            std::fill_n(row, 16 * components, std::uint8_t(90));
        });
    };
    // Photos from current phones and cameras: over the 64-megapixel cap as
    // stored, shrunk to an eighth in the DCT (1500 x 1125 and 2040 x 1530)
    // and then averaged in whole boxes as they are read, like any picture:
    // the still is just above the fitted size.
    QTest::newRow("108 MP, 12000 x 9000") << withJpegSize(flat(3, false), 12000, 9000) << QSize(12000, 9000)
                                          << QSize(108, 81);
    // 16320 by 12240 reaches the same 108 by 81 still as 12000 by 9000.
    QTest::newRow("200 MP, 16320 x 12240") << withJpegSize(flat(3, false), 16320, 12240) << QSize(16320, 12240)
                                           << QSize(108, 81);
    // A very wide picture: the still is 128 by 2.
    QTest::newRow("65500 x 1000") << withJpegSize(flat(3, false), 65500, 1000) << QSize(65500, 1000)
                                  << QSize(128, 2);
    // Progressive: bounded by libjpeg's memory (134 MB of coefficients here),
    // not by the pixel count.
    QTest::newRow("progressive grey 8200 x 8200") << withJpegSize(flat(1, true), 8200, 8200) << QSize(8200, 8200)
                                                  << QSize(103, 103);
}

void TestDecode::jpegBeyondThePixelCap()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, stored);
    QFETCH(QSize, decoded);
    QVERIFY(!bytes.isEmpty());
    // The stored size must itself be over the cap for the row to test anything beyond a normal
    // decode.
    QVERIFY(!withinLimits(stored.width(), stored.height()));
    const DecodedPicture picture = decodePicture(span(bytes), QSize(102, 102));
    QCOMPARE(picture.status, DecodeStatus::Ok);
    QCOMPARE(picture.still.size(), decoded);
    // storedSize reports the file's own size, not the decoded one.
    QCOMPARE(picture.storedSize, stored);
    // At full size the same file is over the cap.
    DecodeStatus why = DecodeStatus::Ok;
    // Decoded at full size the same file is refused as TooLarge.
    QVERIFY(decodeJpeg(span(bytes), QSize(), nullptr, &why).isNull());
    QCOMPARE(why, DecodeStatus::TooLarge);
}

void TestDecode::jpegCutShort_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Once the data ends, the rest of a single-scan file is not decoded but
    // filled with the grey libjpeg would make of it: the same pixels as a
    // reader that decodes every row (Qt's), cut by the end of the file or by
    // a marker, in colour and in grey.
    const auto pattern = [](int width, int height, int components) {
        // Every sample depends on x and y, so wherever the file is cut the lost data varies.
        return jpegFile({width, height, components}, [=](int y, std::uint8_t *row) {
            for (int x = 0; x < width * components; ++x)
                row[x] = std::uint8_t((x * 7 + y * 3 + (x ^ y)) & 255);
        });
    };
    const QByteArray colour = pattern(357, 259, 3), grey = pattern(505, 335, 1);
    // Cut after 40% of its bytes.
    QTest::newRow("colour, file ends") << colour.left(colour.size() * 4 / 10);
    // Cut at 70% and ended by an end-of-image marker, FF D9.
    QTest::newRow("colour, marker ends the scan") << colour.left(colour.size() * 7 / 10) + "\xFF\xD9";
    // The grey file cut in half.
    QTest::newRow("grey, file ends") << grey.left(grey.size() / 2);
}

void TestDecode::jpegCutShort()
{
    QFETCH(QByteArray, bytes);
    // Quiets Qt's JPEG warnings about the cut files.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));
    const QImage ours = decodeJpeg(span(bytes));
    // Qt's reader is the reference, converted to RGB32 so == compares images of one format.
    const QImage theirs = QImage::fromData(bytes, "JPG").convertToFormat(QImage::Format_RGB32);
    QVERIFY(!ours.isNull());
    QCOMPARE(ours.size(), theirs.size());
    // Exact equality, pixel for pixel.
    QVERIFY(ours == theirs);
    // The lower rows really are the grey of empty blocks.
    QCOMPARE(ours.pixel(ours.width() - 1, ours.height() - 1), qRgb(128, 128, 128));
}

void TestDecode::fitRule_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("fitted");
    // A picture inside the box is never enlarged.
    QTest::newRow("fits") << QSize(50, 40) << QSize(50, 40);
    QTest::newRow("exact") << QSize(102, 102) << QSize(102, 102);
    // Fitting keeps the aspect and rounds down: 200 by 99 gives 102 by 50.49, so 50.
    QTest::newRow("200x100") << QSize(200, 100) << QSize(102, 51);
    QTest::newRow("200x99") << QSize(200, 99) << QSize(102, 50);
    // 100 by 300 gives 34 by 102 exactly.
    QTest::newRow("100x300") << QSize(100, 300) << QSize(34, 102);
    // 640 by 480 gives 102 by 76.5, kept as 76.
    QTest::newRow("640x480") << QSize(640, 480) << QSize(102, 76);
    // 103 by 102 gives 102 by 101.01, so 101.
    QTest::newRow("103x102") << QSize(103, 102) << QSize(102, 101);
}

void TestDecode::fitRule()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, fitted);
    QCOMPARE(fittedSize(picture, QSize(102, 102)), fitted);
}

QTEST_MAIN(TestDecode)
#include "test_decode.moc"
