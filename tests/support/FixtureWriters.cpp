/*
 * Writes picture and archive files byte by byte for decoder tests: BMP, icon, GIF, PCX, WebP, PNG,
 * JPEG and ZIP. Because every header field is set by hand, a test can state sizes, counts and
 * offsets that an ordinary encoder would not write. Several makers build small inputs that decode
 * to very large images: LZW strings of maximum length, PCX runs and deflate matches.
 * craftedMemoryFiles lists the large-dimension cases, each with a maker that takes a scratch
 * directory. tinyReferenceFile and referenceCommand give an outside decoder's small baseline file
 * and its command line. measureRun starts the test program again in --measure mode, whose
 * measureMain forks, runs the command and prints the exit code, peak memory and wall time for
 * measureRun to parse.
 */
#include "FixtureWriters.h"

#include "core/Binary.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <span>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <jpeglib.h>
#include <zlib.h>

namespace tilvane::fixtures {

using binary::appendLe16;
using binary::appendLe32;

namespace {

// Palette entries go in blue, green, red order; BMP info headers and icons add a fourth zero byte,
// the 12-byte core header does not.
void appendBgr(QByteArray &out, QRgb c, bool withReserved)
{
    out.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
    if (withReserved)
        out.append('\0');
}

// Codes packed least significant bit first.
class BitPacker {
public:
    // Appends the low width bits of code above the bits already waiting. code must fit in width
    // bits and width must be at most 24, since up to 7 bits can wait in the 32-bit buffer.
    void put(int code, int width)
    {
        buffer_ |= std::uint32_t(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            bits_.append(char(buffer_ & 0xFF));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    // The bits in sub-blocks of up to 255 bytes.
    QByteArray subBlocks(bool terminate)
    {
        // A partial last byte is flushed with zero high bits.
        if (count_ > 0)
            bits_.append(char(buffer_ & 0xFF));
        buffer_ = 0;
        count_ = 0;
        QByteArray out;
        out.reserve(bits_.size() + bits_.size() / 255 + 2);
        // Each sub-block is a length byte followed by up to 255 data bytes: 600 bytes become
        // blocks of 255, 255 and 90. terminate adds the zero-length block that ends the data.
        for (qsizetype i = 0; i < bits_.size(); i += 255) {
            const qsizetype n = std::min<qsizetype>(255, bits_.size() - i);
            out.append(char(n)).append(bits_.constData() + i, n);
        }
        if (terminate)
            out.append('\0');
        return out;
    }

private:
    QByteArray bits_;
    std::uint32_t buffer_ = 0;
    int count_ = 0;
};

} // namespace

QByteArray bmpFile(int headerSize, int width, int height, int bitCount, const QList<QRgb> &palette,
                   const QList<QByteArray> &rows, bool topDown, int compression, qint64 coloursUsed)
{
    QByteArray info;
    // The 12-byte header stores width and height in 16 bits and has no compression, resolution or
    // colour-count fields.
    if (headerSize == 12) {
        appendLe32(info, 12);
        appendLe16(info, std::uint32_t(width));
        appendLe16(info, std::uint32_t(height));
        appendLe16(info, 1);
        appendLe16(info, std::uint32_t(bitCount));
    } else {
        appendLe32(info, std::uint32_t(headerSize));
        appendLe32(info, std::uint32_t(width));
        // Larger headers store a negative height when rows run from top to bottom.
        appendLe32(info, std::uint32_t(topDown ? -height : height));
        appendLe16(info, 1);
        appendLe16(info, std::uint32_t(bitCount));
        appendLe32(info, std::uint32_t(compression));
        appendLe32(info, 0);
        appendLe32(info, 2835);
        appendLe32(info, 2835);
        // A negative coloursUsed writes the palette's own size.
        appendLe32(info, std::uint32_t(coloursUsed >= 0 ? coloursUsed : palette.size()));
        appendLe32(info, 0);
        // Header sizes above 40 are padded with zeros.
        info.append(QByteArray(headerSize - 40, '\0'));
    }
    QByteArray table;
    for (QRgb c : palette)
        appendBgr(table, c, headerSize != 12);
    QByteArray pixels;
    // Each row is padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes, so the stride
    // is 12.
    const qsizetype stride = (qsizetype(width) * bitCount + 31) / 32 * 4;
    pixels.reserve(stride * rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // rows are given top row first. Unless topDown is set they are written in reverse, bottom
        // row first. A row longer than stride is kept whole, not cut.
        const QByteArray &row = rows[topDown ? i : rows.size() - 1 - i];
        pixels.append(row);
        pixels.append(QByteArray(std::max<qsizetype>(0, stride - row.size()), '\0'));
    }
    QByteArray file("BM");
    appendLe32(file, std::uint32_t(14 + info.size() + table.size() + pixels.size()));
    appendLe32(file, 0);
    // The pixel offset counts the 14-byte file header, the info header and the palette.
    appendLe32(file, std::uint32_t(14 + info.size() + table.size()));
    return file + info + table + pixels;
}

QByteArray iconBitmap(int width, int height, int bitCount, const QList<QRgb> &palette,
                      const std::function<QByteArray(int row)> &colourRow,
                      const std::function<QByteArray(int row)> &maskRow, int storedHeight)
{
    QByteArray out;
    appendLe32(out, 40);
    appendLe32(out, std::uint32_t(width));
    // The stored height defaults to twice height, covering the colour rows and the mask rows that
    // follow them.
    appendLe32(out, std::uint32_t(storedHeight >= 0 ? storedHeight : height * 2));
    appendLe16(out, 1);
    appendLe16(out, std::uint32_t(bitCount));
    for (int i = 0; i < 4; ++i)
        appendLe32(out, 0);
    appendLe32(out, std::uint32_t(palette.size()));
    appendLe32(out, 0);
    for (QRgb c : palette)
        appendBgr(out, c, true);
    const int stride = (width * bitCount + 31) / 32 * 4;
    const int maskStride = (width + 31) / 32 * 4;
    for (int r = height - 1; r >= 0; --r)
        out.append(colourRow(r).leftJustified(stride, '\0', true));
    for (int r = height - 1; r >= 0; --r)
        out.append(maskRow(r).leftJustified(maskStride, '\0', true));
    return out;
}

QByteArray solidIcon(int size, QRgb colour)
{
    return iconBitmap(size, size, 24, {}, [&](int) {
        QByteArray row;
        for (int x = 0; x < size; ++x)
            appendBgr(row, colour, false);
        return row;
    }, [](int) { return QByteArray(); });
}

QByteArray iconFile(int type, const QList<IconEntry> &entries)
{
    QByteArray out;
    appendLe16(out, 0);
    appendLe16(out, std::uint32_t(type));
    appendLe16(out, std::uint32_t(entries.size()));
    // Image data starts after the 6-byte header and one 16-byte directory entry per image: with
    // two entries, the first image's data lies at 38.
    qint64 at = 6 + 16 * entries.size();
    QByteArray data;
    for (const IconEntry &e : entries) {
        out.append(char(e.width)).append(char(e.height)).append(char(e.colours)).append('\0');
        appendLe16(out, 1);
        appendLe16(out, 32);
        // A non-negative size or offset in an entry overrides the real one. The running offset
        // still advances by the data actually appended.
        appendLe32(out, std::uint32_t(e.size >= 0 ? e.size : e.data.size()));
        appendLe32(out, std::uint32_t(e.offset >= 0 ? e.offset : at));
        at += e.data.size();
        data.append(e.data);
    }
    return out + data;
}

QByteArray packCodes(const QList<QPair<int, int>> &codes, bool terminate)
{
    BitPacker bits;
    for (auto [code, width] : codes)
        bits.put(code, width);
    // Without terminate, the data stops after the last sub-block with no zero-length block.
    return bits.subBlocks(terminate);
}

QByteArray lzw(const std::vector<int> &indices, int minimumCodeSize)
{
    const int clear = 1 << minimumCodeSize;
    const int width = minimumCodeSize + 1;
    BitPacker bits;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // A clear code before every clear − 2 indices keeps the decoder's table small enough that
        // its codes never widen, so every code is written at width bits. With minimumCodeSize 2,
        // clear is 4 and comes before every second index.
        if (i % std::size_t(clear - 2) == 0)
            bits.put(clear, width);
        bits.put(indices[i], width);
    }
    // The code after clear ends the image data.
    bits.put(clear + 1, width);
    return bits.subBlocks(true);
}

QByteArray lzwLongStrings(std::int64_t repeats)
{
    constexpr int kClear = 4;
    constexpr int kTableSize = 4096;
    BitPacker bits;
    int width = 3;
    bits.put(kClear, width);
    // A clear code, then pixel 0 as a literal, at 3 bits, the starting width that minimum code
    // size 2 gives.
    bits.put(0, width);
    // Each code names the entry being made: the previous string and its
    // first pixel again, one longer each time. A decoder widens its codes
    // once the entry it has just made fills the current width.
    for (int next = kClear + 2; next < kTableSize; ++next) {
        bits.put(next, width);
        // The width grows from 3 to 12 bits, with the last step at entry 2047. Entry 4095 fills
        // the 4096-entry table, which is never cleared afterwards.
        if (next + 1 == (1 << width) && width < 12)
            ++width;
    }
    for (std::int64_t i = 0; i < repeats; ++i)
        bits.put(kTableSize - 1, 12);
    bits.put(kClear + 1, 12);
    return bits.subBlocks(true);
}

GifBuilder::GifBuilder(int width, int height, const QList<QRgb> &global, const char *version)
{
    bytes.append(version);
    appendLe16(bytes, std::uint32_t(width));
    appendLe16(bytes, std::uint32_t(height));
    // Writes the global-table flag and the table's size exponent; an empty table sets neither, and
    // no table is written.
    bytes.append(char(global.isEmpty() ? 0 : 0x80 | tableBits(global.size())));
    bytes.append('\0').append('\0');
    appendTable(global);
}

int GifBuilder::tableBits(qsizetype entries)
{
    int bits = 0;
    // Finds the smallest bits with 2 << bits ≥ entries: 4 entries give 1 and a table of 4; 5
    // entries give 2 and a table of 8, with the extra entries written as black.
    while ((2 << bits) < entries)
        ++bits;
    return bits;
}

void GifBuilder::appendTable(const QList<QRgb> &table)
{
    if (table.isEmpty())
        return;
    const int entries = 2 << tableBits(table.size());
    for (int i = 0; i < entries; ++i) {
        const QRgb c = i < table.size() ? table[i] : 0;
        bytes.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
}

GifBuilder &GifBuilder::control(int disposal, int delay, int transparent)
{
    bytes.append("\x21\xF9\x04", 3);
    // Puts disposal above the transparency flag, which is set only for a non-negative transparent
    // index; a negative index is written as 0.
    bytes.append(char((disposal << 2) | (transparent >= 0 ? 1 : 0)));
    appendLe16(bytes, std::uint32_t(delay));
    bytes.append(char(std::max(transparent, 0))).append('\0');
    return *this;
}

GifBuilder &GifBuilder::loop(int count)
{
    bytes.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    // The count is written in 16 bits.
    appendLe16(bytes, std::uint32_t(count));
    bytes.append('\0');
    return *this;
}

GifBuilder &GifBuilder::rawImage(QRect rect, int minimumCodeSize, const QByteArray &data, const QList<QRgb> &local,
                                 bool interlaced)
{
    bytes.append(',');
    appendLe16(bytes, std::uint32_t(rect.x()));
    appendLe16(bytes, std::uint32_t(rect.y()));
    appendLe16(bytes, std::uint32_t(rect.width()));
    appendLe16(bytes, std::uint32_t(rect.height()));
    // Local-table flag and size exponent as in the header, plus the interlace flag.
    bytes.append(char((local.isEmpty() ? 0 : 0x80 | tableBits(local.size())) | (interlaced ? 0x40 : 0)));
    appendTable(local);
    // data must already be in sub-blocks ending with the terminator, as lzw and lzwLongStrings
    // return it.
    bytes.append(char(minimumCodeSize)).append(data);
    return *this;
}

GifBuilder &GifBuilder::image(QRect rect, const std::vector<int> &indices, const QList<QRgb> &local)
{
    // Encodes at minimum code size 2, so indices must be 0 to 3.
    return rawImage(rect, 2, lzw(indices, 2), local);
}

std::vector<int> filled(int count, int index)
{
    return std::vector<int>(std::size_t(count), index);
}

QByteArray pcxFile(int version, int bitsPerPixel, int planes, QRect window, int bytesPerLine,
                   const QByteArray &data, const QList<QRgb> &palette)
{
    QByteArray out;
    // The window's right and bottom are QRect's inclusive edges, so a window 8192 wide starting at
    // 0 stores 8191.
    out.append('\x0A').append(char(version)).append('\x01').append(char(bitsPerPixel));
    appendLe16(out, std::uint32_t(window.left()));
    appendLe16(out, std::uint32_t(window.top()));
    appendLe16(out, std::uint32_t(window.right()));
    appendLe16(out, std::uint32_t(window.bottom()));
    appendLe16(out, 72);
    appendLe16(out, 72);
    for (int i = 0; i < 16; ++i)
        out.append(QByteArray(3, i == 1 ? '\xFF' : '\0'));
    out.append('\0').append(char(planes));
    appendLe16(out, std::uint32_t(bytesPerLine));
    appendLe16(out, 1);
    // The header is padded to 128 bytes before the data.
    out.append(QByteArray(128 - out.size(), '\0'));
    out.append(data);
    // A non-empty palette is written after the marker byte as 256 entries, with missing entries
    // filled in black.
    if (!palette.isEmpty()) {
        out.append('\x0C');
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
            out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
    }
    return out;
}

QByteArray pcxRunLength(const QByteArray &line)
{
    QByteArray out;
    for (qsizetype i = 0; i < line.size();) {
        qsizetype run = 1;
        while (i + run < line.size() && run < 63 && line[i + run] == line[i])
            ++run;
        // The low six bits of a count byte hold the run length, so runs stop at 63. A lone byte of
        // 0xC0 or more is written as a run of one so that it is not read as a count: 05 05 05 C1
        // becomes C3 05 C1 C1.
        if (run > 1 || quint8(line[i]) >= 0xC0)
            out.append(char(0xC0 | run));
        out.append(line[i]);
        i += run;
    }
    return out;
}

QByteArray pcxZeroRuns(int width, int height, int bytesPerLine, std::int64_t runs)
{
    // Each pair is the count byte 0xFF, a run of 63, followed by a zero. So runs pairs decode to
    // 63 × runs zero bytes from only 2 × runs bytes.
    QByteArray data(qsizetype(runs) * 2, '\0');
    for (qsizetype i = 0; i < data.size(); i += 2)
        data[i] = char(0xFF);
    QList<QRgb> grey;
    for (int i = 0; i < 256; ++i)
        grey.append(qRgb(i, i, i));
    // 8 bits and one plane, with a palette of 256 grey levels.
    return pcxFile(5, 8, 1, QRect(0, 0, width, height), bytesPerLine, data, grey);
}

std::int64_t pcxRunsToFill(int height, int bytesPerLine)
{
    // The number of 63-byte runs that covers every line, rounded up: 8192 lines of 8192 bytes are
    // 67,108,864 bytes, which need 1,065,221 runs.
    return (std::int64_t{height} * bytesPerLine + 62) / 63;
}

QByteArray gifLongStringFrame(QSize screen, QSize frame, std::int64_t repeats, bool interlaced)
{
    // One frame of size frame at minimum code size 2 over a four-colour global table; its data is
    // repeats of the longest string.
    return GifBuilder(screen.width(), screen.height(), {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)})
        .rawImage(QRect(QPoint(0, 0), frame), 2, lzwLongStrings(repeats), {}, interlaced)
        .finish();
}

std::int64_t gifRepeatsToCover(std::int64_t pixels)
{
    // A literal, then strings of 2 to 4091 pixels while the table fills.
    constexpr std::int64_t kLongest = 4091;
    // Entries 6 to 4095 are 4090 strings of 2 to 4091 pixels, which add up to 8,370,185, plus the
    // first literal.
    constexpr std::int64_t kWhileFilling = 1 + (2 + kLongest) * (kLongest - 1) / 2;
    // Repeats of the longest string cover what remains, rounded up: 8192 × 8192 pixels need
    // 14,359.
    return pixels <= kWhileFilling ? 0 : (pixels - kWhileFilling + kLongest - 1) / kLongest;
}

QByteArray gifFilledFrames(QSize screen, QSize frame, int frames, int disposal, bool interlaced)
{
    GifBuilder gif(screen.width(), screen.height(), {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});
    // Only an image with more than one frame gets the loop block.
    if (frames > 1)
        gif.loop(0);
    // One stream, sized to cover a single frame, serves every frame.
    const QByteArray data = lzwLongStrings(gifRepeatsToCover(std::int64_t{frame.width()} * frame.height()));
    for (int i = 0; i < frames; ++i)
        gif.control(disposal, 1).rawImage(QRect(QPoint(0, 0), frame), 2, data, {}, interlaced);
    return gif.finish();
}

namespace {

// Bits packed least significant first, as VP8L reads them.
class LsbBits {
public:
    void put(std::uint32_t value, int width)
    {
        // Adds one bit at a time, starting a new zero byte whenever the previous one is full.
        for (int i = 0; i < width; ++i) {
            if (count_ == 0)
                bytes_.append('\0');
            if ((value >> i) & 1u)
                bytes_[bytes_.size() - 1] = char(quint8(bytes_.back()) | (1u << count_));
            count_ = (count_ + 1) % 8;
        }
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    int count_ = 0;
};

void appendLe24(QByteArray &out, std::uint32_t value)
{
    out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF)).append(char((value >> 16) & 0xFF));
}

QByteArray riffChunk(const char *fourcc, const QByteArray &payload)
{
    // The size field holds the payload length. An odd payload gets a zero pad byte that the size
    // does not count.
    QByteArray chunk(fourcc, 4);
    appendLe32(chunk, std::uint32_t(payload.size()));
    chunk += payload;
    if (payload.size() % 2)
        chunk.append('\0');
    return chunk;
}

QByteArray riffWebp(const QByteArray &chunks)
{
    QByteArray out("RIFF");
    // The RIFF size counts the WEBP tag and every chunk after it.
    appendLe32(out, std::uint32_t(4 + chunks.size()));
    return out + "WEBP" + chunks;
}

// The VP8L bitstream of one colour: no transform, no colour cache, one
// group of prefix codes each holding a single symbol (read with no bits).
QByteArray vp8lSolid(QSize size, QRgb colour)
{
    LsbBits bits;
    bits.put(0x2F, 8);
    // Width and height are stored minus one in 14 bits each, so sizes from 1 to 16384 fit.
    bits.put(std::uint32_t(size.width() - 1), 14);
    bits.put(std::uint32_t(size.height() - 1), 14);
    // The alpha bit is set only when the colour is not fully opaque.
    bits.put(qAlpha(colour) < 255 ? 1 : 0, 1);
    bits.put(0, 3);
    bits.put(0, 1); // no transform
    bits.put(0, 1); // no colour cache
    bits.put(0, 1); // no meta prefix codes
    const auto single = [&bits](int symbol) {
        bits.put(1, 1); // simple code
        bits.put(0, 1); // one symbol
        bits.put(1, 1); // of eight bits
        bits.put(std::uint32_t(symbol), 8);
    };
    // The codes go in the order green, red, blue, alpha, distance; with one symbol each, every
    // pixel decodes to colour.
    single(qGreen(colour));
    single(qRed(colour));
    single(qBlue(colour));
    single(qAlpha(colour));
    single(0); // distance
    return bits.bytes() + QByteArray(8, '\0');
}

} // namespace

QByteArray webpLosslessSolid(QSize size, QRgb colour)
{
    return riffWebp(riffChunk("VP8L", vp8lSolid(size, colour)));
}

QByteArray webpAnimationOfSolids(QSize canvas, const QList<QRect> &frames, const QList<QRgb> &colours)
{
    QByteArray vp8x;
    vp8x.append(char(0x02 | 0x10)).append(3, '\0'); // animation, alpha
    // The canvas width and height are stored minus one in 24 bits.
    appendLe24(vp8x, std::uint32_t(canvas.width() - 1));
    appendLe24(vp8x, std::uint32_t(canvas.height() - 1));
    QByteArray anim;
    // The ANIM chunk: a background field with all bits set, then a loop count of 0.
    appendLe32(anim, 0xFFFFFFFFu);
    appendLe16(anim, 0);
    QByteArray chunks = riffChunk("VP8X", vp8x) + riffChunk("ANIM", anim);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QRect &r = frames[i];
        QByteArray anmf;
        // Frame offsets are stored halved, so an odd x or y is rounded down to an even one.
        appendLe24(anmf, std::uint32_t(r.x() / 2));
        appendLe24(anmf, std::uint32_t(r.y() / 2));
        appendLe24(anmf, std::uint32_t(r.width() - 1));
        appendLe24(anmf, std::uint32_t(r.height() - 1));
        // Each frame has a duration of 100 and a flags byte of 0.
        appendLe24(anmf, 100);
        anmf.append('\0');
        // Colours cycle through the list frame by frame; an empty list gives red.
        anmf += riffChunk("VP8L", vp8lSolid(r.size(), colours.isEmpty() ? qRgb(255, 0, 0) : colours[i % colours.size()]));
        chunks += riffChunk("ANMF", anmf);
    }
    return riffWebp(chunks);
}

namespace {

void appendBe32(QByteArray &out, std::uint32_t value)
{
    out.append(char(value >> 24)).append(char((value >> 16) & 0xFF)).append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
}

void appendPngChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    // The length counts only the data; the CRC covers the type and the data.
    appendBe32(out, std::uint32_t(data.size()));
    QByteArray body(type, 4);
    body += data;
    out += body;
    appendBe32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

} // namespace

QByteArray pngStreamed(QSize size, bool alpha, bool interlaced, const std::function<void(int y, std::uint8_t *row)> &row)
{
    const int width = size.width(), height = size.height(), channels = alpha ? 4 : 3;
    z_stream z{};
    // Returns empty bytes if zlib cannot be set up.
    if (deflateInit(&z, 6) != Z_OK)
        return {};
    QByteArray idat;
    std::vector<std::uint8_t> out(1 << 16);
    // Deflates data through a 64 KiB buffer and appends the output to idat. It repeats while a
    // call fills the buffer and, for Z_FINISH, while input remains.
    const auto feed = [&](const std::uint8_t *data, std::size_t n, int flush) {
        z.next_in = const_cast<Bytef *>(data);
        z.avail_in = uInt(n);
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<const char *>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    // full holds one source row. line holds one filtered row: a filter byte followed by this
    // pass's pixels.
    std::vector<std::uint8_t> full(std::size_t(width) * channels);
    std::vector<std::uint8_t> line(1 + std::size_t(width) * channels);
    struct Pass {
        int x0, y0, dx, dy;
    };
    const Pass whole[] = {{0, 0, 1, 1}};
    // Adam7's seven passes, each as start column, start row, column step and row step.
    const Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const Pass &pass : interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(whole)) {
        // A pass whose first column lies past a narrow image has no pixels and writes no rows.
        if (pass.x0 >= width)
            continue;
        for (int y = pass.y0; y < height; y += pass.dy) {
            // row is called again for each pass that touches y, so it must give the same pixels
            // for the same y. The whole image is never held in memory at once.
            row(y, full.data());
            std::size_t n = 1;
            // Filter type 0 stores the pixels unchanged.
            line[0] = 0;
            for (int x = pass.x0; x < width; x += pass.dx, n += std::size_t(channels))
                std::copy_n(full.data() + std::size_t(x) * channels, channels, line.data() + n);
            feed(line.data(), n, Z_NO_FLUSH);
        }
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBe32(ihdr, std::uint32_t(width));
    appendBe32(ihdr, std::uint32_t(height));
    // 8 bits per channel, colour type 6 with alpha or 2 without, and Adam7 when interlaced.
    ihdr.append(char(8)).append(char(alpha ? 6 : 2)).append('\0').append('\0').append(char(interlaced ? 1 : 0));
    appendPngChunk(png, "IHDR", ihdr);
    // The compressed stream is split into IDAT chunks of 1 MiB.
    for (qsizetype at = 0; at < idat.size(); at += 1 << 20)
        appendPngChunk(png, "IDAT", idat.mid(at, 1 << 20));
    appendPngChunk(png, "IEND", {});
    return png;
}

void bandedRow(int y, int width, int height, bool alpha, std::uint8_t *row)
{
    static const QRgb kBands[] = {qRgb(200, 30, 40), qRgb(20, 160, 60), qRgb(30, 60, 200), qRgb(240, 220, 40)};
    // Four horizontal bands by row: y × 4 / height picks the band, so at height 8192 rows 0 to
    // 2047 are in the first.
    const QRgb colour = kBands[std::size_t(y) * 4 / std::size_t(std::max(height, 1))];
    const int channels = alpha ? 4 : 3;
    for (int x = 0; x < width; ++x, row += channels) {
        row[0] = std::uint8_t(qRed(colour));
        row[1] = std::uint8_t(qGreen(colour));
        row[2] = std::uint8_t(qBlue(colour));
        if (alpha)
            row[3] = x < width / 2 ? 255 : 128;
    }
}

QByteArray bmpOneBit(QSize size)
{
    // One bit per pixel, with rows padded to 4 bytes: 8192 pixels make 1024 bytes.
    const qsizetype stride = (qsizetype(size.width()) + 31) / 32 * 4;
    QByteArray out("BM");
    // The data follows the 14-byte file header, the 40-byte info header and two 4-byte palette
    // entries.
    const std::uint32_t offset = 14 + 40 + 8;
    appendLe32(out, std::uint32_t(offset + stride * size.height()));
    appendLe32(out, 0);
    appendLe32(out, offset);
    appendLe32(out, 40);
    appendLe32(out, std::uint32_t(size.width()));
    appendLe32(out, std::uint32_t(size.height()));
    appendLe16(out, 1);
    appendLe16(out, 1);
    appendLe32(out, 0);
    appendLe32(out, std::uint32_t(stride * size.height()));
    appendLe32(out, 2835);
    appendLe32(out, 2835);
    appendLe32(out, 2);
    appendLe32(out, 0);
    appendBgr(out, qRgb(250, 250, 250), true);
    appendBgr(out, qRgb(20, 40, 160), true);
    out.reserve(out.size() + stride * size.height());
    for (int y = 0; y < size.height(); ++y)
        out.append(stride, char((y / 64) % 2 ? 0x0F : 0xF0));
    return out;
}

QByteArray iconWithPng(const QByteArray &png)
{
    // A single entry of type 1 whose width, height and colour-count bytes are 0, holding the PNG
    // bytes unchanged.
    return iconFile(1, {IconEntry{0, 0, 0, png}});
}

namespace {
struct JpegErrors {
    // base comes first, so the error-manager pointer libjpeg hands back can be cast to JpegErrors
    // to reach jump.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
} // namespace

QByteArray jpegFile(const JpegLayout &layout, const std::function<void(int y, std::uint8_t *row)> &fillRow)
{
    // Declared before the setjmp, so that a jump back skips no destructor.
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // One row of at least one sample, reused for every scanline.
    std::vector<JSAMPLE> row(std::size_t(std::max(layout.width, 1)) * std::size_t(std::max(layout.components, 1)));
    cinfo.err = jpeg_std_error(&errors.base);
    // libjpeg's fatal errors jump back to the setjmp instead of ending the process.
    errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors *>(c->err)->jump, 1); };
    jpeg_create_compress(&cinfo);
    // After a libjpeg error, the compressor and any output written so far are freed, and empty
    // bytes are returned.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(layout.width);
    cinfo.image_height = JDIMENSION(layout.height);
    cinfo.input_components = layout.components;
    // One component is grey, four is CMYK, and any other count is RGB.
    cinfo.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : layout.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, layout.quality, TRUE);
    if (layout.progressive)
        jpeg_simple_progression(&cinfo);
    // Optimised Huffman tables, and no JFIF header.
    if (layout.optimize) {
        cinfo.optimize_coding = TRUE;
        cinfo.write_JFIF_header = FALSE;
    }
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[1] = {row.data()};
    // fillRow receives each row index in order, from 0 to height − 1.
    while (cinfo.next_scanline < cinfo.image_height) {
        fillRow(int(cinfo.next_scanline), row.data());
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before the buffer that jpeg_mem_dest allocated is freed.
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// ---- ZIP -----------------------------------------------------------------------

std::uint32_t crc32Of(const QByteArray &bytes)
{
    // The reflected CRC-32 table, built once on the first call.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char b : bytes)
        crc = table[(crc ^ std::uint8_t(b)) & 0xFF] ^ (crc >> 8);
    // The register starts with all bits set and is inverted at the end, as CRC-32 requires.
    return crc ^ 0xFFFFFFFFu;
}

QByteArray rawDeflate(const QByteArray &bytes)
{
    // qCompress gives a 4-byte length, zlib's 2-byte header, the deflate
    // stream and a 4-byte checksum.
    const QByteArray z = qCompress(bytes, 9);
    return z.mid(6, z.size() - 10);
}

QByteArray deflatedZeros(std::int64_t matches)
{
    QByteArray out;
    // Each match takes 13 bits, so the reserve is matches × 13 / 8 bytes plus room for the header
    // bits, the literal and the end code.
    out.reserve(qsizetype(matches * 13 / 8 + 16));
    std::uint32_t buffer = 0;
    int filled = 0;
    const auto bits = [&](std::uint32_t value, int count) { // least significant first
        buffer |= value << filled;
        filled += count;
        while (filled >= 8) {
            out.append(char(buffer & 0xFF));
            buffer >>= 8;
            filled -= 8;
        }
    };
    const auto code = [&](std::uint32_t value, int length) { // Huffman codes go most significant first
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((value >> i) & 1) << (length - 1 - i);
        bits(reversed, length);
    };
    bits(1, 1);    // the last block
    bits(1, 2);    // fixed codes
    code(0x30, 8); // literal 0
    // The literal 0 followed by the matches, each 258 bytes from distance 1, expands to 1 + 258 ×
    // matches zero bytes: 4 matches give 1033.
    for (std::int64_t i = 0; i < matches; ++i) {
        code(0xC5, 8); // length 258
        code(0, 5);    // distance 1
    }
    code(0, 7); // end of block
    // The last partial byte goes out padded with zeros.
    if (filled > 0)
        out.append(char(buffer & 0xFF));
    return out;
}

ZipEntry storedEntry(const QByteArray &name, const QByteArray &bytes)
{
    // Method 0, stored: the data is the bytes themselves, and the CRC and size are those of the
    // same bytes.
    return {name, bytes, 0, std::uint32_t(bytes.size()), crc32Of(bytes)};
}

ZipEntry deflatedEntry(const QByteArray &name, const QByteArray &bytes)
{
    // Method 8, deflate: the raw stream is the data, while the size and CRC are those of the
    // original bytes.
    return {name, rawDeflate(bytes), 8, std::uint32_t(bytes.size()), crc32Of(bytes)};
}

namespace {
void le(QByteArray &out, std::uint64_t value, int bytes)
{
    // Little-endian, low byte first; bits above 8 × bytes are dropped.
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}
} // namespace

QByteArray zipFile(const QList<ZipEntry> &entries, const QByteArray &beforeEnd)
{
    QByteArray out, directory;
    for (const ZipEntry &e : entries) {
        // The local header's offset, which its central directory entry needs.
        const auto offset = std::uint32_t(out.size());
        const auto header = [&](QByteArray &to, bool central) {
            le(to, central ? 0x02014b50 : 0x04034b50, 4);
            if (central)
                le(to, 20, 2); // made by
            le(to, 20, 2);     // needed
            le(to, 0, 2);      // flags
            le(to, std::uint64_t(e.method), 2);
            le(to, 0, 4);      // time and date
            le(to, e.crc, 4);
            // The compressed size is the data's length; e.size is the uncompressed size.
            le(to, std::uint64_t(e.data.size()), 4);
            le(to, e.size, 4);
            le(to, std::uint64_t(e.name.size()), 2);
            le(to, 0, 2);      // extra
            if (central) {
                le(to, 0, 2);  // comment
                le(to, 0, 2);  // disk
                le(to, 0, 2);  // internal attributes
                le(to, 0, 4);  // external attributes
                le(to, offset, 4);
            }
            to += e.name;
        };
        // Each local header is followed by its data; the matching central entry is collected
        // separately and written after the last entry.
        header(out, false);
        out += e.data;
        header(directory, true);
    }
    const auto directoryOffset = std::uint32_t(out.size());
    out += directory;
    // beforeEnd lands between the central directory and the end record. It is not counted in the
    // directory size, and the directory offset still points at the directory's start.
    out += beforeEnd;
    le(out, 0x06054b50, 4);
    le(out, 0, 4);
    // The end record holds the entry count twice, then the directory's size and offset, each in
    // its fixed width.
    le(out, std::uint64_t(entries.size()), 2);
    le(out, std::uint64_t(entries.size()), 2);
    le(out, std::uint64_t(directory.size()), 4);
    le(out, directoryOffset, 4);
    le(out, 0, 2);
    return out;
}

QByteArray withJpegFrameSize(QByteArray jpeg, int width, int height)
{
    // Scans from byte 2 for the first marker FF C0, C1 or C2 and overwrites its height and width,
    // big-endian, at bytes 5 to 8 after the marker's start. If no such marker exists, returns
    // empty bytes.
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = quint8(jpeg[i + 1]);
        if (quint8(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xFF);
            return jpeg;
        }
    }
    return {};
}

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The tool's output file, made from an input written first; empty when the
// tool is missing or fails.
QByteArray madeBy(const QString &tool, const QStringList &arguments, const QString &output)
{
    // A tool that is not on the path gives empty bytes without anything being started.
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return {};
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    // Waits up to five minutes; a timeout, crash or non-zero exit gives empty bytes.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return readAll(output);
}

QByteArray banded(QSize size, bool interlaced)
{
    // Opaque RGB rows in four colour bands.
    return pngStreamed(size, false, interlaced, [size](int y, std::uint8_t *row) {
        bandedRow(y, size.width(), size.height(), false, row);
    });
}

QByteArray greyJpeg(bool progressive)
{
    // 16 × 16 grey at quality 85 with optimised coding; the sample x × 16 + y stays within 0 to
    // 255.
    return jpegFile({16, 16, 1, 85, progressive, true}, [](int y, std::uint8_t *row) {
        for (int x = 0; x < 16; ++x)
            row[x] = std::uint8_t(x * 16 + y);
    });
}

} // namespace

QList<CraftedFile> craftedMemoryFiles()
{
    // Each entry gives a file name, a description, the reference whose baseline referenceCommand
    // measures, and a maker that takes a scratch directory and returns the bytes, which are empty
    // when the maker fails.
    const QSize big(8192, 8192);
    QList<CraftedFile> files;
    files.append({"webp-anim-wide.webp", "animated WebP, canvas 32520 x 2049, two 1 x 1 frames", MemoryReference::None,
                  [](const QString &) {
                      // A huge canvas with two 1 × 1 frames: the size comes only from the header.
                      return webpAnimationOfSolids(QSize(32520, 2049), {QRect(0, 0, 1, 1), QRect(2, 2, 1, 1)},
                                                   {qRgb(255, 0, 0), qRgb(0, 0, 255)});
                  }});
    files.append({"webp-anim-8192.webp", "animated WebP 8192^2, 16 frames", MemoryReference::DwebpFirstFrame,
                  [big](const QString &) {
                      return webpAnimationOfSolids(big, QList<QRect>(16, QRect(QPoint(0, 0), big)),
                                                   {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)});
                  }});
    files.append({"gif-8192-four.gif", "GIF, screen 8192^2, four full frames (restore-to-previous)",
                  MemoryReference::None, [big](const QString &) { return gifFilledFrames(big, big, 4, 3); }});
    files.append({"gif-8192-tiny-frames.gif", "GIF, screen 8192^2, two 1 x 1 frames", MemoryReference::None,
                  [big](const QString &) { return gifFilledFrames(big, QSize(1, 1), 2, 0); }});
    files.append({"gif-8192-interlaced.gif", "GIF 8192^2, one interlaced frame", MemoryReference::None,
                  [big](const QString &) { return gifFilledFrames(big, big, 1, 0, true); }});
    files.append({"png-8192-interlaced.png", "PNG 8192^2, interlaced", MemoryReference::None,
                  [big](const QString &) { return banded(big, true); }});
    files.append({"png-8192.png", "PNG 8192^2", MemoryReference::None,
                  [big](const QString &) { return banded(big, false); }});
    files.append({"icon-png-8192.ico", "icon whose PNG entry is 8192^2 (interlaced)", MemoryReference::None,
                  [big](const QString &) { return iconWithPng(banded(big, true)); }});
    files.append({"jpeg-65500-cut.jpg", "JPEG baseline grey 65500^2, cut short after 202 bytes", MemoryReference::None,
                  [](const QString &) { return withJpegFrameSize(greyJpeg(false), 65500, 65500).left(202); }});
    files.append({"jpeg-progressive-8200.jpg", "JPEG progressive grey 8200^2, 16 x 16 of data",
                  MemoryReference::Djpeg, [](const QString &) { return withJpegFrameSize(greyJpeg(true), 8200, 8200); }});
    files.append({"pcx-8192.pcx", "PCX 8192^2", MemoryReference::None,
                  [](const QString &) { return pcxZeroRuns(8192, 8192, 8192, pcxRunsToFill(8192, 8192)); }});
    files.append({"bmp-1bit-8192.bmp", "BMP 1-bit 8192^2", MemoryReference::None,
                  [big](const QString &) { return bmpOneBit(big); }});
    files.append({"webp-lossless-8192.webp", "WebP lossless still 8192^2", MemoryReference::Dwebp,
                  [big](const QString &) { return webpLosslessSolid(big, qRgb(30, 90, 200)); }});
    files.append({"heic-8192.heic", "HEIC 8192^2", MemoryReference::HeifConvert, [big](const QString &dir) {
                      const QString in = QDir(dir).filePath("heic-source.png");
                      const QString out = QDir(dir).filePath("heic-made.heic");
                      // The PNG is written to dir first because heif-enc reads from a file; a
                      // failed write gives empty bytes.
                      if (!writeAll(in, banded(big, false)))
                          return QByteArray();
                      return madeBy("heif-enc", {"-q", "50", "-p", "preset=ultrafast", in, "-o", out}, out);
                  }});
    files.append({"avif-8192.avif", "AVIF 8192^2", MemoryReference::HeifConvert, [](const QString &dir) {
                      // heif-enc reads JPEG for AVIF; its PNG input aborts in the AV1 encoder's set-up.
                      const QString in = QDir(dir).filePath("avif-source.jpg");
                      const QString out = QDir(dir).filePath("avif-made.avif");
                      const QByteArray jpeg = jpegFile({8192, 8192, 3, 90, false}, [](int y, std::uint8_t *row) {
                          for (int x = 0; x < 8192; ++x) {
                              // The top half is mostly red and the bottom half mostly blue, split
                              // at row 4096.
                              row[3 * x] = std::uint8_t(y < 4096 ? 200 : 30);
                              row[3 * x + 1] = 60;
                              row[3 * x + 2] = std::uint8_t(y < 4096 ? 40 : 200);
                          }
                      });
                      if (!writeAll(in, jpeg))
                          return QByteArray();
                      return madeBy("heif-enc", {"-A", "-q", "50", in, "-o", out}, out);
                  }});
    return files;
}

QByteArray tinyReferenceFile(MemoryReference reference, const QString &dir)
{
    switch (reference) {
    case MemoryReference::None:
        return {};
    case MemoryReference::Djpeg:
        return greyJpeg(false);
    case MemoryReference::Dwebp:
        return webpLosslessSolid(QSize(1, 1), qRgb(1, 2, 3));
    case MemoryReference::DwebpFirstFrame:
        // Two 1 × 1 frames on a 2 × 2 canvas, in one colour.
        return webpAnimationOfSolids(QSize(2, 2), {QRect(0, 0, 1, 1), QRect(0, 0, 1, 1)}, {qRgb(1, 2, 3)});
    case MemoryReference::HeifConvert: {
        const QString in = QDir(dir).filePath("tiny-source.jpg");
        const QString out = QDir(dir).filePath("tiny.heic");
        // A flat 16 × 16 JPEG encoded to HEIC by heif-enc; empty if the write or the tool fails.
        if (!writeAll(in, jpegFile({16, 16, 3, 90}, [](int, std::uint8_t *row) { std::fill_n(row, 48, std::uint8_t(99)); })))
            return {};
        return madeBy("heif-enc", {"-q", "50", in, "-o", out}, out);
    }
    }
    return {};
}

QStringList referenceCommand(MemoryReference reference, const QString &picture, const QString &dir,
                             const QString &self)
{
    const auto tool = [](const char *name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); };
    switch (reference) {
    case MemoryReference::None:
        return {};
    case MemoryReference::Djpeg:
        if (const QString djpeg = tool("djpeg"); !djpeg.isEmpty())
            return {djpeg, "-scale", "1/8", "-outfile", "/dev/null", picture};
        return {self, "--decode-as-djpeg", picture};
    case MemoryReference::HeifConvert:
        if (const QString convert = tool("heif-convert"); !convert.isEmpty())
            return {convert, picture, QDir(dir).filePath("reference.png")};
        return {};
    case MemoryReference::Dwebp:
        if (const QString dwebp = tool("dwebp"); !dwebp.isEmpty())
            return {dwebp, "-scale", "102", "102", picture, "-ppm", "-o", QDir(dir).filePath("reference.ppm")};
        return {};
    case MemoryReference::DwebpFirstFrame: {
        // libwebp's own decoder on the first frame, taken out as a still.
        const QString dwebp = tool("dwebp"), webpmux = tool("webpmux");
        const QString frame = QDir(dir).filePath(QFileInfo(picture).completeBaseName() + "-frame1.webp");
        if (dwebp.isEmpty() || webpmux.isEmpty())
            return {};
        // The first frame is extracted once and reused when its file already exists; a webpmux
        // failure gives an empty command.
        if (!QFileInfo::exists(frame) && madeBy(webpmux, {"-get", "frame", "1", picture, "-o", frame}, frame).isEmpty())
            return {};
        return {dwebp, "-scale", "102", "102", frame, "-ppm", "-o", QDir(dir).filePath("reference.ppm")};
    }
    }
    return {};
}

int decodeAsDjpeg(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    // Declared before the setjmp, so that a jump back skips no destructor.
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    // Errors jump back to the setjmp, and output_message is silenced so that a damaged file prints
    // nothing.
    errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors *>(c->err)->jump, 1); };
    errors.base.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&cinfo);
    if (setjmp(errors.jump)) {
        // A libjpeg error frees the decompressor and returns 1.
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    // Decodes at 1/8 scale, the same as the djpeg command that referenceCommand builds.
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    // One output row from libjpeg's image pool, overwritten by every scanline and freed with the
    // decompressor.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

MeasuredRun measureRun(const QString &self, const QStringList &command)
{
    MeasuredRun run;
    QProcess process;
    // self is run with --measure before command; the expected reply is the single line that
    // measureMain prints.
    process.start(self, QStringList{"--measure"} + command);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return run;
    const QList<QByteArray> words = process.readAllStandardOutput().simplified().split(' ');
    // Any output other than exactly "exit N peak_kb K wall_ms M" leaves run at its defaults.
    if (words.size() != 6 || words[0] != "exit" || words[2] != "peak_kb" || words[4] != "wall_ms")
        return run;
    run.exitCode = words[1].toInt();
    // peak_kb 51200 becomes 50 MB.
    run.peakMb = words[3].toDouble() / 1024.0;
    run.wallMs = words[5].toDouble();
    return run;
}

int measureMain(int argc, char **argv)
{
    // argv[2] onward is the command, program path first, passed to execv unchanged.
    if (argc < 3)
        return 2;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // fork, not a spawn sharing this process's memory: the child's peak
    // starts from this small process's own, not from its caller's.
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        // The child's output goes to /dev/null, so the only line on standard output is the result.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[2], argv + 2);
        // A failed exec exits at once with 127, without running this process's exit handlers.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and returns its resource use; ru_maxrss is its peak resident size, in
    // kilobytes on Linux.
    if (wait4(pid, &status, 0, &usage) != pid)
        return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    // Milliseconds between two monotonic readings, the first taken before the fork.
    const double ms = double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6;
    // A child that did not exit normally, for example one killed by a signal, reports exit -1.
    std::printf("exit %d peak_kb %ld wall_ms %.1f\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss, ms);
    return 0;
}

} // namespace tilvane::fixtures
