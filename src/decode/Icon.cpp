// Icons (.ico) and cursors (.cur): one image of the file, as a 32-bit picture
// with its transparency.

#include "core/Binary.h"
#include "decode/Dib.h"
#include "decode/Picture.h"
#include "decode/Stream.h"

#include <algorithm>

namespace tilvane::decode {

using namespace binary;
using namespace detail;

namespace {

constexpr std::size_t kDirectoryHeader = 6;
constexpr std::size_t kEntrySize = 16;

// The image the program shows: the first entry 32 pixels wide with 16 or more
// colours (0 stands for 256 or more and does not count), else the last entry.
std::size_t chooseEntry(Bytes bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = kDirectoryHeader + i * kEntrySize;
        if (bytes[e] == 32 && bytes[e + 2] >= 16)
            return i;
    }
    return count - 1;
}

DecodeStatus streamPngEntry(Bytes entry, DecodeTarget &target, StreamInfo &info)
{
    // The PNG decoder of PNG files, with its limits and its streaming; an
    // entry that is not a whole PNG is a damaged icon.
    const DecodeStatus status = streamPng(entry, target, info);
    return status == DecodeStatus::NotThisFormat ? DecodeStatus::Damaged : status;
}

DecodeStatus streamBitmapEntry(Bytes entry, DecodeTarget &target, StreamInfo &info)
{
    DibHeader header;
    if (const DecodeStatus status = readDibHeader(entry, 0, header); status != DecodeStatus::Ok)
        return status;
    if (header.headerSize == 12 || header.compression != 0 || !isSupportedDepth(header.bitCount))
        return DecodeStatus::Unsupported;
    // The stored height covers the colour bitmap and the mask below it; an
    // entry is never top-down.
    const std::int64_t width = header.width;
    const std::int64_t height = header.height / 2;
    info.declared = QSize(int(std::clamp<std::int64_t>(width, 0, INT32_MAX)), int(std::clamp<std::int64_t>(height, 0, INT32_MAX)));
    if (const DecodeStatus status = sizeStatus(width, height); status != DecodeStatus::Ok)
        return status;

    std::vector<QRgb> palette;
    std::size_t pixelsAt = header.headerSize;
    if (header.bitCount <= 8) {
        const std::size_t full = std::size_t{1} << header.bitCount;
        const std::size_t count =
            header.coloursUsed == 0 ? full : std::min<std::size_t>(header.coloursUsed, full);
        if (!has(entry, pixelsAt, count * 4))
            return DecodeStatus::Damaged;
        palette = readColourTable(entry, pixelsAt, count, 4);
        pixelsAt += count * 4;
    }
    const auto stride = static_cast<std::size_t>(dibStride(width, header.bitCount));
    const auto colourBytes = static_cast<std::size_t>(dibStride(width, header.bitCount) * height);
    const std::size_t maskAt = pixelsAt + colourBytes;
    const auto maskStride = static_cast<std::size_t>(dibStride(width, 1));
    if (!has(entry, pixelsAt, colourBytes))
        return DecodeStatus::Damaged;
    // A 32-bit entry can carry its transparency in its alpha alone; the others
    // need the mask in full.
    const bool maskPresent = has(entry, maskAt, static_cast<std::size_t>(dibPixelBytes(width, height, 1)));
    if (!maskPresent && header.bitCount != 32)
        return DecodeStatus::Damaged;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    bool alphaUsed = false;
    if (header.bitCount == 32) {
        for (int r = 0; r < h && !alphaUsed; ++r)
            for (int x = 0; x < w; ++x)
                if (entry[pixelsAt + static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(x) * 4 + 3] != 0) {
                    alphaUsed = true;
                    break;
                }
        if (!alphaUsed && !maskPresent)
            return DecodeStatus::Damaged;
    }

    const QSize size(w, h);
    info.stored = size;
    const QSize box = target.box(size, {}, [size, &target](QSize b) { return gridOf(size, target.factor(size, b)); });
    CellStage stage(target, size, box);
    if (!stage.begin(true))
        return DecodeStatus::TooLarge;
    std::vector<QRgb> row(static_cast<std::size_t>(w));
    for (int y = stage.firstRow(); y < stage.endRow(); ++y) {
        // Stored bottom-up.
        const std::size_t r = std::size_t(h - 1 - y);
        const std::uint8_t *src = entry.data() + pixelsAt + r * stride;
        readDibRow(src, w, header.bitCount, palette, row.data());
        if (alphaUsed) {
            for (int x = 0; x < w; ++x)
                row[std::size_t(x)] = (row[std::size_t(x)] & 0xFFFFFFu) | (QRgb(src[x * 4 + 3]) << 24);
        } else {
            // AND mask: a set bit is a transparent pixel.
            const std::uint8_t *mask = entry.data() + maskAt + r * maskStride;
            for (int x = 0; x < w; ++x)
                if ((mask[x >> 3] >> (7 - (x & 7))) & 1u)
                    row[std::size_t(x)] &= 0xFFFFFFu;
        }
        stage.row(y, row.data());
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus detail::streamIcon(Bytes bytes, DecodeTarget &target, StreamInfo &info)
{
    if (!has(bytes, 0, kDirectoryHeader) || le16(bytes, 0) != 0 || (le16(bytes, 2) != 1 && le16(bytes, 2) != 2))
        return DecodeStatus::NotThisFormat;
    const std::size_t count = le16(bytes, 4);
    // A directory cut short is a damaged file: which entry is "last" is unknown.
    if (count == 0 || !has(bytes, kDirectoryHeader, count * kEntrySize))
        return DecodeStatus::Damaged;
    const std::size_t e = kDirectoryHeader + chooseEntry(bytes, count) * kEntrySize;
    const std::size_t offset = le32(bytes, e + 12);
    // The directory's byte count is not trusted: the entry's own header says
    // how much it needs, read from the entry's offset up to the end of the file.
    if (offset >= bytes.size())
        return DecodeStatus::Damaged;
    const Bytes entry = bytes.subspan(offset);
    if (has(entry, 0, 8) && entry[0] == 0x89 && entry[1] == 'P' && entry[2] == 'N' && entry[3] == 'G')
        return streamPngEntry(entry, target, info);
    return streamBitmapEntry(entry, target, info);
}

} // namespace tilvane::decode
