// Writes the benchmarks' BMP and PCX inputs, and the tiny inputs of the smoke
// tests (those include a JPEG and a GIF, so the smoke tests need no other tool).
//
// bench_make_inputs --from PHOTO.jpg --size WxH DIR
//     picture24.bmp, picture8.bmp, picture8.pcx and picture1.pcx of the
//     photo's pixels at that size (8-bit and 1-bit ones dithered, like
//     real scans and screenshots rather than flat colour)
// bench_make_inputs --crafted DIR
//     the files that once cost far more than they show (pcx-long-lines*.pcx,
//     gif-square-on-1x1.gif, gif-one-column.gif) and a 200-megapixel
//     baseline photo, photo-200mp.jpg (16320 x 12240, 36 MB)
// bench_make_inputs --smoke DIR
//     photo.jpg, the four pictures above, animation.gif and small versions
//     of the crafted files, all small; with --face PORTRAIT also a small
//     photo-face.jpg
// bench_make_inputs --from PHOTO.jpg --face PORTRAIT DIR
//     photo-face.jpg: the photo at its size with the portrait composed into
//     it, half the photo's height high, right of the middle (quality 88)
// bench_make_inputs --animation SIZE FRAMES DIR
//     play.gif: a SIZE x SIZE photo-like still with a sticker turning on it,
//     FRAMES frames of 100 ms, looping; after the first frame each one
//     stores only the sticker's square (about a third of the side)

#include "FixtureWriters.h"
#include "decode/Picture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tilvane::fixtures;

bool save(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// A 6 x 6 x 6 colour cube, the rest black.
QList<QRgb> cubePalette()
{
    QList<QRgb> palette(256, qRgb(0, 0, 0));
    for (int i = 0; i < 216; ++i)
        palette[i] = qRgb(i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51);
    return palette;
}

// Ordered (Bayer 4 x 4) dithering, in sixteenths.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

std::uint8_t cubeIndex(QRgb c, int x, int y)
{
    const int t = kBayer[y & 3][x & 3];
    const auto level = [t](int v) { return std::min(5, (v * 5 * 16 + t * 255) / (255 * 16)); };
    return static_cast<std::uint8_t>(level(qRed(c)) * 36 + level(qGreen(c)) * 6 + level(qBlue(c)));
}

bool blackOrWhite(QRgb c, int x, int y) { return qGray(c) * 16 > (kBayer[y & 3][x & 3] * 2 + 1) * 255 / 2; }

const QRgb *rowOf(const QImage &image, int y) { return reinterpret_cast<const QRgb *>(image.constScanLine(y)); }

QByteArray bmp24(const QImage &image)
{
    QList<QByteArray> rows;
    for (int y = 0; y < image.height(); ++y) {
        QByteArray row;
        row.reserve(image.width() * 3);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = rowOf(image, y)[x];
            row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        }
        rows.append(row);
    }
    return bmpFile(40, image.width(), image.height(), 24, {}, rows);
}

// The picture's pixels dithered to the colour cube, one byte each.
QByteArray cubeRow(const QImage &image, int y)
{
    QByteArray row(image.width(), '\0');
    for (int x = 0; x < image.width(); ++x)
        row[x] = char(cubeIndex(rowOf(image, y)[x], x, y));
    return row;
}

QByteArray bmp8(const QImage &image)
{
    QList<QByteArray> rows;
    for (int y = 0; y < image.height(); ++y)
        rows.append(cubeRow(image, y));
    return bmpFile(40, image.width(), image.height(), 8, cubePalette(), rows);
}

QByteArray pcx8(const QImage &image)
{
    const int bytesPerLine = (image.width() + 1) & ~1;
    QByteArray data;
    for (int y = 0; y < image.height(); ++y)
        data.append(pcxRunLength(cubeRow(image, y).leftJustified(bytesPerLine, '\0')));
    return pcxFile(5, 8, 1, QRect(0, 0, image.width(), image.height()), bytesPerLine, data, cubePalette());
}

QByteArray pcx1(const QImage &image)
{
    const int bytesPerLine = ((image.width() + 7) / 8 + 1) & ~1;
    QByteArray data;
    for (int y = 0; y < image.height(); ++y) {
        QByteArray line(bytesPerLine, '\0');
        for (int x = 0; x < image.width(); ++x)
            if (blackOrWhite(rowOf(image, y)[x], x, y))
                line[x / 8] = char(quint8(line[x / 8]) | (0x80 >> (x % 8)));
        data.append(pcxRunLength(line));
    }
    return pcxFile(3, 1, 1, QRect(0, 0, image.width(), image.height()), bytesPerLine, data, {});
}

QByteArray jpeg(const QImage &image)
{
    return jpegFile({image.width(), image.height(), 3}, [&image](int y, std::uint8_t *row) {
        for (int x = 0; x < image.width(); ++x, row += 3) {
            const QRgb c = rowOf(image, y)[x];
            row[0] = static_cast<std::uint8_t>(qRed(c));
            row[1] = static_cast<std::uint8_t>(qGreen(c));
            row[2] = static_cast<std::uint8_t>(qBlue(c));
        }
    });
}

// A small animation: a square moving over a gradient, each frame 100 ms.
QByteArray smallAnimation(int size, int frames)
{
    GifBuilder gif(size, size, cubePalette());
    for (int f = 0; f < frames; ++f) {
        std::vector<int> indices;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const bool square = std::abs(x - f * size / frames) < size / 4 && std::abs(y - size / 2) < size / 4;
                indices.push_back(square ? 5 : cubeIndex(qRgb(x * 255 / size, y * 255 / size, 128), x, y));
            }
        gif.control(1, 10).rawImage(QRect(0, 0, size, size), 8, lzw(indices, 8));
    }
    return gif.finish();
}

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 255));
    return image;
}

bool writePictures(const QImage &image, const QDir &dir)
{
    return save(dir.filePath("picture24.bmp"), bmp24(image)) && save(dir.filePath("picture8.bmp"), bmp8(image))
        && save(dir.filePath("picture8.pcx"), pcx8(image)) && save(dir.filePath("picture1.pcx"), pcx1(image));
}

// A large phone photo's stand-in, cheap to make: smooth waves with grain on
// top, so that it compresses like a photo (about 0.18 bytes a pixel here)
// rather than like flat colour.
QByteArray syntheticPhoto(int width, int height)
{
    std::vector<float> across(static_cast<std::size_t>(width)), down(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x)
        across[static_cast<std::size_t>(x)] = std::sin(x * 0.0011f) * 60 + std::sin(x * 0.0173f) * 12;
    for (int y = 0; y < height; ++y)
        down[static_cast<std::size_t>(y)] = std::cos(y * 0.0013f) * 60 + std::cos(y * 0.0191f) * 12;
    return jpegFile({width, height, 3, 90}, [&](int y, std::uint8_t *row) {
        std::uint32_t seed = 2166136261u ^ (static_cast<std::uint32_t>(y) * 16777619u);
        const auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
        for (int x = 0; x < width; ++x, row += 3) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>((seed >> 24) % 13) - 6;
            const int base = 128 + static_cast<int>(across[static_cast<std::size_t>(x)] + down[static_cast<std::size_t>(y)]);
            row[0] = clamp(base + 20 + grain);
            row[1] = clamp(base - 10 + (x >> 7) % 30 + grain);
            row[2] = clamp(255 - base + grain);
        }
    });
}

// The crafted files at the size that made them costly, or a few kilobytes.
bool writeCrafted(const QDir &dir, bool small)
{
    const int height = small ? 64 : 32767;
    const int line = small ? 4096 : 65535;
    const std::int64_t runs = pcxRunsToFill(height, line);
    const int square = small ? 4096 : 65535;
    const QSize column(small ? 4096 : 65535, small ? 64 : 32767);
    return save(dir.filePath("pcx-long-lines.pcx"), pcxZeroRuns(1, height, line, runs))
        && save(dir.filePath("pcx-long-lines-cut.pcx"), pcxZeroRuns(1, height, line, (runs + 1) / 2))
        && save(dir.filePath("gif-square-on-1x1.gif"),
                gifLongStringFrame(QSize(1, 1), QSize(square, square), gifRepeatsToCover(std::int64_t{square} * square)))
        && save(dir.filePath("gif-one-column.gif"),
                gifLongStringFrame(QSize(1, column.height()), column,
                                   gifRepeatsToCover(std::int64_t{column.width()} * column.height())));
}

// LZW as encoders write it: strings grow in a table of up to 4096 entries,
// cleared when full; a code widens after the one that fills its width.
QByteArray lzwCompress(const std::vector<std::uint8_t> &indices, int minimumCodeSize)
{
    const int clear = 1 << minimumCodeSize;
    // child[code * 256 + index]: the code of that string plus that index, 0 for none.
    std::vector<std::uint16_t> child(4096 * 256, 0);
    QList<QPair<int, int>> codes;
    codes.reserve(qsizetype(indices.size() / 2));
    int width = minimumCodeSize + 1;
    int next = clear + 2;
    const auto put = [&](int code) {
        codes.append({code, width});
        if (next >= (1 << width) && width < 12)
            ++width;
    };
    put(clear);
    int prefix = -1;
    for (const std::uint8_t index : indices) {
        if (prefix < 0) {
            prefix = index;
            continue;
        }
        std::uint16_t &slot = child[std::size_t(prefix) * 256 + index];
        if (slot != 0) {
            prefix = slot;
            continue;
        }
        put(prefix);
        if (next >= 4095) {
            put(clear);
            std::fill(child.begin(), child.end(), std::uint16_t(0));
            width = minimumCodeSize + 1;
            next = clear + 2;
        } else {
            slot = static_cast<std::uint16_t>(next++);
        }
        prefix = index;
    }
    if (prefix >= 0)
        put(prefix);
    put(clear + 1);
    return packCodes(codes);
}

// A photo-sized animation as a sticker over a picture makes it: the whole
// picture once, then only the square where the sticker turns.
QByteArray stickerAnimation(int side, int frames)
{
    const int sticker = side * 9 / 25;
    const QRect square((side - sticker) / 2, (side - sticker) / 2, sticker, sticker);
    const auto background = [side](int x, int y) {
        const double wave = std::sin(x * 0.004) * 50 + std::cos(y * 0.005) * 50 + std::sin((x + y) * 0.013) * 14;
        const int base = 128 + static_cast<int>(wave);
        return qRgb(std::clamp(base + 30, 0, 255), std::clamp(base - 20 + x * 40 / side, 0, 255),
                    std::clamp(255 - base, 0, 255));
    };
    GifBuilder gif(side, side, cubePalette());
    gif.loop(0);
    std::vector<std::uint8_t> indices(std::size_t(side) * std::size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            indices[std::size_t(y) * std::size_t(side) + std::size_t(x)] = cubeIndex(background(x, y), x, y);
    gif.control(1, 10).rawImage(QRect(0, 0, side, side), 8, lzwCompress(indices, 8));

    const double radius = sticker / 2.0;
    indices.resize(std::size_t(sticker) * std::size_t(sticker));
    for (int f = 1; f < frames; ++f) {
        const double turn = f * 2 * M_PI / frames;
        for (int y = 0; y < sticker; ++y)
            for (int x = 0; x < sticker; ++x) {
                const double dx = x + 0.5 - radius, dy = y + 0.5 - radius;
                const double r = std::hypot(dx, dy);
                const int px = square.x() + x, py = square.y() + y;
                QRgb colour = background(px, py);
                if (r < radius) {
                    // Eight coloured blades with a soft rim, turning.
                    const double angle = std::atan2(dy, dx) + turn;
                    const double blade = 0.5 + 0.5 * std::sin(angle * 8 + r * 0.01);
                    const int shade = static_cast<int>(255 * (1 - r / radius * 0.4));
                    colour = qRgb(static_cast<int>(shade * blade), static_cast<int>(shade * (1 - blade)),
                                  static_cast<int>(128 + 100 * std::cos(angle * 3)));
                }
                indices[std::size_t(y) * std::size_t(sticker) + std::size_t(x)] = cubeIndex(colour, px, py);
            }
        gif.control(1, 10).rawImage(square, 8, lzwCompress(indices, 8));
    }
    return gif.finish();
}

// The photo with the portrait in it, half its height high, right of the
// middle, where a photographer might have put a person.
QByteArray withPortrait(const QImage &photo, const QString &portraitPath)
{
    const QImage portrait = QImage(portraitPath).convertToFormat(QImage::Format_RGB32);
    if (portrait.isNull())
        return {};
    QImage picture = photo.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int side = picture.height() / 2;
    painter.drawImage(QRect(picture.width() / 2, picture.height() / 4, side, side), portrait);
    painter.end();
    return jpegFile({picture.width(), picture.height(), 3, 88}, [&picture](int y, std::uint8_t *row) {
        for (int x = 0; x < picture.width(); ++x, row += 3) {
            const QRgb c = rowOf(picture, y)[x];
            row[0] = static_cast<std::uint8_t>(qRed(c));
            row[1] = static_cast<std::uint8_t>(qGreen(c));
            row[2] = static_cast<std::uint8_t>(qBlue(c));
        }
    });
}

int usage(const char *self)
{
    std::fprintf(stderr, "usage: %s --from PHOTO.jpg --size WxH DIR | --from PHOTO.jpg --face PORTRAIT DIR"
                         " | --crafted DIR | --smoke DIR [--face PORTRAIT] | --animation SIZE FRAMES DIR\n", self);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string from, dirName, face;
    QSize size;
    bool smoke = false;
    bool crafted = false;
    int animationSide = 0, animationFrames = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--from" && i + 1 < argc)
            from = argv[++i];
        else if (arg == "--size" && i + 1 < argc) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2)
                size = QSize(w, h);
        } else if (arg == "--face" && i + 1 < argc)
            face = argv[++i];
        else if (arg == "--smoke")
            smoke = true;
        else if (arg == "--crafted")
            crafted = true;
        else if (arg == "--animation" && i + 2 < argc) {
            animationSide = std::atoi(argv[++i]);
            animationFrames = std::atoi(argv[++i]);
        }
        else
            dirName = arg;
    }
    const bool animation = animationSide > 0 && animationFrames > 1;
    if (dirName.empty() || (!smoke && !crafted && !animation && (from.empty() || (size.isEmpty() && face.empty()))))
        return usage(argv[0]);
    QDir dir(QString::fromStdString(dirName));
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;

    if (smoke) {
        const QImage small = gradient(96, 64);
        const bool ok = save(dir.filePath("photo.jpg"), jpeg(gradient(800, 600))) && writePictures(small, dir)
            && save(dir.filePath("animation.gif"), smallAnimation(32, 4)) && writeCrafted(dir, true)
            && (face.empty() || save(dir.filePath("photo-face.jpg"), withPortrait(gradient(900, 600), QString::fromStdString(face))));
        return ok ? 0 : 1;
    }
    if (animation)
        return save(dir.filePath("play.gif"), stickerAnimation(animationSide, animationFrames)) ? 0 : 1;
    if (crafted)
        return writeCrafted(dir, false) && save(dir.filePath("photo-200mp.jpg"), syntheticPhoto(16320, 12240)) ? 0 : 1;
    QFile in(QString::fromStdString(from));
    const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    if (!face.empty()) {
        const QImage photo = tilvane::decode::decodeJpeg(tilvane::bytesOf(bytes));
        const QByteArray composed = photo.isNull() ? QByteArray() : withPortrait(photo, QString::fromStdString(face));
        if (composed.isEmpty()) {
            std::fprintf(stderr, "%s or %s cannot be read\n", from.c_str(), face.c_str());
            return 1;
        }
        return save(dir.filePath("photo-face.jpg"), composed) ? 0 : 1;
    }
    QImage photo = tilvane::decode::decodeJpeg(tilvane::bytesOf(bytes), size);
    if (photo.isNull()) {
        std::fprintf(stderr, "%s: not a JPEG our decoder reads\n", from.c_str());
        return 1;
    }
    if (photo.size() != size)
        photo = photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return writePictures(photo.convertToFormat(QImage::Format_RGB32), dir) ? 0 : 1;
}
