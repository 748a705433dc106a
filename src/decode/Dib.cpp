/*
 * Reads the bitmap parts shared by BMP files and icon entries: the info header (the 12-byte core
 * layout or a 40 to 124-byte one), row sizes, the colour table, and uncompressed rows as opaque
 * QRgb. A caller reads the header, checks the depth, reads the table, and then checks with
 * dibPixelBytes that the pixel array fits before calling readDibRow, which does no bounds checks
 * of its own.
 */
#include "decode/Dib.h"

#include "core/Binary.h"

#include <algorithm>
#include <array>

namespace tilvane::decode::detail {

using namespace binary;

DecodeStatus readDibHeader(Bytes bytes, std::size_t at, DibHeader &header)
{
    if (!has(bytes, at, 4))
        return DecodeStatus::Damaged;
    const std::uint32_t size = le32(bytes, at);
    if (size == 12) {
        // The old core header: 16-bit sizes, no compression, no colour count.
        if (!has(bytes, at, 12))
            return DecodeStatus::Damaged;
        header.headerSize = 12;
        // The core header's width is unsigned 16 bits, while its height is read as a signed 16-bit
        // value so a negative height still means top-down.
        header.width = le16(bytes, at + 4);
        header.height = static_cast<std::int16_t>(le16(bytes, at + 6));
        header.planes = le16(bytes, at + 8);
        header.bitCount = le16(bytes, at + 10);
        header.compression = 0;
        header.coloursUsed = 0;
        return DecodeStatus::Ok;
    }
    // The Windows info header and its later extensions (V2, V3, V4, V5); the
    // extra fields of the longer ones matter only for compressed bitmaps.
    if (size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
        return DecodeStatus::Unsupported;
    // A longer header must lie entirely within the bytes, even though only its first 36 bytes are
    // read.
    if (!has(bytes, at, size))
        return DecodeStatus::Damaged;
    header.headerSize = size;
    header.width = le32s(bytes, at + 4);
    header.height = le32s(bytes, at + 8);
    header.planes = le16(bytes, at + 12);
    header.bitCount = le16(bytes, at + 14);
    header.compression = le32(bytes, at + 16);
    header.coloursUsed = le32(bytes, at + 32);
    return DecodeStatus::Ok;
}

std::int64_t dibStride(std::int64_t width, int bitCount)
{
    // Bits are rounded up to whole 32-bit words. For example, width 3 at 24 bits gives (72 + 31) /
    // 32 = 3 words, which is 12 bytes.
    return (width * bitCount + 31) / 32 * 4;
}

std::int64_t dibPixelBytes(std::int64_t width, std::int64_t rows, int bitCount)
{
    if (rows <= 0)
        return 0;
    // Every row but the last is a full stride, and the last counts only its pixel bytes. For 2
    // rows of width 3 at 24 bits: 12 × 1 + (72 + 7) / 8 = 21 bytes.
    return dibStride(width, bitCount) * (rows - 1) + (width * bitCount + 7) / 8;
}

bool isSupportedDepth(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
}

std::vector<QRgb> readColourTable(Bytes bytes, std::size_t at, std::size_t count, std::size_t entrySize)
{
    std::vector<QRgb> table;
    // A table that starts past the end gives an empty table.
    if (at > bytes.size())
        return table;
    // Entries that would run past the end are dropped, so the table may be shorter than count.
    count = std::min(count, (bytes.size() - at) / entrySize);
    table.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = at + i * entrySize;
        // Each entry is stored as blue, green, red, followed by a fourth byte when entrySize is 4.
        table.push_back(qRgb(bytes[e + 2], bytes[e + 1], bytes[e]));
    }
    return table;
}

void readDibRow(const std::uint8_t *src, int width, int bitCount, const std::vector<QRgb> &palette, QRgb *dst)
{
    const QRgb black = qRgb(0, 0, 0);
    auto colour = [&](unsigned index) { return index < palette.size() ? palette[index] : black; };
    switch (bitCount) {
    case 1:
        for (int x = 0; x < width; ++x)
            dst[x] = colour((src[x >> 3] >> (7 - (x & 7))) & 1u);
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            dst[x] = colour((x & 1) ? (src[x >> 1] & 0x0Fu) : (src[x >> 1] >> 4));
        break;
    case 8: {
        // Every index's colour at hand, so the row is one lookup a pixel.
        std::array<QRgb, 256> table;
        table.fill(black);
        std::copy_n(palette.begin(), std::min<std::size_t>(palette.size(), table.size()), table.begin());
        for (int x = 0; x < width; ++x)
            dst[x] = table[src[x]];
        break;
    }
    case 24:
        // Pixels are stored as blue, green, red.
        for (int x = 0; x < width; ++x, src += 3)
            dst[x] = qRgb(src[2], src[1], src[0]);
        break;
    case 32:
        // The fourth byte is unused in an uncompressed bitmap: shown opaque.
        for (int x = 0; x < width; ++x, src += 4)
            dst[x] = qRgb(src[2], src[1], src[0]);
        break;
    default:
        // A depth outside the switch fills the row with black.
        std::fill_n(dst, width, black);
        break;
    }
}

} // namespace tilvane::decode::detail
