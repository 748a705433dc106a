// PNG through libspng: every colour type and bit depth as 8-bit RGBA, the
// transparency of tRNS applied, 16-bit samples reduced to 8, gamma left alone.
//
// Rows are decoded one at a time. A picture that will be shown much smaller
// is averaged down in whole boxes of k × k pixels while it is read, so a large
// screenshot never needs its full size in memory; the caller does the final
// smooth shrink from there, as with JPEG's DCT scaling.

#include "decode/Picture.h"
#include "decode/Reduce.h"

#include <spng.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tilvane::decode {

using detail::report;

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Ancillary chunks are never shown, so neither they nor what a compressed
// text or profile inflates to may cost much memory: past these the chunk is
// an error or dropped, never allocated.
constexpr std::size_t kMaxChunkBytes = 16u * 1024 * 1024;
constexpr std::size_t kMaxChunkCacheBytes = 16u * 1024 * 1024;

struct ContextDeleter {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// spng writes R, G, B, A bytes; QImage's 32-bit pixels are 0xAARRGGBB words.
void rgbaToQRgb(std::uint8_t *row, int width)
{
    auto *px = reinterpret_cast<QRgb *>(row);
    for (int x = 0; x < width; ++x) {
        const std::uint8_t *p = row + std::size_t(x) * 4;
        px[x] = qRgba(p[0], p[1], p[2], p[3]);
    }
}

DecodeStatus statusOf(int error)
{
    switch (error) {
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
    case SPNG_EMEM:
        return DecodeStatus::TooLarge;
    default:
        return DecodeStatus::Damaged;
    }
}

} // namespace

QImage decodePng(Bytes bytes, QSize fitTarget, QSize *storedSize, DecodeStatus *why)
{
    if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return report(why, DecodeStatus::NotThisFormat);
    Context ctx(spng_ctx_new(0));
    if (!ctx)
        return report(why, DecodeStatus::TooLarge);
    spng_set_image_limits(ctx.get(), kMaxDimension, kMaxDimension);
    spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCacheBytes);
    // A damaged critical chunk ends the decode; a damaged ancillary one is dropped.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    if (int error = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); error != 0)
        return report(why, statusOf(error));

    spng_ihdr ihdr{};
    if (int error = spng_get_ihdr(ctx.get(), &ihdr); error != 0)
        return report(why, statusOf(error));
    if (const DecodeStatus status = sizeStatus(ihdr.width, ihdr.height); status != DecodeStatus::Ok)
        return report(why, status);
    const int width = static_cast<int>(ihdr.width);
    const int height = static_cast<int>(ihdr.height);

    spng_trns trns{};
    const bool alpha = (ihdr.color_type & 4) != 0 || spng_get_trns(ctx.get(), &trns) == 0;
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;

    // Interlaced rows come in seven passes, so only a whole picture can take them.
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    const int factor = interlaced ? 1 : detail::reductionFactor(QSize(width, height), fitTarget);

    constexpr int kFlags = SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE;
    if (int error = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, kFlags); error != 0)
        return report(why, statusOf(error));

    const std::size_t rowBytes = std::size_t(width) * 4;
    QImage image;
    int error = 0;
    if (factor == 1) {
        image = QImage(width, height, format);
        if (image.isNull())
            return report(why, DecodeStatus::TooLarge);
        spng_row_info info{};
        while ((error = spng_get_row_info(ctx.get(), &info)) == 0) {
            if (info.row_num >= ihdr.height)
                return report(why, DecodeStatus::Damaged);
            error = spng_decode_row(ctx.get(), image.scanLine(int(info.row_num)), rowBytes);
            if (error != 0 && error != SPNG_EOI)
                break;
            if (!interlaced)
                rgbaToQRgb(image.scanLine(int(info.row_num)), width);
            if (error == SPNG_EOI)
                break;
        }
        if (error == SPNG_EOI && interlaced)
            for (int y = 0; y < height; ++y)
                rgbaToQRgb(image.scanLine(y), width);
    } else {
        detail::BoxReducer reducer(width, height, factor, alpha);
        if (!reducer.valid())
            return report(why, DecodeStatus::TooLarge);
        std::vector<std::uint8_t> row(rowBytes);
        for (int y = 0; y < height; ++y) {
            error = spng_decode_row(ctx.get(), row.data(), row.size());
            if (error != 0 && error != SPNG_EOI)
                break;
            reducer.addRgbaRow(row.data());
            if (error == SPNG_EOI)
                break;
        }
        if (error == SPNG_EOI && !reducer.complete())
            error = SPNG_EIDAT_TOO_SHORT;
        image = reducer.take();
    }
    // A picture that cannot be decoded to its end is not shown.
    if (error != SPNG_EOI)
        return report(why, statusOf(error));
    // The checksum of the last image data chunk is only read past the last
    // row; a file that ends without its closing chunk is still whole.
    switch (spng_decode_chunks(ctx.get())) {
    case SPNG_ECHUNK_CRC:
    case SPNG_EIDAT_STREAM:
    case SPNG_EZLIB:
        return report(why, DecodeStatus::Damaged);
    default:
        break;
    }
    if (storedSize)
        *storedSize = QSize(width, height);
    return report(why, DecodeStatus::Ok, std::move(image));
}

} // namespace tilvane::decode
