// Windows bitmap files: uncompressed 1, 4, 8, 24 and 32 bits per pixel only.

#include "core/Binary.h"
#include "decode/Dib.h"
#include "decode/Picture.h"

namespace tilvane::decode {

using namespace binary;
using namespace detail;

QImage decodeBmp(Bytes bytes, DecodeStatus *why)
{
    constexpr std::size_t kFileHeader = 14;
    if (!has(bytes, 0, 2) || bytes[0] != 'B' || bytes[1] != 'M')
        return report(why, DecodeStatus::NotThisFormat);
    if (!has(bytes, 0, kFileHeader))
        return report(why, DecodeStatus::Damaged);
    DibHeader header;
    if (const DecodeStatus status = readDibHeader(bytes, kFileHeader, header); status != DecodeStatus::Ok)
        return report(why, status);
    // Compressed bitmaps (run-length, bit fields, embedded JPEG or PNG) are
    // not shown, and neither are depths outside the supported set.
    if (header.compression != 0 || !isSupportedDepth(header.bitCount))
        return report(why, DecodeStatus::Unsupported);
    if (header.planes != 1)
        return report(why, DecodeStatus::Damaged);
    // Negative heights are top-down bitmaps; a negative width is nonsense.
    const bool topDown = header.height < 0;
    const std::int64_t width = header.width;
    const std::int64_t height = topDown ? -header.height : header.height;
    if (const DecodeStatus status = sizeStatus(width, height); status != DecodeStatus::Ok)
        return report(why, status);

    const std::size_t tableAt = kFileHeader + header.headerSize;
    const std::size_t entrySize = header.headerSize == 12 ? 3 : 4;
    const std::uint32_t declaredOffset = le32(bytes, 10);
    std::vector<QRgb> palette;
    std::size_t pixelsAt = tableAt;
    if (header.bitCount <= 8) {
        const std::size_t full = std::size_t{1} << header.bitCount;
        std::size_t count = header.coloursUsed == 0 ? full : std::min<std::size_t>(header.coloursUsed, full);
        // Some writers store a shorter table than the depth implies and say so
        // only through the pixel offset.
        if (declaredOffset > tableAt)
            count = std::min(count, (declaredOffset - tableAt) / entrySize);
        if (!has(bytes, tableAt, count * entrySize))
            return report(why, DecodeStatus::Damaged);
        palette = readColourTable(bytes, tableAt, count, entrySize);
        pixelsAt = tableAt + count * entrySize;
    }
    // An offset that points into the headers is not believed.
    if (declaredOffset >= pixelsAt)
        pixelsAt = declaredOffset;

    // The whole pixel array must be in the file before anything is allocated,
    // so a short file claiming a large picture costs nothing.
    const std::int64_t needed = dibPixelBytes(width, height, header.bitCount);
    if (!has(bytes, pixelsAt, static_cast<std::size_t>(needed)))
        return report(why, DecodeStatus::Damaged);

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        return report(why, DecodeStatus::TooLarge);
    readDibRows(bytes, pixelsAt, header.bitCount, palette, topDown, image);
    return report(why, DecodeStatus::Ok, std::move(image));
}

} // namespace tilvane::decode
