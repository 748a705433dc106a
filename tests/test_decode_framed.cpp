// The picture framed in the square. Lossless files of the same pixels (PNG,
// BMP, GIF, PCX, lossless WebP) give the same pixels at every framing and
// size; the picture streamed into the square (framedPicture, what the
// renderer calls) is the whole still the canvas keeps, framed the canvas's
// way (decodePicture, orientForFraming, drawFramed), for every format a
// JPEG's DCT included; and what a decode says besides its pixels: a file cut
// short, an animation too large to play, why a file is refused.

#include "FixtureWriters.h"
#include "decode/Framed.h"
#include "decode/Framing.h"
#include "decode/Picture.h"

#include <QBuffer>
#include <QHash>
#include <QtTest>

#include <webp/encode.h>

using namespace tilvane::decode;
using namespace tilvane::fixtures;

Q_DECLARE_METATYPE(tilvane::decode::Framing)

namespace {

Bytes span(const QByteArray &data)
{
    return {reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(data.size())};
}

// The picture: red and blue halves and a lime square across them.
QImage halves()
{
    QImage image(400, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            image.setPixel(x, y, (x >= 150 && x < 250 && y >= 50 && y < 150) ? qRgb(0, 255, 0)
                                     : x < 200                               ? qRgb(255, 0, 0)
                                                                             : qRgb(0, 0, 255));
    return image;
}

// Diagonal bands of 200 colours, large enough to be averaged in boxes
// while it is read (9 pixels a side for the canvas).
QImage bands()
{
    QImage image(1000, 600, QImage::Format_RGB32);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1000; ++x) {
            const int i = ((x + 2 * y) / 7) % 200;
            image.setPixel(x, y, qRgb(i, 255 - i, (i * 7) % 256));
        }
    return image;
}

QByteArray saved(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

// The picture's colours as a table and its pixels as indices.
std::pair<QList<QRgb>, std::vector<int>> indexed(const QImage &image)
{
    QList<QRgb> palette;
    QHash<QRgb, int> index;
    std::vector<int> indices;
    indices.reserve(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y) & 0xFFFFFFu;
            auto it = index.find(c);
            if (it == index.end()) {
                it = index.insert(c, int(palette.size()));
                palette.append(qRgb(qRed(c), qGreen(c), qBlue(c)));
            }
            indices.push_back(it.value());
        }
    return {palette, indices};
}

QByteArray gifOf(const QImage &image)
{
    const auto [palette, indices] = indexed(image);
    QList<QRgb> table = palette;
    while (table.size() < 256)
        table.append(qRgb(0, 0, 0));
    return GifBuilder(image.width(), image.height(), table)
        .rawImage(image.rect(), 8, lzw(indices, 8))
        .finish();
}

QByteArray pcxOf(const QImage &image)
{
    const auto [palette, indices] = indexed(image);
    const int bytesPerLine = image.width() + image.width() % 2;
    QByteArray data;
    for (int y = 0; y < image.height(); ++y) {
        QByteArray line(bytesPerLine, '\0');
        for (int x = 0; x < image.width(); ++x)
            line[x] = char(indices[std::size_t(y) * std::size_t(image.width()) + std::size_t(x)]);
        data += pcxRunLength(line);
    }
    return pcxFile(5, 8, 1, image.rect(), bytesPerLine, data, palette);
}

QByteArray losslessWebpOf(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::uint8_t *out = nullptr;
    // QImage's 32-bit pixels are B, G, R, A bytes on a little-endian machine.
    const std::size_t size =
        WebPEncodeLosslessBGRA(argb.constBits(), argb.width(), argb.height(), int(argb.bytesPerLine()), &out);
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    WebPFree(out);
    return bytes;
}

// A JPEG turned by its EXIF orientation (an APP1 block after the SOI).
QByteArray jpegTurned(const QImage &image, int orientation)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                                 // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);               // orientation, SHORT, 1
    tiff += char(orientation);
    tiff += QByteArray("\0\0\0\0\0\0", 6);                           // value padding, no next IFD
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char((exif.size() + 2) >> 8);
    app1 += char((exif.size() + 2) & 0xFF);
    app1 += exif;
    QByteArray jpeg = saved(image, "JPG");
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// The canvas's way: the whole still for the side, sharper where the framing
// needs it, turned, then framed.
QImage canvasWay(const QByteArray &bytes, const Framing &framing, int side, QRect *target)
{
    DecodedPicture picture = decodePicture(span(bytes), QSize(side, side));
    if (picture.isNull())
        return {};
    const QSize size = picture.storedSize;
    const Framing limited = limitFraming(size, framing);
    const FramedRects rects = frameRects(size, side, limited);
    const QSize needed = neededDecodeSize(size, limited, rects);
    if (!coversNeeded(picture.still.size(), needed)) {
        DecodedPicture sharper = decodePicture(span(bytes), decodeBoxFor(needed, size));
        if (!sharper.isNull())
            picture.still = sharper.still;
    }
    *target = rects.target;
    return drawFramed(orientForFraming(picture.still, limited), turnedSize(size, limited.rotation), rects,
                      Qt::SmoothTransformation);
}

QString firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QString("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    int count = 0;
    QString first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (count++ == 0)
                    first = QString("%1,%2: %3 and %4")
                                .arg(x)
                                .arg(y)
                                .arg(a.pixel(x, y), 8, 16, QChar('0'))
                                .arg(b.pixel(x, y), 8, 16, QChar('0'));
            }
    return QString("%1 pixels differ, first at %2").arg(count).arg(first);
}

bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

} // namespace

class TestDecodeFramed : public QObject {
    Q_OBJECT
private slots:
    void sameForEveryLosslessFormat_data();
    void sameForEveryLosslessFormat();
    void jpegAfterItsDctLikeTheRest_data();
    void jpegAfterItsDctLikeTheRest();
    void cutShortShowsWhatDecoded_data();
    void cutShortShowsWhatDecoded();
    void tooLargeAnimationsAreStills_data();
    void tooLargeAnimationsAreStills();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void reducedWhereNoFactorFitsExactly_data();
    void reducedWhereNoFactorFitsExactly();
};

void TestDecodeFramed::sameForEveryLosslessFormat_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<int>("side");
    Framing fill;
    fill.start = FramingStart::Fill;
    Framing zoomed = fill;
    zoomed.zoom = 2.5;
    zoomed.centreX = 0.3;
    zoomed.centreY = 0.6;
    Framing right;
    right.rotation = 90;
    Framing left = fill;
    left.rotation = 270;
    Framing mirrored;
    mirrored.mirror = true;
    Framing all = fill;
    all.rotation = 90;
    all.mirror = true;
    all.zoom = 1.7;
    all.centreX = 0.7;
    const std::pair<const char *, Framing> framings[] = {{"fit", Framing{}},     {"fill", fill},
                                                         {"zoomed", zoomed},     {"turned 90", right},
                                                         {"turned 270", left},   {"mirrored", mirrored},
                                                         {"turned, mirrored, zoomed", all}};
    const std::pair<const char *, QImage> pictures[] = {{"halves 400x200", halves()}, {"bands 1000x600", bands()}};
    for (const auto &[pictureName, picture] : pictures)
        for (const auto &[framingName, framing] : framings)
            for (int side : {102, 1024})
                QTest::addRow("%s, %s, %d", pictureName, framingName, side) << picture << framing << side;
}

// The one visible change of the single resampling path: today's decoders
// that shrink while decoding and the scaling after them no longer differ.
void TestDecodeFramed::sameForEveryLosslessFormat()
{
    QFETCH(QImage, picture);
    QFETCH(Framing, framing);
    QFETCH(int, side);
    const QList<std::pair<const char *, QByteArray>> files = {{"PNG", saved(picture, "PNG")},
                                                              {"BMP", saved(picture, "BMP")},
                                                              {"GIF", gifOf(picture)},
                                                              {"PCX", pcxOf(picture)},
                                                              {"WebP lossless", losslessWebpOf(picture)}};
    const FramedPicture reference = framedPicture(span(files[0].second), framing, side);
    QCOMPARE(reference.status, DecodeStatus::Ok);
    QVERIFY(!reference.image.isNull());
    QCOMPARE(reference.pictureSize, picture.size());
    for (const auto &[name, bytes] : files) {
        QVERIFY2(!bytes.isEmpty(), name);
        const FramedPicture framed = framedPicture(span(bytes), framing, side);
        QVERIFY2(framed.status == DecodeStatus::Ok, name);
        QCOMPARE(framed.target, reference.target);
        QVERIFY2(samePixels(framed.image, reference.image),
                 qPrintable(QString("%1: %2").arg(name, firstDifference(framed.image, reference.image))));
        // The canvas's way to the same square.
        QRect target;
        const QImage canvas = canvasWay(bytes, framing, side, &target);
        QCOMPARE(target, reference.target);
        QVERIFY2(samePixels(canvas, reference.image),
                 qPrintable(QString("%1, canvas: %2").arg(name, firstDifference(canvas, reference.image))));
    }
}

void TestDecodeFramed::jpegAfterItsDctLikeTheRest_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<int>("side");
    Framing fill;
    fill.start = FramingStart::Fill;
    Framing turned = fill;
    turned.rotation = 90;
    turned.mirror = true;
    turned.zoom = 3;
    turned.centreX = 0.2;
    for (int orientation : {1, 6, 7})
        for (int side : {102, 700}) {
            QTest::addRow("EXIF %d, fit, %d", orientation, side) << orientation << Framing{} << side;
            QTest::addRow("EXIF %d, turned, mirrored, zoomed, %d", orientation, side) << orientation << turned << side;
        }
}

// A JPEG keeps its DCT scaling for speed; after it, the same steps as
// every other format, whichever way the pixels go to the square.
void TestDecodeFramed::jpegAfterItsDctLikeTheRest()
{
    QFETCH(int, orientation);
    QFETCH(Framing, framing);
    QFETCH(int, side);
    const QByteArray bytes = jpegTurned(bands(), orientation);
    const FramedPicture framed = framedPicture(span(bytes), framing, side);
    QCOMPARE(framed.status, DecodeStatus::Ok);
    QCOMPARE(framed.pictureSize, orientationTurns(orientation) ? QSize(600, 1000) : QSize(1000, 600));
    QRect target;
    const QImage canvas = canvasWay(bytes, framing, side, &target);
    QCOMPARE(target, framed.target);
    QVERIFY2(samePixels(canvas, framed.image), qPrintable(firstDifference(canvas, framed.image)));
}

void TestDecodeFramed::cutShortShowsWhatDecoded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QPoint>("decoded"); // a pixel of the still that decoded
    QTest::addColumn<QPoint>("missing"); // one the file did not reach
    QTest::addColumn<QRgb>("missingColour");
    const auto rows = [](int width, int height, bool alpha) {
        return pngStreamed(QSize(width, height), alpha, false, [width](int y, std::uint8_t *row) {
            for (int x = 0; x < width; ++x) {
                row[3 * x] = std::uint8_t(x * 7 + y);
                row[3 * x + 1] = std::uint8_t(y * 3);
                row[3 * x + 2] = std::uint8_t(x ^ y);
            }
        });
    };
    const QByteArray png = rows(90, 80, false);
    const QRgb transparent = qRgba(0, 0, 0, 0);
    QTest::newRow("PNG, the file ends in its image data")
        << png.left(png.size() / 2) << QPoint(10, 2) << QPoint(10, 78) << transparent;
    // Large enough that libspng, which takes image data in pieces of 8 KB,
    // has whole pieces of the last pass before the cut.
    const QByteArray interlaced = pngStreamed(QSize(300, 200), false, true, [](int y, std::uint8_t *row) {
        for (int x = 0; x < 300 * 3; ++x)
            row[x] = std::uint8_t((x * 13 + y * 7 + (x * y) % 11) & 255);
    });
    QTest::newRow("PNG interlaced, cut in its last pass")
        << interlaced.left(interlaced.size() * 3 / 4) << QPoint(0, 0) << QPoint(3, 199) << transparent;
    const QByteArray jpeg = jpegFile({96, 96, 3, 90, false}, [](int y, std::uint8_t *row) {
        for (int x = 0; x < 96 * 3; ++x)
            row[x] = std::uint8_t((x * 5 + y * 3) & 255);
    });
    // libjpeg's grey of empty blocks, as every reader of it shows.
    QTest::newRow("JPEG, the file ends") << jpeg.left(jpeg.size() / 3) << QPoint(5, 1) << QPoint(90, 95)
                                         << qRgb(128, 128, 128);
}

// A file cut short shows what decoded, and says so.
void TestDecodeFramed::cutShortShowsWhatDecoded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QPoint, decoded);
    QFETCH(QPoint, missing);
    QFETCH(QRgb, missingColour);
    const DecodedPicture picture = decodePicture(span(bytes), QSize());
    QCOMPARE(picture.status, DecodeStatus::Ok);
    QVERIFY(picture.partial);
    QCOMPARE(picture.still.pixel(missing), missingColour);
    QVERIFY(picture.still.pixel(decoded) != missingColour);
    const FramedPicture framed = framedPicture(span(bytes), Framing{}, 102);
    QCOMPARE(framed.status, DecodeStatus::Ok);
    QVERIFY(framed.partial);
    QVERIFY(!framed.image.isNull());
    // A whole file is not partial.
    QVERIFY(!decodePicture(span(saved(halves(), "PNG"))).partial);
}

void TestDecodeFramed::tooLargeAnimationsAreStills_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("plays");
    QTest::addColumn<QSize>("stored");
    const QList<QRgb> colours = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
    QTest::newRow("GIF 4096 square, two frames") << gifFilledFrames(QSize(4096, 4096), QSize(1, 1), 2, 0) << true
                                                 << QSize(4096, 4096);
    QTest::newRow("GIF 4097 x 4096, two frames") << gifFilledFrames(QSize(4097, 4096), QSize(1, 1), 2, 0) << false
                                                 << QSize(4097, 4096);
    QTest::newRow("GIF 8192 square, four full frames")
        << gifFilledFrames(QSize(8192, 8192), QSize(8192, 8192), 4, 3) << false << QSize(8192, 8192);
    QTest::newRow("WebP 4096 square, two frames")
        << webpAnimationOfSolids(QSize(4096, 4096), {QRect(0, 0, 2, 2), QRect(2, 2, 2, 2)}, colours) << true
        << QSize(4096, 4096);
    QTest::newRow("WebP 32520 x 2049, two 1 x 1 frames")
        << webpAnimationOfSolids(QSize(32520, 2049), {QRect(0, 0, 1, 1), QRect(2, 2, 1, 1)}, colours) << false
        << QSize(32520, 2049);
    QTest::newRow("WebP 8192 square, 16 full frames")
        << webpAnimationOfSolids(QSize(8192, 8192), QList<QRect>(16, QRect(0, 0, 8192, 8192)), colours) << false
        << QSize(8192, 8192);
}

// Animations play from canvases of at most 16 megapixels; a larger one is
// its first frame, still, with a flag for the note.
void TestDecodeFramed::tooLargeAnimationsAreStills()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, plays);
    QFETCH(QSize, stored);
    const DecodedPicture picture = decodePicture(span(bytes), QSize(102, 102));
    QCOMPARE(picture.status, DecodeStatus::Ok);
    QCOMPARE(picture.storedSize, stored);
    QCOMPARE(picture.tooLargeToPlay, !plays);
    QCOMPARE(bool(playAnimation(picture)), plays);
    // The still is the first frame, shrunk for the canvas.
    QVERIFY(picture.still.width() <= 2 * 102 && picture.still.height() <= 2 * 102);
    const FramedPicture framed = framedPicture(span(bytes), Framing{}, 102);
    QCOMPARE(framed.status, DecodeStatus::Ok);
    QCOMPARE(framed.tooLargeToPlay, !plays);
    QCOMPARE(framed.pictureSize, stored);
}

void TestDecodeFramed::refusalsSayWhy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DecodeStatus>("status");
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<int>("maxSide");
    QTest::newRow("not a picture") << QByteArray("plain text, not a picture") << DecodeStatus::NotThisFormat << QSize()
                                   << 0;
    QTest::newRow("BMP of 16 bits a pixel") << bmpFile(40, 4, 4, 16, {}, QList<QByteArray>(4, QByteArray(8, '\x11')))
                                            << DecodeStatus::Unsupported << QSize() << 0;
    QTest::newRow("PNG cut in its header") << saved(halves(), "PNG").left(20) << DecodeStatus::Damaged << QSize() << 0;
    QTest::newRow("PNG 40000 x 1") << pngStreamed(QSize(40000, 1), false, false, [](int, std::uint8_t *row) {
        std::fill_n(row, 40000 * 3, std::uint8_t(9));
    }) << DecodeStatus::TooLarge << QSize(40000, 1) << kMaxDimension;
    QByteArray huge = bmpOneBit(QSize(8, 8));
    for (int at : {18, 22})
        for (int i = 0; i < 4; ++i)
            huge[at + i] = char((20000 >> (8 * i)) & 0xFF);
    QTest::newRow("BMP 1-bit 20000 x 20000") << huge << DecodeStatus::TooLarge << QSize(20000, 20000) << kMaxDimension;
    QTest::newRow("JPEG 65535 square") << withJpegFrameSize(saved(halves(), "JPG"), 65535, 65535)
                                       << DecodeStatus::TooLarge << QSize(65535, 65535) << kMaxJpegDimension;
}

// Every refusal carries its reason, and a "too large" one the size the file
// claims and the limit it is beyond, for the message.
void TestDecodeFramed::refusalsSayWhy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(DecodeStatus, status);
    QFETCH(QSize, declared);
    QFETCH(int, maxSide);
    const DecodedPicture picture = decodePicture(span(bytes));
    QVERIFY(picture.isNull());
    QCOMPARE(picture.status, status);
    const FramedPicture framed = framedPicture(span(bytes), Framing{}, 102);
    QVERIFY(framed.image.isNull());
    QCOMPARE(framed.status, status);
    if (status == DecodeStatus::TooLarge) {
        QCOMPARE(picture.declaredSize, declared);
        QCOMPARE(framed.declaredSize, declared);
        QCOMPARE(picture.limits.maxSide, maxSide);
        QVERIFY(std::max(declared.width(), declared.height()) > maxSide
                || std::int64_t(declared.width()) * declared.height() > picture.limits.maxPixels);
    }
}

QTEST_GUILESS_MAIN(TestDecodeFramed)
// Proportions whose size fitted to the canvas rounds differently at every
// reduction (1045 × 348 fits to 101 × 33, any reduction to 102 × 33) are
// still reduced while read, never held whole, and fit to within a pixel.
void TestDecodeFramed::reducedWhereNoFactorFitsExactly_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::newRow("1045 × 348") << QSize(1045, 348);
    QTest::newRow("1045 × 149") << QSize(1045, 149);
    QTest::newRow("a usual 3:1 panorama, 3072 × 1024") << QSize(3072, 1024);
}

void TestDecodeFramed::reducedWhereNoFactorFitsExactly()
{
    QFETCH(QSize, stored);
    QImage picture(stored, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "PNG"));
    const QSize box(102, 102);
    QSize storedSize;
    const QImage decoded = decodePng(tilvane::bytesOf(png), box, &storedSize);
    QCOMPARE(storedSize, stored);
    QVERIFY2(decoded.width() * 2 <= stored.width(), qPrintable(QStringLiteral("%1 × %2").arg(decoded.width()).arg(decoded.height())));
    const QSize fitted = fittedSize(decoded.size(), box);
    const QSize expected = fittedSize(stored, box);
    QVERIFY(std::abs(fitted.width() - expected.width()) <= 1 && std::abs(fitted.height() - expected.height()) <= 1);
}

#include "test_decode_framed.moc"
