// PNG, WebP, HEIC/AVIF and JPEG orientation: files made here by ImageMagick,
// the formats' own tools and libheif's encoder, checked against ImageMagick's
// (or dwebp's) decode of the same file; the public PngSuite and WebP test
// files; damaged and oversized files; pictures shrunk while they decode; and
// what the canvas shows of transparency and of an animated WebP.

#include "controls/PictureBox.h"
#include "testsupport.h"
#include "controls/PicturePlayer.h"
#include "decode/Picture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <libheif/heif.h>

#include <cstring>

using namespace tilvane;
using namespace tilvane::decode;

using tilvane::test::readAll;

namespace {

const QString kImages = QStringLiteral(TILVANE_TESTIMAGES);

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

Bytes span(const QByteArray &data) { return bytesOf(data); }

bool haveTool(const QString &name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Runs a tool; its standard output, or a null array when it fails.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QByteArray out = process.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

// A PAM file (as ImageMagick and dwebp write it) as a 32-bit picture; 16-bit
// samples are reduced to their high byte, as the PNG decoder reduces them.
QImage fromPam(const QByteArray &pam)
{
    const qsizetype end = pam.indexOf("ENDHDR\n");
    if (!pam.startsWith("P7\n") || end < 0)
        return {};
    int width = 0, height = 0, depth = 0, maxval = 0;
    for (const QByteArray &line : pam.left(end).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 2)
            continue;
        if (words[0] == "WIDTH")
            width = words[1].toInt();
        else if (words[0] == "HEIGHT")
            height = words[1].toInt();
        else if (words[0] == "DEPTH")
            depth = words[1].toInt();
        else if (words[0] == "MAXVAL")
            maxval = words[1].toInt();
    }
    const int sampleBytes = maxval == 65535 ? 2 : 1;
    const auto *data = reinterpret_cast<const std::uint8_t *>(pam.constData() + end + 7);
    if ((maxval != 255 && maxval != 65535) || depth < 1 || depth > 4
        || pam.size() - end - 7 < qsizetype(width) * height * depth * sampleBytes)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *p = data + (qsizetype(y) * width + x) * depth * sampleBytes;
            auto sample = [&](int i) { return int(p[i * sampleBytes]); };
            const int alpha = depth == 2 ? sample(1) : depth == 4 ? sample(3) : 255;
            image.setPixel(x, y, depth >= 3 ? qRgba(sample(0), sample(1), sample(2), alpha)
                                            : qRgba(sample(0), sample(0), sample(0), alpha));
        }
    return image;
}

// ImageMagick's decode, turned upright by any orientation it knows of, at 16
// bits so that 16-bit PNGs are reduced here. It keeps HEIC and AVIF pictures
// in YCbCr, and converts them to RGB itself.
QImage magick(const QString &path)
{
    QStringList arguments{path, "-auto-orient"};
    if (path.endsWith(".heic") || path.endsWith(".avif"))
        arguments << "-colorspace" << "sRGB";
    return fromPam(run(QStringLiteral("convert"), arguments + QStringList{"-depth", "16", "pam:-"}));
}

// The largest difference of one channel between two pictures of the same
// size; pixels transparent in both count as equal whatever their colour.
// -1 when the sizes differ. `where` gets the first pixel that differs most.
// As seen compares premultiplied values: the colour of a nearly clear pixel
// hardly shows.
enum class Compare { AsStored, AsSeen };
int maxDifference(const QImage &a, const QImage &b, QString *where = nullptr, Compare how = Compare::AsStored)
{
    if (a.size() != b.size())
        return -1;
    const QImage::Format format =
        how == Compare::AsSeen ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
    const QImage x = a.convertToFormat(format);
    const QImage y = b.convertToFormat(format);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = reinterpret_cast<const QRgb *>(x.constScanLine(row))[col];
            const QRgb q = reinterpret_cast<const QRgb *>(y.constScanLine(row))[col];
            if (qAlpha(p) == 0 && qAlpha(q) == 0)
                continue;
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > worst) {
                worst = d;
                if (where)
                    *where = QString("pixel %1,%2: ours %3, theirs %4")
                                 .arg(col)
                                 .arg(row)
                                 .arg(p, 8, 16, QChar('0'))
                                 .arg(q, 8, 16, QChar('0'));
            }
        }
    return worst;
}

QString sizeText(QSize s) { return QString("%1x%2").arg(s.width()).arg(s.height()); }

// ---- byte-level fixtures ------------------------------------------------------

void putBe32(QByteArray &out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xFF));
}

void putLe32(QByteArray &out, quint32 v)
{
    for (int shift = 0; shift <= 24; shift += 8)
        out.append(char((v >> shift) & 0xFF));
}

quint32 crc32Of(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk;
    putBe32(chunk, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    putBe32(chunk, crc32Of(body));
    return chunk;
}

// A zlib stream: qCompress's output without its four-byte length.
QByteArray deflated(const QByteArray &data) { return qCompress(data, 9).mid(4); }

// A greyscale 8-bit PNG whose IHDR claims width × height and whose image
// data inflates to rows of zeros, `rows` of them.
QByteArray greyPng(quint32 width, quint32 height, quint32 rows, const QByteArray &extraChunk = {})
{
    QByteArray ihdr;
    putBe32(ihdr, width);
    putBe32(ihdr, height);
    ihdr.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += pngChunk("IHDR", ihdr);
    png += extraChunk;
    png += pngChunk("IDAT", deflated(QByteArray(qsizetype(width + 1) * rows, '\0')));
    png += pngChunk("IEND", {});
    return png;
}

// A JPEG with an EXIF block carrying this orientation (none for 0), put
// right after the start marker.
QByteArray withOrientation(const QByteArray &jpeg, int orientation, bool bigEndian = true)
{
    if (orientation == 0)
        return jpeg;
    auto put16 = [&](QByteArray &out, quint16 v) {
        if (bigEndian)
            out.append(char(v >> 8)).append(char(v & 0xFF));
        else
            out.append(char(v & 0xFF)).append(char(v >> 8));
    };
    auto put32 = [&](QByteArray &out, quint32 v) {
        put16(out, quint16(bigEndian ? v >> 16 : v & 0xFFFF));
        put16(out, quint16(bigEndian ? v & 0xFFFF : v >> 16));
    };
    QByteArray tiff(bigEndian ? "MM" : "II");
    put16(tiff, 42);
    put32(tiff, 8);
    put16(tiff, 2); // two entries: a resolution first, then the orientation
    put16(tiff, 0x011A);
    put16(tiff, 5);
    put32(tiff, 1);
    put32(tiff, 0);
    put16(tiff, 0x0112);
    put16(tiff, 3);
    put32(tiff, 1);
    put16(tiff, quint16(orientation));
    put16(tiff, 0);
    put32(tiff, 0);
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((app1.size() + 2) >> 8)).append(char((app1.size() + 2) & 0xFF));
    return jpeg.left(2) + segment + app1 + jpeg.mid(2);
}

// ---- HEIF through libheif's own encoder, for what no tool here writes: the
// rotation and mirroring boxes, and a crop of an odd size -------------------

QByteArray encodeHeif(const QImage &picture, heif_compression_format format, heif_orientation orientation,
                      const QString &path)
{
    const bool alpha = picture.hasAlphaChannel();
    const QImage rgba = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    heif_image *image = nullptr;
    if (heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image)
            .code != heif_error_Ok)
        return {};
    heif_image_add_plane(image, heif_channel_interleaved, rgba.width(), rgba.height(), 8);
    int stride = 0;
    std::uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int rowBytes = rgba.width() * (alpha ? 4 : 3);
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgba.constScanLine(y), size_t(rowBytes));

    heif_context *ctx = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    QByteArray bytes;
    if (heif_context_get_encoder_for_format(ctx, format, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_encoding_options *options = heif_encoding_options_alloc();
        options->image_orientation = orientation;
        // An odd size is then cropped by a clean-aperture box, not a grid.
        options->macOS_compatibility_workaround = 0;
        if (heif_context_encode_image(ctx, image, encoder, options, nullptr).code == heif_error_Ok
            && heif_context_write_to_file(ctx, QFile::encodeName(path).constData()).code == heif_error_Ok)
            bytes = readAll(path);
        heif_encoding_options_free(options);
        heif_encoder_release(encoder);
    }
    heif_context_free(ctx);
    heif_image_release(image);
    return bytes;
}

} // namespace

class TestDecodeModern : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void formatByContent_data();
    void formatByContent();

    void madeFiles_data();
    void madeFiles();
    void jpegOrientation_data();
    void jpegOrientation();
    void turnedJpegFitsAsHeld();
    void exifReader_data();
    void exifReader();

    void pngSuite_data();
    void pngSuite();
    void webpSuite_data();
    void webpSuite();

    void badFiles_data();
    void badFiles();

    void heifWithoutItsDecoder();

    void shrunkWhileDecoding_data();
    void shrunkWhileDecoding();

    void transparencyShowsBackground_data();
    void transparencyShowsBackground();
    void animatedWebpPlays();
    void longWebpAnimationIsCut();
    void webpFrameThatDoesNotDecode();

private:
    QString path(const QString &name) const { return dir_.filePath(name); }
    // Makes name with the tool; empty when the tool is not here or fails.
    QByteArray make(const QString &name, const QString &tool, const QStringList &arguments);
    // A file several tests share, made once.
    QByteArray fixture(const QString &name);

    QTemporaryDir dir_;
};

QByteArray TestDecodeModern::make(const QString &name, const QString &tool, const QStringList &arguments)
{
    if (!haveTool(tool))
        return {};
    QStringList args;
    for (QString argument : arguments)
        args << argument.replace("{dir}", dir_.path()).replace("{out}", path(name));
    if (run(tool, args).isNull())
        return {};
    return readAll(path(name));
}

QByteArray TestDecodeModern::fixture(const QString &name)
{
    if (QFile::exists(path(name)))
        return readAll(path(name));
    if (name == "anim.webp") {
        // Frame 0: red with a clear band at the top; 1: a blue square added;
        // 2: that square green. img2webp stores 1 and 2 as sub-frames.
        if (make("f0.png", "convert", {"-size", "30x20", "xc:red", "-alpha", "set", "-region", "30x4+0+0", "-alpha",
                                       "transparent", "+region", "{out}"})
                .isEmpty()
            || make("f1.png", "convert", {"{dir}/f0.png", "-fill", "blue", "-draw", "rectangle 10,8 19,15", "{out}"})
                   .isEmpty()
            || make("f2.png", "convert", {"{dir}/f0.png", "-fill", "lime", "-draw", "rectangle 10,8 19,15", "{out}"})
                   .isEmpty())
            return {};
        return make(name, "img2webp", {"-loop", "2", "-lossless", "-d", "100", "{dir}/f0.png", "-d", "200",
                                       "{dir}/f1.png", "-d", "300", "{dir}/f2.png", "-o", "{out}"});
    }
    if (name == "lossy.webp")
        return make(name, "cwebp", {"-quiet", "-q", "75", "{dir}/src.png", "-o", "{out}"});
    if (name == "plain.heic")
        return make(name, "heif-enc", {"-q", "90", "{dir}/src.jpg", "-o", "{out}"});
    if (name == "grid.heic")
        return make(name, "heif-enc", {"-q", "90", "{dir}/odd.png", "-o", "{out}"});
    if (name == "grida.heic") // the alpha plane a grid of its own
        return make(name, "heif-enc", {"-q", "90", "{dir}/odda.png", "-o", "{out}"});
    if (name == "plain.avif")
        return make(name, "heif-enc", {"-A", "-q", "80", "{dir}/src.jpg", "-o", "{out}"});
    return {};
}

void TestDecodeModern::initTestCase()
{
    QVERIFY(dir_.isValid());
    if (!haveTool("convert"))
        return;
    // A picture with no symmetry, so any turn or mirror shows: a plasma with
    // a pure red block at its top left.
    QVERIFY(!run("convert", {"-seed", "3", "-size", "64x40", "plasma:", "-fill", "red", "-draw",
                             "rectangle 0,0 15,9", path("src.png")})
                 .isNull());
    // The same with transparency: clear on the left, half-clear in the middle.
    QVERIFY(!run("convert", {path("src.png"), "-alpha", "set", "-channel", "A", "-fx",
                             "i < 16 ? 0 : (i < 40 ? 0.5 : 1)", "+channel", path("srca.png")})
                 .isNull());
    QVERIFY(!run("convert", {path("src.png"), "-quality", "95", path("src.jpg")}).isNull());
    QVERIFY(!run("convert", {path("src.png"), "-crop", "63x39+0+0", "+repage", "png24:" + path("odd.png")}).isNull());
    QVERIFY(!run("convert", {path("srca.png"), "-crop", "63x39+0+0", "+repage", "png32:" + path("odda.png")}).isNull());
    // 16 bits a sample, for the encoders' deeper files.
    QVERIFY(!run("convert", {path("src.png"), "PNG48:" + path("src16.png")}).isNull());
    QVERIFY(!run("convert", {path("srca.png"), "PNG64:" + path("srca16.png")}).isNull());
}

void TestDecodeModern::formatByContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("codec");

    const QByteArray tail(16, 'x');
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n", 8) + tail << int(Format::Png) << int(HeifCodec::None);
    QTest::newRow("png signature cut") << QByteArray("\x89PNG\r\n\x1a", 7) << int(Format::None)
                                       << int(HeifCodec::None);
    QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + tail << int(Format::Webp)
                          << int(HeifCodec::None);
    QTest::newRow("riff of another kind") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + tail << int(Format::None)
                                          << int(HeifCodec::None);
    QTest::newRow("heic") << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24) << int(Format::Heif)
                          << int(HeifCodec::Hevc);
    QTest::newRow("avif") << QByteArray("\0\0\0\x1c" "ftypavif\0\0\0\0avifmif1miaf", 28) << int(Format::Heif)
                          << int(HeifCodec::Av1);
    // The codec named only among the compatible brands of a generic main brand.
    QTest::newRow("mif1 naming avif") << QByteArray("\0\0\0\x18" "ftypmif1\0\0\0\0miafavif", 24)
                                      << int(Format::Heif) << int(HeifCodec::Av1);
    // A brand past the end of the ftyp box does not count.
    QTest::newRow("brand beyond the box") << QByteArray("\0\0\0\x14" "ftypmif1\0\0\0\0miafavif", 24)
                                          << int(Format::None) << int(HeifCodec::None);
    QTest::newRow("mp4 video") << QByteArray("\0\0\0\x18" "ftypmp42\0\0\0\0isommp42", 24) << int(Format::None)
                               << int(HeifCodec::None);
}

void TestDecodeModern::formatByContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(int, codec);
    QCOMPARE(int(sniffFormat(span(bytes))), format);
    QCOMPARE(int(heifCodec(span(bytes))), codec);
}

void TestDecodeModern::madeFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("tolerance"); // per channel, against the reference
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QSize>("size");
    // The reference decode: ImageMagick's unless named. ImageMagick turns
    // HEIC and AVIF from YCbCr to RGB itself (so colours differ by a few
    // levels at sharp edges), drops their alpha and places a clean-aperture
    // crop a row off; those rows are checked against libheif's own
    // heif-convert instead.
    QTest::addColumn<QString>("reference");

    const QString src = "{dir}/src.png", srca = "{dir}/srca.png", jpg = "{dir}/src.jpg";
    const QSize wide(64, 40);
    auto png = [&](const char *row, const QStringList &args, bool alpha) {
        QTest::newRow(row) << QString(row).replace(' ', '-') + ".png" << "convert" << args << 0 << alpha << wide
                           << QString();
    };
    png("png grey 1-bit", {src, "-colorspace", "Gray", "-threshold", "50%", "-define", "png:color-type=0", "-define",
                           "png:bit-depth=1", "{out}"}, false);
    png("png grey 8-bit", {src, "-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8",
                           "{out}"}, false);
    png("png grey alpha 16-bit", {srca, "-colorspace", "Gray", "-define", "png:color-type=4", "-define",
                                  "png:bit-depth=16", "{out}"}, true);
    png("png palette 4-bit", {src, "-colors", "16", "-define", "png:color-type=3", "-define", "png:bit-depth=4",
                              "{out}"}, false);
    png("png palette tRNS", {srca, "-channel", "A", "-threshold", "50%", "+channel", "-colors", "32", "png8:{out}"},
        true);
    png("png rgb tRNS", {src, "-transparent", "#FF0000", "png24:{out}"}, true);
    png("png rgb 16-bit", {src, "-depth", "16", "png48:{out}"}, false);
    png("png rgba 16-bit", {srca, "-depth", "16", "png64:{out}"}, true);
    png("png rgba interlaced", {srca, "-interlace", "PNG", "png32:{out}"}, true);
    png("png palette interlaced", {src, "-colors", "64", "-interlace", "PNG", "png8:{out}"}, false);

    // libwebp decodes for ImageMagick too, so even lossy files agree exactly.
    QTest::newRow("webp lossy") << "lossy.webp" << "cwebp" << QStringList{"-quiet", "-q", "75", src, "-o", "{out}"}
                                << 0 << false << wide << QString();
    QTest::newRow("webp lossless") << "lossless.webp" << "cwebp"
                                   << QStringList{"-quiet", "-lossless", src, "-o", "{out}"} << 0 << false << wide
                                   << QString();
    QTest::newRow("webp lossy alpha") << "lossy-alpha.webp" << "cwebp"
                                      << QStringList{"-quiet", "-q", "75", srca, "-o", "{out}"} << 0 << true << wide
                                      << QString();
    QTest::newRow("webp lossless alpha") << "lossless-alpha.webp" << "cwebp"
                                         << QStringList{"-quiet", "-lossless", "-exact", srca, "-o", "{out}"} << 0
                                         << true << wide << QString();

    const QString heifConvert = "heif-convert";
    QTest::newRow("heic") << "plain.heic" << "heif-enc" << QStringList{"-q", "90", jpg, "-o", "{out}"} << 16 << false
                          << wide << QString();
    QTest::newRow("heic alpha") << "alpha.heic" << "heif-enc" << QStringList{"-q", "90", srca, "-o", "{out}"} << 0
                                << true << wide << heifConvert;
    // 10 bits a sample (as HDR phone photos): brought to 8 on the way in.
    QTest::newRow("heic 10-bit") << "ten.heic" << "heif-enc"
                                 << QStringList{"-q", "90", "-b", "10", "{dir}/src16.png", "-o", "{out}"} << 2 << false
                                 << wide << heifConvert;
    QTest::newRow("heic 10-bit alpha") << "ten-alpha.heic" << "heif-enc"
                                       << QStringList{"-q", "90", "-b", "10", "{dir}/srca16.png", "-o", "{out}"} << 2
                                       << true << wide << heifConvert;
    // heif-enc's AV1 path aborts on PNG input here; from a JPEG it works.
    QTest::newRow("avif") << "plain.avif" << "heif-enc" << QStringList{"-A", "-q", "80", jpg, "-o", "{out}"} << 16
                          << false << wide << QString();
    // No tool here writes the rotation and mirroring boxes: libheif's encoder
    // does, below ("encoder" rows: orientation, codec).
    QTest::newRow("heic turned a quarter") << "turned6.heic" << "encoder" << QStringList{"6", "hevc"} << 16 << false
                                           << wide.transposed() << QString();
    QTest::newRow("heic mirrored") << "mirrored2.heic" << "encoder" << QStringList{"2", "hevc"} << 16 << false << wide
                                   << QString();
    // heif-enc wraps an odd size in a grid of one tile.
    QTest::newRow("heic grid") << "grid.heic" << "heif-enc" << QStringList{"-q", "90", "{dir}/odd.png", "-o", "{out}"}
                               << 0 << false << QSize(63, 39) << heifConvert;
    QTest::newRow("heic odd size cropped and turned") << "odd8.heic" << "encoder" << QStringList{"8", "hevc", "odd"}
                                                      << 0 << false << QSize(39, 63) << heifConvert;
    QTest::newRow("avif alpha transposed") << "alpha5.avif" << "encoder" << QStringList{"5", "av1", "alpha"} << 0
                                           << true << wide.transposed() << heifConvert;
}

// Each variant decodes to what ImageMagick makes of the same file, turned
// upright, with its transparency.
void TestDecodeModern::madeFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(int, tolerance);
    QFETCH(bool, alpha);
    QFETCH(QSize, size);
    QFETCH(QString, reference);
    if (!haveTool("convert"))
        QSKIP("ImageMagick's convert is not installed");
    if (!reference.isEmpty() && !haveTool(reference))
        QSKIP(qPrintable(reference + " is not installed (tools/deps.sh test)"));

    QByteArray bytes;
    if (tool == "encoder") {
        QImage source(path(arguments.contains("alpha") ? "srca.png" : "src.png"));
        QVERIFY(!source.isNull());
        if (arguments.contains("odd"))
            source = source.copy(0, 0, 63, 39);
        if (!arguments.contains("alpha"))
            source = source.convertToFormat(QImage::Format_RGB32);
        const heif_compression_format format = arguments[1] == "av1" ? heif_compression_AV1 : heif_compression_HEVC;
        if (!heif_have_encoder_for_format(format))
            QSKIP("libheif has no encoder for this codec here");
        bytes = encodeHeif(source, format, heif_orientation(arguments[0].toInt()), path(name));
    } else {
        if (!haveTool(tool))
            QSKIP(qPrintable(tool + " is not installed (tools/deps.sh test)"));
        bytes = make(name, tool, arguments);
    }
    QVERIFY2(!bytes.isEmpty(), qPrintable("could not make " + name));

    const DecodedPicture picture = decodePicture(span(bytes), QSize());
    QVERIFY2(picture.status == DecodeStatus::Ok, describe(picture.status));
    QCOMPARE(picture.still.size(), size);
    QCOMPARE(picture.storedSize, size);
    QCOMPARE(picture.still.hasAlphaChannel(), alpha);
    QCOMPARE(picture.still.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);

    QString referenceFile = path(name);
    if (!reference.isEmpty()) {
        referenceFile = path(name + ".png");
        QVERIFY(!run(reference, {path(name), referenceFile}).isNull());
    }
    const QImage theirs = magick(referenceFile);
    QVERIFY(!theirs.isNull());
    QString where;
    const int difference = maxDifference(picture.still, theirs, &where);
    QVERIFY2(difference >= 0,
             qPrintable("sizes " + sizeText(picture.still.size()) + " and " + sizeText(theirs.size())));
    QVERIFY2(difference <= tolerance, qPrintable(QString("off by %1 at %2").arg(difference).arg(where)));
}

void TestDecodeModern::jpegOrientation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("no EXIF block") << 0 << true;
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::newRow(qPrintable(QString("orientation %1").arg(orientation))) << orientation << true;
    QTest::newRow("orientation 6, little-endian TIFF") << 6 << false;
    QTest::newRow("orientation 7, little-endian TIFF") << 7 << false;
}

// All eight orientations, turned as ImageMagick's -auto-orient turns them.
void TestDecodeModern::jpegOrientation()
{
    QFETCH(int, orientation);
    QFETCH(bool, bigEndian);
    if (!haveTool("convert"))
        QSKIP("ImageMagick's convert is not installed");
    const QByteArray bytes = withOrientation(readAll(path("src.jpg")), orientation, bigEndian);
    const QString file = path(QString("o%1%2.jpg").arg(orientation).arg(bigEndian ? "m" : "i"));
    QVERIFY(writeAll(file, bytes));
    QCOMPARE(decode::jpegOrientation(span(bytes)), std::max(orientation, 1));
    const QString known = QString::fromLatin1(run("identify", {"-format", "%[orientation]", file}));
    QVERIFY2(orientation == 0 || known != "Undefined", qPrintable(known));

    const DecodedPicture picture = decodePicture(span(bytes), QSize());
    QVERIFY(!picture.isNull());
    const QSize upright = orientation >= 5 ? QSize(40, 64) : QSize(64, 40);
    QCOMPARE(picture.still.size(), upright);
    QCOMPARE(picture.storedSize, upright);
    QString where;
    const int difference = maxDifference(picture.still, magick(file), &where);
    QVERIFY2(difference == 0, qPrintable(QString("off by %1 at %2").arg(difference).arg(where)));
}

// A portrait photo stored on its side is fitted as a portrait: the shrink in
// the DCT is chosen for the turned box and the stored size is turned too.
void TestDecodeModern::turnedJpegFitsAsHeld()
{
    if (!haveTool("convert"))
        QSKIP("ImageMagick's convert is not installed");
    QVERIFY(!run("convert", {"-size", "800x400", "xc:white", "-fill", "red", "-draw", "rectangle 0,0 199,99",
                             "-quality", "90", path("side.jpg")})
                 .isNull());
    const QByteArray bytes = withOrientation(readAll(path("side.jpg")), 6);
    const DecodedPicture picture = decodePicture(span(bytes), QSize(102, 102));
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.storedSize, QSize(400, 800));
    QCOMPARE(fitPlacement(picture.storedSize, QSize(102, 102)), QRect(25, 0, 51, 102));
    // Shrunk by 1/4 in the DCT: the least that still covers 51 x 102.
    QCOMPARE(picture.still.size(), QSize(100, 200));
    // Turned a quarter clockwise, the stored top left is now the top right.
    const QRgb corner = picture.still.pixel(picture.still.width() - 5, 5);
    QVERIFY2(qRed(corner) > 200 && qGreen(corner) < 60, qPrintable(QString::number(corner, 16)));
    QCOMPARE(picture.still.pixel(5, 5), qRgb(255, 255, 255));
}

void TestDecodeModern::exifReader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("orientation");

    const QByteArray soi("\xFF\xD8", 2);
    auto app1 = [](const QByteArray &body, int declaredLength = -1) {
        const int length = declaredLength >= 0 ? declaredLength : int(body.size()) + 2;
        return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body;
    };
    const QByteArray exif("Exif\0\0", 6);
    // IFD0 with one entry: tag, type, count, value (big-endian).
    auto ifd = [](quint16 tag, quint16 type, quint32 count, quint16 value, quint32 offset = 8) {
        QByteArray tiff("MM\0*", 4);
        putBe32(tiff, offset);
        tiff.append(char(0)).append(char(1));
        tiff.append(char(tag >> 8)).append(char(tag & 0xFF)).append(char(0)).append(char(type));
        putBe32(tiff, count);
        tiff.append(char(value >> 8)).append(char(value & 0xFF)).append(char(0)).append(char(0));
        putBe32(tiff, 0);
        return tiff;
    };
    const QByteArray good = ifd(0x0112, 3, 1, 8);

    QTest::newRow("orientation 8") << soi + app1(exif + good) << 8;
    QTest::newRow("after another segment and fill bytes")
        << soi + QByteArray("\xFF\xE0\0\x04" "ab\xFF\xFF", 8) + app1(exif + good) << 8;
    QTest::newRow("not a JPEG") << QByteArray("BM") + app1(exif + good) << 1;
    QTest::newRow("EXIF after the first scan") << soi + QByteArray("\xFF\xDA\0\x02", 4) + app1(exif + good) << 1;
    QTest::newRow("APP1 of XMP") << soi + app1("http://ns.adobe.com/xap/1.0/\0" + good) << 1;
    QTest::newRow("segment longer than the file") << soi + app1(exif + good, 0x4000) << 1;
    QTest::newRow("segment length below 2") << soi + app1(exif + good, 1) << 1;
    QTest::newRow("TIFF header cut") << soi + app1(exif + QByteArray("MM\0", 3)) << 1;
    QTest::newRow("bad byte order") << soi + app1(exif + QByteArray("XX") + good.mid(2)) << 1;
    QTest::newRow("IFD beyond the block") << soi + app1(exif + ifd(0x0112, 3, 1, 6, 0xFFFFFFF0u)) << 1;
    QTest::newRow("entries cut short") << soi + app1(exif + good.left(16)) << 1;
    QTest::newRow("orientation as a LONG") << soi + app1(exif + ifd(0x0112, 4, 1, 6)) << 1;
    QTest::newRow("orientation 9") << soi + app1(exif + ifd(0x0112, 3, 1, 9)) << 1;
    QTest::newRow("orientation 0") << soi + app1(exif + ifd(0x0112, 3, 1, 0)) << 1;
    QTest::newRow("another tag only") << soi + app1(exif + ifd(0x010F, 3, 1, 6)) << 1;
    // An entry count far beyond the block ends at the block's end.
    QByteArray many = good;
    many[8] = char(0xFF);
    many[9] = char(0xFF);
    QTest::newRow("entry count past the block") << soi + app1(exif + many) << 8;
    QByteArray markers = soi;
    for (int i = 0; i < 400; ++i)
        markers += QByteArray("\xFF\xE2\0\x02", 4);
    QTest::newRow("marker after the marker limit") << markers + app1(exif + good) << 1;
}

// Damaged blocks mean "as stored"; nothing is read past the span.
void TestDecodeModern::exifReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, orientation);
    // A copy of exactly that size, so a read past its end is one that tools see.
    const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
    QCOMPARE(decode::jpegOrientation(Bytes(exact.data(), exact.size())), orientation);
}

void TestDecodeModern::pngSuite_data()
{
    QTest::addColumn<QString>("name");
    const QStringList files = QDir(kImages + "/pngsuite").entryList({"*.png"}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << file;
    if (files.isEmpty())
        QSKIP("the PngSuite is not in the shared test images");
}

// The corrupted files (x*) give no picture; every other one decodes
// pixel-equal to ImageMagick as 8-bit RGBA, gamma left alone.
void TestDecodeModern::pngSuite()
{
    QFETCH(QString, name);
    const QString file = kImages + "/pngsuite/" + name;
    const QByteArray bytes = readAll(file);
    QVERIFY(!bytes.isEmpty());
    DecodeStatus status = DecodeStatus::Ok;
    const QImage ours = decodePng(span(bytes), QSize(), nullptr, &status);
    if (name.startsWith('x')) {
        QVERIFY(ours.isNull());
        QVERIFY2(status == DecodeStatus::Damaged || status == DecodeStatus::NotThisFormat, describe(status));
        return;
    }
    QVERIFY2(!ours.isNull(), describe(status));
    if (!haveTool("convert"))
        QSKIP("ImageMagick's convert is not installed");
    QString where;
    const int difference = maxDifference(ours, magick(file), &where);
    QVERIFY2(difference == 0, qPrintable(QString("off by %1 at %2").arg(difference).arg(where)));
}

void TestDecodeModern::webpSuite_data()
{
    QTest::addColumn<QString>("name");
    const QStringList files = QDir(kImages + "/webp").entryList({"*.webp"}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << file;
    if (files.isEmpty())
        QSKIP("the WebP test files are not in the shared test images");
}

// Every file decodes or is refused without a crash; where libwebp's own
// dwebp decodes one, ours is the same picture, and where it refuses, so do we.
void TestDecodeModern::webpSuite()
{
    QFETCH(QString, name);
    const QString file = kImages + "/webp/" + name;
    const QByteArray bytes = readAll(file);
    QVERIFY(!bytes.isEmpty());
    const DecodedPicture picture = decodePicture(span(bytes), QSize());
    if (!haveTool("dwebp"))
        QSKIP("dwebp is not installed (tools/deps.sh test)");
    QImage theirs = fromPam(run("dwebp", {"-quiet", file, "-pam", "-o", "-"}));
    QCOMPARE(picture.isNull(), theirs.isNull());
    if (theirs.isNull())
        return;
    // dwebp writes the alpha a lossless stream carries even when its header
    // says the picture is opaque (bad_palette_index.webp); it is shown opaque.
    if (!picture.still.hasAlphaChannel())
        theirs = theirs.convertToFormat(QImage::Format_RGB32);
    QString where;
    const int difference = maxDifference(picture.still, theirs, &where);
    QVERIFY2(difference == 0, qPrintable(QString("off by %1 at %2").arg(difference).arg(where)));
}

void TestDecodeModern::badFiles_data()
{
    QTest::addColumn<QString>("source"); // a made file to start from, or empty
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("cut");        // keep only this many bytes; -1 all
    QTest::addColumn<int>("status");

    const int damaged = int(DecodeStatus::Damaged), tooLarge = int(DecodeStatus::TooLarge);
    QTest::newRow("png whole") << QString() << greyPng(16, 8, 8) << -1 << int(DecodeStatus::Ok);
    QTest::newRow("png cut in its image data") << QString() << greyPng(300, 300, 300) << 120 << damaged;
    QTest::newRow("png with too few rows") << QString() << greyPng(16, 8, 4) << -1 << damaged;
    QTest::newRow("png 65535 x 65535") << QString() << greyPng(65535, 65535, 1) << -1 << tooLarge;
    QTest::newRow("png wider than the limit") << QString() << greyPng(40000, 1, 1) << -1 << tooLarge;
    // 100 million zero pixels deflate to about 100 KB: refused by the size
    // in the header, before anything is inflated.
    QTest::newRow("png bomb beyond the pixel cap") << QString() << greyPng(10000, 10000, 10000) << -1 << tooLarge;
    // A compressed text that inflates to 1 GB: the chunk is refused, not held.
    QByteArray bombText("Comment\0\0", 9);
    bombText += deflated(QByteArray(64 * 1024 * 1024, 'a'));
    QTest::newRow("png text bomb") << QString() << greyPng(16, 8, 8, pngChunk("zTXt", bombText)) << -1 << damaged;
    QByteArray text("Comment\0\0", 9);
    text += deflated(QByteArray(1024, 'a'));
    QTest::newRow("png with a small text") << QString() << greyPng(16, 8, 8, pngChunk("zTXt", text)) << -1
                                           << int(DecodeStatus::Ok);
    QByteArray badCrc = greyPng(16, 8, 8);
    badCrc[badCrc.size() - 13] = char(badCrc[badCrc.size() - 13] ^ 0x55); // last byte of the IDAT's CRC
    QTest::newRow("png image data crc") << QString() << badCrc << -1 << damaged;

    // VP8L header: 14 bits of width − 1 and of height − 1 after the 0x2F byte.
    auto lossless = [](quint32 width, quint32 height) {
        QByteArray vp8l("\x2F", 1);
        const quint32 bits = (width - 1) | ((height - 1) << 14) | (1u << 28);
        putLe32(vp8l, bits);
        vp8l += QByteArray(16, '\0');
        QByteArray riff("RIFF");
        putLe32(riff, quint32(4 + 8 + vp8l.size()));
        riff += "WEBPVP8L";
        putLe32(riff, quint32(vp8l.size()));
        return riff + vp8l;
    };
    QTest::newRow("webp 16384 x 16384") << QString() << lossless(16384, 16384) << -1 << tooLarge;
    QTest::newRow("webp without its image data") << QString() << lossless(64, 64) << -1 << damaged;
    QTest::newRow("webp lossy cut") << "lossy.webp" << QByteArray() << 200 << damaged;
    QTest::newRow("webp animation cut") << "anim.webp" << QByteArray() << 60 << damaged;
    // VP8X with the animation flag and a canvas of 40000 x 40000 (stored less one).
    QByteArray vp8x("WEBPVP8X\x0a\0\0\0\x02\0\0\0\x3f\x9c\0\x3f\x9c\0", 22);
    vp8x += QByteArray("ANIM\x06\0\0\0\0\0\0\0\0\0", 14);
    QByteArray riff("RIFF");
    putLe32(riff, quint32(vp8x.size()));
    QTest::newRow("webp animation canvas beyond the limit") << QString() << riff + vp8x << -1 << tooLarge;

    QTest::newRow("heic cut") << "plain.heic" << QByteArray() << 400 << damaged;
    QTest::newRow("heic header only") << QString() << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24) << -1
                                      << damaged;
    // Its ispe box patched to claim 60000 x 60000.
    QTest::newRow("heic size beyond the limit") << "plain.heic" << QByteArray("ispe") << -1 << tooLarge;
    // A grid whose own description claims a canvas of 24576 x 28672 while its
    // size property says 63 x 39: libheif would build the canvas it describes.
    QTest::newRow("heic grid canvas beyond the limit") << "grid.heic" << QByteArray("grid") << -1 << tooLarge;
    // The same, its locations declaring 9-byte extent indices, which libheif
    // reads as none: the description is found where libheif finds it.
    QTest::newRow("heic grid canvas beyond the limit, odd index size") << "grid.heic" << QByteArray("grid index")
                                                                        << -1 << tooLarge;
    // Only the alpha plane's grid claims the huge canvas.
    QTest::newRow("heic alpha grid canvas beyond the limit") << "grida.heic" << QByteArray("alpha grid") << -1
                                                             << tooLarge;
    QTest::newRow("avif cut") << "plain.avif" << QByteArray() << 300 << damaged;
}

// Bad and oversized files say why they give no picture, and none is decoded
// at the size it claims.
void TestDecodeModern::badFiles()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, bytes);
    QFETCH(int, cut);
    QFETCH(int, status);
    if (!source.isEmpty()) {
        QByteArray made = fixture(source);
        if (made.isEmpty())
            QSKIP("ImageMagick or the format's tool is not installed");
        if (bytes.endsWith("grid") || bytes == "grid index") {
            // A grid's description is image data kept in the idat box, eight
            // bytes each: the picture's first, then its alpha plane's.
            const qsizetype at = made.indexOf("idat") + (bytes == "alpha grid" ? 8 : 0);
            QVERIFY(at > 0 && made[at + 5] == 0); // 16-bit sizes
            made.replace(at + 8, 4, QByteArray("\x60\x00\x70\x00", 4));
        }
        if (bytes == "grid index") {
            const qsizetype at = made.indexOf("iloc");
            QVERIFY(at > 0 && made[at + 4] == 1 && (made[at + 9] & 15) == 0); // version 1, no index
            made[at + 9] = char(made[at + 9] | 9);
        }
        if (bytes == "ispe") {
            const qsizetype at = made.indexOf("ispe");
            QVERIFY(at > 0);
            QByteArray huge;
            putBe32(huge, 60000);
            putBe32(huge, 60000);
            made.replace(at + 8, 8, huge);
        }
        bytes = made;
    }
    if (cut >= 0)
        bytes.truncate(cut);
    const DecodedPicture picture = decodePicture(span(bytes), QSize(102, 102));
    QVERIFY2(int(picture.status) == status, describe(picture.status));
    QCOMPARE(picture.isNull(), status != int(DecodeStatus::Ok));
}

// A picture libheif has no decoder for shows nothing, and the log says why.
// Every decoder is built into libheif here, so the file names a codec that
// has none: its image item's type turned from HEVC to VVC.
void TestDecodeModern::heifWithoutItsDecoder()
{
    QByteArray bytes = fixture("plain.heic");
    if (bytes.isEmpty())
        QSKIP("ImageMagick or heif-enc is not installed");
    const qsizetype at = bytes.indexOf("hvc1");
    QVERIFY(at > 0);
    bytes.replace(at, 4, "vvc1");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("libheif cannot decode this HEIC .*Unsupported"));
    const DecodedPicture picture = decodePicture(span(bytes), QSize(102, 102));
    QVERIFY(picture.isNull());
    QCOMPARE(picture.status, DecodeStatus::Unsupported);
}

void TestDecodeModern::shrunkWhileDecoding_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QSize>("decodedAt"); // the still's size for the canvas

    const QString big = "{dir}/big.png", biga = "{dir}/biga.png";
    // 1000 x 600 fits to 102 x 61: boxes of 9 give 112 x 67.
    QTest::newRow("png") << "big-rgb.png" << "convert" << QStringList{big, "png24:{out}"} << QSize(112, 67);
    QTest::newRow("png with alpha") << "big-rgba.png" << "convert" << QStringList{biga, "png32:{out}"}
                                    << QSize(112, 67);
    // Each pass's pixels summed straight into the same boxes.
    QTest::newRow("png interlaced") << "big-interlaced.png" << "convert"
                                    << QStringList{big, "-interlace", "PNG", "png24:{out}"} << QSize(112, 67);
    QTest::newRow("webp, by libwebp") << "big.webp" << "cwebp" << QStringList{"-quiet", "-q", "90", big, "-o", "{out}"}
                                      << QSize(102, 61);
    QTest::newRow("webp with alpha") << "biga.webp" << "cwebp"
                                     << QStringList{"-quiet", "-q", "90", biga, "-o", "{out}"} << QSize(102, 61);
    QTest::newRow("heic with alpha") << "biga.heic" << "heif-enc" << QStringList{"-q", "90", biga, "-o", "{out}"}
                                     << QSize(112, 67);
}

// A large picture comes out of the decoder small but placed by its stored
// size, and looks like the whole picture shrunk.
void TestDecodeModern::shrunkWhileDecoding()
{
    QFETCH(QString, name);
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QSize, decodedAt);
    if (!haveTool("convert") || !haveTool(tool))
        QSKIP("ImageMagick or the format's tool is not installed");
    if (!QFile::exists(path("big.png"))) {
        QVERIFY(!run("convert", {"-seed", "4", "-size", "1000x600", "plasma:", "-blur", "0x4", path("big.png")})
                     .isNull());
        QVERIFY(!run("convert", {path("big.png"), "-alpha", "set", "-channel", "A", "-fx", "i / w", "+channel",
                                 "png32:" + path("biga.png")})
                     .isNull());
    }
    const QByteArray bytes = make(name, tool, arguments);
    QVERIFY(!bytes.isEmpty());

    const QSize box(102, 102);
    const DecodedPicture small = decodePicture(span(bytes), box);
    const DecodedPicture whole = decodePicture(span(bytes), QSize());
    QVERIFY(!small.isNull() && !whole.isNull());
    QCOMPARE(small.storedSize, QSize(1000, 600));
    QCOMPARE(small.still.size(), decodedAt);
    const QSize fitted = fitPlacement(small.storedSize, box).size();
    QCOMPARE(fitted, QSize(102, 61));
    QCOMPARE(fittedSize(small.still.size(), box), fitted);
    // Against the whole picture shrunk by Qt: the smooth plasma and alpha
    // ramp differ by rounding and the filters' different footprints only.
    const QImage a = small.still.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = whole.still.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QString where;
    const int difference = maxDifference(a, b, &where, Compare::AsSeen);
    QVERIFY2(difference >= 0 && difference <= 16, qPrintable(QString("off by %1 at %2").arg(difference).arg(where)));
}

void TestDecodeModern::transparencyShowsBackground_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("tolerance");

    const QString half = "{dir}/half.png";
    QTest::newRow("png") << "half-out.png" << "convert" << QStringList{half, "png32:{out}"} << 0;
    QTest::newRow("webp") << "half.webp" << "cwebp" << QStringList{"-quiet", "-lossless", half, "-o", "{out}"} << 0;
    QTest::newRow("heic") << "half.heic" << "heif-enc" << QStringList{"-q", "95", half, "-o", "{out}"} << 12;
}

// The canvas colour shows through transparent pixels of the newer formats,
// as it does through an icon's; opaque pixels cover it.
void TestDecodeModern::transparencyShowsBackground()
{
    QFETCH(QString, name);
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(int, tolerance);
    if (!haveTool("convert") || !haveTool(tool))
        QSKIP("ImageMagick or the format's tool is not installed");
    // 40 x 24: the left half clear, the right half opaque red.
    if (!QFile::exists(path("half.png")))
        QVERIFY(!run("convert", {"-size", "40x24", "xc:red", "-alpha", "set", "-region", "20x24+0+0", "-alpha",
                                 "transparent", "+region", "png32:" + path("half.png")})
                     .isNull());
    const QByteArray bytes = make(name, tool, arguments);
    QVERIFY(!bytes.isEmpty());

    PictureBox canvas;
    canvas.resize(102, 102);
    canvas.setBackgroundColour(0x00FF0000); // blue, as 0x00BBGGRR
    canvas.setPictureBytes(bytes);
    QVERIFY(canvas.hasPicture());
    QCOMPARE(canvas.pictureRect(), QRect(31, 39, 40, 24));
    const QImage snap = canvas.snapshot();
    QCOMPARE(snap.pixel(40, 50), qRgb(0, 0, 255));  // clear: the background
    QCOMPARE(snap.pixel(10, 10), qRgb(0, 0, 255));  // outside the picture
    const QRgb red = snap.pixel(60, 50);
    QVERIFY2(std::abs(qRed(red) - 255) <= tolerance && qGreen(red) <= tolerance && qBlue(red) <= tolerance,
             qPrintable(QString::number(red, 16)));
}

// An animated WebP plays through the same player as a GIF: frames composed
// by libwebp (sub-frames blended onto the ones before), each for its own
// delay, transparent parts showing the canvas colour, as many loops as the
// file asks, then it stays on the last frame.
void TestDecodeModern::animatedWebpPlays()
{
    const QByteArray bytes = fixture("anim.webp");
    if (bytes.isEmpty())
        QSKIP("ImageMagick or img2webp is not installed");

    const auto animation = decodeWebpAnimation(span(bytes));
    QVERIFY(animation);
    QCOMPARE(animation->canvas, QSize(30, 20));
    QCOMPARE(animation->loopCount, 2);
    QCOMPARE(animation->delaysMs, (std::vector<int>{100, 200, 300}));
    const QImage expected[] = {QImage(path("f0.png")), QImage(path("f1.png")), QImage(path("f2.png"))};
    std::unique_ptr<FrameSource> frames = playWebp(animation);
    for (std::size_t i = 0; i < 3; ++i)
        QCOMPARE(maxDifference(frames->compose(i), expected[i]), 0);
    QCOMPARE(maxDifference(frames->compose(0), expected[0]), 0); // back to the start
    // An export reads the same frames from the file's own bytes, no copy.
    std::unique_ptr<FrameSource> streamed = streamAnimation(span(bytes));
    QVERIFY(streamed);
    QCOMPARE(streamed->frameCount(), std::size_t(3));
    QCOMPARE(streamed->loopCount(), 2);
    for (std::size_t i = 0; i < 3; ++i) {
        QCOMPARE(maxDifference(streamed->compose(i), expected[i]), 0);
        QCOMPARE(streamed->delayMs(i), int(100 * (i + 1)));
    }

    PictureBox canvas;
    canvas.resize(102, 102);
    canvas.setBackgroundColour(0x00FF0000);
    canvas.show();
    canvas.setPictureBytes(bytes);
    PicturePlayer *player = canvas.player();
    QVERIFY(player);
    QVERIFY(canvas.isPlaying());
    QCOMPARE(player->placement(), QRect(36, 41, 30, 20));
    const QPoint band(50, 42), square(50, 53), body(40, 58);
    const QRgb centre[] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)};
    for (int loop = 0; loop < 2; ++loop)
        for (std::size_t frame = 0; frame < 3; ++frame) {
            if (loop > 0 || frame > 0)
                player->advance();
            QCOMPARE(canvas.currentFrame(), frame);
            QCOMPARE(player->currentDelay(), int(100 * (frame + 1)));
            const QImage snap = canvas.snapshot();
            QCOMPARE(snap.pixel(band), qRgb(0, 0, 255)); // the clear band: the canvas colour
            QCOMPARE(snap.pixel(square), centre[frame]);
            QCOMPARE(snap.pixel(body), qRgb(255, 0, 0));
        }
    QVERIFY(player->playsFromCache());
    // Two loops asked for, two played: it stays on the last frame.
    player->advance();
    QVERIFY(player->finished());
    QVERIFY(!canvas.isPlaying());
    QCOMPARE(canvas.currentFrame(), std::size_t(2));
    canvas.hide();
    canvas.show();
    QVERIFY(!canvas.isPlaying());
}

// Each frame of a WebP animation is composed on the whole canvas, so a long
// one on a large canvas is cut where the composed pixels reach the cap:
// 1200 one-pixel frames on a canvas of a million pixels keep 1073. The
// frames are listed from the file, not decoded, when it is read.
void TestDecodeModern::longWebpAnimationIsCut()
{
    if (!haveTool("convert") || !haveTool("cwebp"))
        QSKIP("ImageMagick or cwebp is not installed");
    QVERIFY(!make("dot.png", "convert", {"-size", "1x1", "xc:red", "png24:{out}"}).isEmpty());
    const QByteArray dot = make("dot.webp", "cwebp", {"-quiet", "-lossless", "{dir}/dot.png", "-o", "{out}"});
    const QByteArray vp8l = dot.mid(12); // its one chunk, header and all
    QVERIFY(vp8l.startsWith("VP8L"));
    auto put24 = [](QByteArray &out, quint32 v) {
        out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)).append(char((v >> 16) & 0xFF));
    };
    QByteArray body("WEBPVP8X");
    putLe32(body, 10);
    body += QByteArray("\x02\0\0\0", 4);
    put24(body, 999);
    put24(body, 999);
    body += "ANIM";
    putLe32(body, 6);
    body += QByteArray(6, '\0');
    for (int frame = 0; frame < 1200; ++frame) {
        QByteArray anmf;
        put24(anmf, 0);
        put24(anmf, 0);
        put24(anmf, 0);
        put24(anmf, 0);
        put24(anmf, 10);
        anmf.append(char(0));
        anmf += vp8l;
        body += "ANMF";
        putLe32(body, quint32(anmf.size()));
        body += anmf;
    }
    QByteArray riff("RIFF");
    putLe32(riff, quint32(body.size()));
    const QByteArray bytes = riff + body;

    const auto animation = decodeWebpAnimation(span(bytes));
    QVERIFY(animation);
    QCOMPARE(animation->canvas, QSize(1000, 1000));
    QCOMPARE(animation->delaysMs.size(), std::size_t(kMaxAnimationCanvasPixels / 1000000));
}

// Frames are listed when the file is read and decoded as they play: one
// whose picture data is broken leaves the frame before it on screen, and the
// animation goes on.
void TestDecodeModern::webpFrameThatDoesNotDecode()
{
    QByteArray bytes = fixture("anim.webp");
    if (bytes.isEmpty())
        QSKIP("ImageMagick or img2webp is not installed");
    const qsizetype second = bytes.indexOf("ANMF", bytes.indexOf("ANMF") + 4);
    QVERIFY(second > 0);
    const qsizetype picture = bytes.indexOf("VP8", second + 8);
    QVERIFY(picture > second);
    // Its header kept (the file's structure is read whole), the data after
    // it turned to noise.
    const qsizetype size = qsizetype(quint8(bytes[picture + 4])) | qsizetype(quint8(bytes[picture + 5])) << 8;
    const qsizetype header = bytes[picture + 3] == 'L' ? 5 : 10;
    QVERIFY2(size > header && picture + 8 + size <= bytes.size(), qPrintable(QString::number(size)));
    for (qsizetype i = header; i < size; ++i)
        bytes[picture + 8 + i] = char(0xFF);

    const auto animation = decodeWebpAnimation(span(bytes));
    QVERIFY(animation);
    QCOMPARE(animation->delaysMs, (std::vector<int>{100, 200, 300}));
    const std::unique_ptr<FrameSource> frames = playWebp(animation);
    const QImage first = frames->compose(0).copy();
    QVERIFY(!first.isNull());
    QCOMPARE(frames->compose(1), first);
    QCOMPARE(frames->compose(2).size(), animation->canvas);
    QCOMPARE(frames->compose(0), first); // from the start again

    PictureBox canvas;
    canvas.resize(102, 102);
    canvas.show();
    canvas.setPictureBytes(bytes);
    QVERIFY(canvas.player());
    canvas.player()->advance();
    canvas.player()->advance();
    QCOMPARE(canvas.currentFrame(), std::size_t(2));
}

QTEST_MAIN(TestDecodeModern)
#include "test_decode_modern.moc"
