// Windows bitmap files: uncompressed 1, 4, 8, 24 and 32 bits per pixel only,
// read a row at a time straight from the file's bytes.

#include "core/Binary.h"
#include "decode/Dib.h"
#include "decode/Picture.h"
#include "decode/Stream.h"

#include <array>

namespace tilvane::decode {

using namespace binary;
using namespace detail;

DecodeStatus detail::streamBmp(Bytes bytes, DecodeTarget &target, StreamInfo &info)
{
    constexpr std::size_t kFileHeader = 14;
    if (!has(bytes, 0, 2) || bytes[0] != 'B' || bytes[1] != 'M')
        return DecodeStatus::NotThisFormat;
    if (!has(bytes, 0, kFileHeader))
        return DecodeStatus::Damaged;
    DibHeader header;
    if (const DecodeStatus status = readDibHeader(bytes, kFileHeader, header); status != DecodeStatus::Ok)
        return status;
    // Compressed bitmaps (run-length, bit fields, embedded JPEG or PNG) are
    // not shown, and neither are depths outside the supported set.
    if (header.compression != 0 || !isSupportedDepth(header.bitCount))
        return DecodeStatus::Unsupported;
    if (header.planes != 1)
        return DecodeStatus::Damaged;
    // Negative heights are top-down bitmaps; a negative width is nonsense.
    const bool topDown = header.height < 0;
    const std::int64_t width = header.width;
    const std::int64_t height = topDown ? -header.height : header.height;
    info.declared = QSize(int(std::clamp<std::int64_t>(width, 0, INT32_MAX)), int(std::clamp<std::int64_t>(height, 0, INT32_MAX)));
    if (const DecodeStatus status = sizeStatus(width, height); status != DecodeStatus::Ok)
        return status;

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
            return DecodeStatus::Damaged;
        palette = readColourTable(bytes, tableAt, count, entrySize);
        pixelsAt = tableAt + count * entrySize;
    }
    // An offset that points into the headers is not believed.
    if (declaredOffset >= pixelsAt)
        pixelsAt = declaredOffset;

    // The whole pixel array must be in the file before anything is decoded.
    const std::int64_t needed = dibPixelBytes(width, height, header.bitCount);
    if (!has(bytes, pixelsAt, static_cast<std::size_t>(needed)))
        return DecodeStatus::Damaged;

    const QSize size(static_cast<int>(width), static_cast<int>(height));
    info.stored = size;
    const QSize box = target.box(size, {}, [size, &target](QSize b) { return gridOf(size, target.factor(size, b)); });
    CellStage stage(target, size, box);
    if (!stage.begin(false))
        return DecodeStatus::TooLarge;
    const auto stride = static_cast<std::size_t>(dibStride(width, header.bitCount));
    if (header.bitCount == 8 && stage.factor() > 1) {
        // Indices summed straight into the cells; an index past the table is black.
        std::array<std::uint64_t, 256> packed;
        packed.fill(CellStage::packOpaque(qRgb(0, 0, 0)));
        for (std::size_t i = 0; i < std::min<std::size_t>(palette.size(), packed.size()); ++i)
            packed[i] = CellStage::packOpaque(palette[i]);
        for (int y = stage.firstRow(); y < stage.endRow(); ++y) {
            const std::size_t stored = std::size_t(topDown ? y : size.height() - 1 - y);
            stage.rowIndexed(y, bytes.data() + pixelsAt + stored * stride, packed.data());
        }
        return DecodeStatus::Ok;
    }
    std::vector<QRgb> row(static_cast<std::size_t>(width));
    for (int y = stage.firstRow(); y < stage.endRow(); ++y) {
        const std::size_t stored = std::size_t(topDown ? y : size.height() - 1 - y);
        readDibRow(bytes.data() + pixelsAt + stored * stride, size.width(), header.bitCount, palette, row.data());
        stage.row(y, row.data());
    }
    return DecodeStatus::Ok;
}

} // namespace tilvane::decode
