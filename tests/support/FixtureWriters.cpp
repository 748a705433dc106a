#include "FixtureWriters.h"

#include "core/Binary.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace tilvane::fixtures {

using binary::appendLe16;
using binary::appendLe32;

namespace {

void appendBgr(QByteArray &out, QRgb c, bool withReserved)
{
    out.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
    if (withReserved)
        out.append('\0');
}

// Codes packed least significant bit first.
class BitPacker {
public:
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
        if (count_ > 0)
            bits_.append(char(buffer_ & 0xFF));
        buffer_ = 0;
        count_ = 0;
        QByteArray out;
        out.reserve(bits_.size() + bits_.size() / 255 + 2);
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
    if (headerSize == 12) {
        appendLe32(info, 12);
        appendLe16(info, std::uint32_t(width));
        appendLe16(info, std::uint32_t(height));
        appendLe16(info, 1);
        appendLe16(info, std::uint32_t(bitCount));
    } else {
        appendLe32(info, std::uint32_t(headerSize));
        appendLe32(info, std::uint32_t(width));
        appendLe32(info, std::uint32_t(topDown ? -height : height));
        appendLe16(info, 1);
        appendLe16(info, std::uint32_t(bitCount));
        appendLe32(info, std::uint32_t(compression));
        appendLe32(info, 0);
        appendLe32(info, 2835);
        appendLe32(info, 2835);
        appendLe32(info, std::uint32_t(coloursUsed >= 0 ? coloursUsed : palette.size()));
        appendLe32(info, 0);
        info.append(QByteArray(headerSize - 40, '\0'));
    }
    QByteArray table;
    for (QRgb c : palette)
        appendBgr(table, c, headerSize != 12);
    QByteArray pixels;
    const qsizetype stride = (qsizetype(width) * bitCount + 31) / 32 * 4;
    pixels.reserve(stride * rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QByteArray &row = rows[topDown ? i : rows.size() - 1 - i];
        pixels.append(row);
        pixels.append(QByteArray(std::max<qsizetype>(0, stride - row.size()), '\0'));
    }
    QByteArray file("BM");
    appendLe32(file, std::uint32_t(14 + info.size() + table.size() + pixels.size()));
    appendLe32(file, 0);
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
    qint64 at = 6 + 16 * entries.size();
    QByteArray data;
    for (const IconEntry &e : entries) {
        out.append(char(e.width)).append(char(e.height)).append(char(e.colours)).append('\0');
        appendLe16(out, 1);
        appendLe16(out, 32);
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
    return bits.subBlocks(terminate);
}

QByteArray lzw(const std::vector<int> &indices, int minimumCodeSize)
{
    const int clear = 1 << minimumCodeSize;
    const int width = minimumCodeSize + 1;
    BitPacker bits;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % std::size_t(clear - 2) == 0)
            bits.put(clear, width);
        bits.put(indices[i], width);
    }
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
    bits.put(0, width);
    // Each code names the entry being made: the previous string and its
    // first pixel again, one longer each time. A decoder widens its codes
    // once the entry it has just made fills the current width.
    for (int next = kClear + 2; next < kTableSize; ++next) {
        bits.put(next, width);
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
    bytes.append(char(global.isEmpty() ? 0 : 0x80 | tableBits(global.size())));
    bytes.append('\0').append('\0');
    appendTable(global);
}

int GifBuilder::tableBits(qsizetype entries)
{
    int bits = 0;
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
    bytes.append(char((disposal << 2) | (transparent >= 0 ? 1 : 0)));
    appendLe16(bytes, std::uint32_t(delay));
    bytes.append(char(std::max(transparent, 0))).append('\0');
    return *this;
}

GifBuilder &GifBuilder::loop(int count)
{
    bytes.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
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
    bytes.append(char((local.isEmpty() ? 0 : 0x80 | tableBits(local.size())) | (interlaced ? 0x40 : 0)));
    appendTable(local);
    bytes.append(char(minimumCodeSize)).append(data);
    return *this;
}

GifBuilder &GifBuilder::image(QRect rect, const std::vector<int> &indices, const QList<QRgb> &local)
{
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
    out.append(QByteArray(128 - out.size(), '\0'));
    out.append(data);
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
        if (run > 1 || quint8(line[i]) >= 0xC0)
            out.append(char(0xC0 | run));
        out.append(line[i]);
        i += run;
    }
    return out;
}

QByteArray pcxZeroRuns(int width, int height, int bytesPerLine, std::int64_t runs)
{
    QByteArray data(qsizetype(runs) * 2, '\0');
    for (qsizetype i = 0; i < data.size(); i += 2)
        data[i] = char(0xFF);
    QList<QRgb> grey;
    for (int i = 0; i < 256; ++i)
        grey.append(qRgb(i, i, i));
    return pcxFile(5, 8, 1, QRect(0, 0, width, height), bytesPerLine, data, grey);
}

std::int64_t pcxRunsToFill(int height, int bytesPerLine)
{
    return (std::int64_t{height} * bytesPerLine + 62) / 63;
}

QByteArray gifLongStringFrame(QSize screen, QSize frame, std::int64_t repeats, bool interlaced)
{
    return GifBuilder(screen.width(), screen.height(), {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)})
        .rawImage(QRect(QPoint(0, 0), frame), 2, lzwLongStrings(repeats), {}, interlaced)
        .finish();
}

std::int64_t gifRepeatsToCover(std::int64_t pixels)
{
    // A literal, then strings of 2 to 4091 pixels while the table fills.
    constexpr std::int64_t kLongest = 4091;
    constexpr std::int64_t kWhileFilling = 1 + (2 + kLongest) * (kLongest - 1) / 2;
    return pixels <= kWhileFilling ? 0 : (pixels - kWhileFilling + kLongest - 1) / kLongest;
}

namespace {
struct JpegErrors {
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
    std::vector<JSAMPLE> row(std::size_t(std::max(layout.width, 1)) * std::size_t(std::max(layout.components, 1)));
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors *>(c->err)->jump, 1); };
    jpeg_create_compress(&cinfo);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(layout.width);
    cinfo.image_height = JDIMENSION(layout.height);
    cinfo.input_components = layout.components;
    cinfo.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : layout.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, layout.quality, TRUE);
    if (layout.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[1] = {row.data()};
    while (cinfo.next_scanline < cinfo.image_height) {
        fillRow(int(cinfo.next_scanline), row.data());
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// ---- ZIP -----------------------------------------------------------------------

std::uint32_t crc32Of(const QByteArray &bytes)
{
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
    for (std::int64_t i = 0; i < matches; ++i) {
        code(0xC5, 8); // length 258
        code(0, 5);    // distance 1
    }
    code(0, 7); // end of block
    if (filled > 0)
        out.append(char(buffer & 0xFF));
    return out;
}

ZipEntry storedEntry(const QByteArray &name, const QByteArray &bytes)
{
    return {name, bytes, 0, std::uint32_t(bytes.size()), crc32Of(bytes)};
}

ZipEntry deflatedEntry(const QByteArray &name, const QByteArray &bytes)
{
    return {name, rawDeflate(bytes), 8, std::uint32_t(bytes.size()), crc32Of(bytes)};
}

namespace {
void le(QByteArray &out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}
} // namespace

QByteArray zipFile(const QList<ZipEntry> &entries, const QByteArray &beforeEnd)
{
    QByteArray out, directory;
    for (const ZipEntry &e : entries) {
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
        header(out, false);
        out += e.data;
        header(directory, true);
    }
    const auto directoryOffset = std::uint32_t(out.size());
    out += directory;
    out += beforeEnd;
    le(out, 0x06054b50, 4);
    le(out, 0, 4);
    le(out, std::uint64_t(entries.size()), 2);
    le(out, std::uint64_t(entries.size()), 2);
    le(out, std::uint64_t(directory.size()), 4);
    le(out, directoryOffset, 4);
    le(out, 0, 2);
    return out;
}

} // namespace tilvane::fixtures
