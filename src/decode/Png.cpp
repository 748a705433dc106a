// PNG through libspng: every colour type and bit depth as 8-bit RGBA, the
// transparency of tRNS applied, 16-bit samples reduced to 8, gamma left alone.
//
// Rows are decoded one at a time into the cell stage, which averages a
// picture shown much smaller in whole boxes of k × k pixels while it is read:
// a large screenshot never needs its full size in memory. An interlaced
// picture's passes are summed straight into those cells, a band at a time.

#include "decode/Picture.h"
#include "decode/Stream.h"

#include <spng.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tilvane::decode {

using detail::CellStage;
using detail::DecodeTarget;
using detail::StreamInfo;
using detail::gridOf;
using detail::kBandBudget;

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

namespace {

bool fileEnded(int error) { return error == SPNG_EIO || error == SPNG_EOF || error == SPNG_IO_EOF; }

// Read through a stream rather than handed the buffer: libspng then takes a
// chunk's data a piece at a time, so a file cut short inside its image data
// gives the rows before the cut (handed a buffer, it wants whole chunks).
struct Source {
    Bytes bytes;
    std::size_t at = 0;
};

int readSource(spng_ctx *, void *user, void *dest, std::size_t length)
{
    auto *source = static_cast<Source *>(user);
    if (length > source->bytes.size() - source->at)
        return SPNG_IO_EOF;
    std::memcpy(dest, source->bytes.data() + source->at, length);
    source->at += length;
    return 0;
}

Context openPng(Source &source, int &error)
{
    source.at = 0;
    Context ctx(spng_ctx_new(0));
    if (!ctx) {
        error = SPNG_EMEM;
        return ctx;
    }
    spng_set_image_limits(ctx.get(), kMaxDimension, kMaxDimension);
    spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCacheBytes);
    // A damaged critical chunk ends the decode; a damaged ancillary one is dropped.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    error = spng_set_png_stream(ctx.get(), readSource, &source);
    return ctx;
}

// Adam7: where each pass's pixels sit in a row.
constexpr int kPassX0[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};

struct Run {
    int error = 0;
    bool rowDecoded = false;
};

// Decodes every row once. Non-interlaced rows go to the stage in order;
// an interlaced file's pass pixels go into the stage's band.
Run decodeRows(spng_ctx *ctx, const spng_ihdr &ihdr, bool interlaced, CellStage &stage)
{
    Run run;
    const int width = static_cast<int>(ihdr.width);
    std::vector<std::uint8_t> rgba(std::size_t(width) * 4);
    std::vector<QRgb> row(static_cast<std::size_t>(width));
    spng_row_info info{};
    while ((run.error = spng_get_row_info(ctx, &info)) == 0) {
        if (info.row_num >= ihdr.height || info.pass < 0 || info.pass > 6) {
            run.error = SPNG_EIDAT_STREAM;
            break;
        }
        run.error = spng_decode_row(ctx, rgba.data(), rgba.size());
        if (run.error != 0 && run.error != SPNG_EOI)
            break;
        run.rowDecoded = true;
        const int y = static_cast<int>(info.row_num);
        if (!interlaced) {
            if (stage.wantsRow(y)) {
                rgbaToQRgb(rgba.data(), width);
                stage.row(y, reinterpret_cast<const QRgb *>(rgba.data()));
            }
        } else {
            const int x0 = kPassX0[info.pass], dx = kPassDx[info.pass];
            const int count = x0 < width ? (width - x0 + dx - 1) / dx : 0;
            for (int i = 0; i < count; ++i) {
                const std::uint8_t *p = rgba.data() + std::size_t(x0 + i * dx) * 4;
                row[std::size_t(i)] = qRgba(p[0], p[1], p[2], p[3]);
            }
            stage.put(y, x0, dx, count, row.data());
        }
        if (run.error == SPNG_EOI)
            break;
    }
    return run;
}

} // namespace

DecodeStatus detail::streamPng(Bytes bytes, DecodeTarget &target, StreamInfo &info)
{
    if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return DecodeStatus::NotThisFormat;
    // The size as the header declares it, also when libspng refuses it.
    if (bytes.size() >= 24) {
        const auto be32 = [&](std::size_t at) {
            return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16
                | std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]);
        };
        info.declared = QSize(int(std::min<std::uint32_t>(be32(16), INT32_MAX)),
                              int(std::min<std::uint32_t>(be32(20), INT32_MAX)));
    }
    int error = 0;
    Source source{bytes};
    Context ctx = openPng(source, error);
    if (!ctx || error != 0)
        return statusOf(error);

    spng_ihdr ihdr{};
    if (int headerError = spng_get_ihdr(ctx.get(), &ihdr); headerError != 0)
        return statusOf(headerError);
    if (const DecodeStatus status = sizeStatus(ihdr.width, ihdr.height); status != DecodeStatus::Ok)
        return status;
    const QSize size(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height));
    info.stored = size;

    spng_trns trns{};
    const bool alpha = (ihdr.color_type & 4) != 0 || spng_get_trns(ctx.get(), &trns) == 0;
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;

    const QSize box = target.box(size, {}, [size, &target](QSize b) { return gridOf(size, target.factor(size, b)); });
    CellStage stage(target, size, box);
    if (!stage.begin(alpha))
        return DecodeStatus::TooLarge;

    constexpr int kFlags = SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE;
    Run run;
    if (!interlaced) {
        if (int startError = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, kFlags); startError != 0)
            return statusOf(startError);
        run = decodeRows(ctx.get(), ihdr, false, stage);
    } else {
        // The seven passes each cover the whole picture, so a band of it is
        // collected (in cells) per run of the decoder, from the file's start.
        bool first = true;
        for (const CellStage::Band &band : stage.bands(kBandBudget)) {
            if (!first) {
                ctx = openPng(source, error);
                spng_ihdr again{};
                if (!ctx || error != 0 || spng_get_ihdr(ctx.get(), &again) != 0)
                    return statusOf(error != 0 ? error : SPNG_EMEM);
            }
            first = false;
            if (!stage.beginBand(band))
                return DecodeStatus::TooLarge;
            if (int startError = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, kFlags); startError != 0)
                return statusOf(startError);
            run = decodeRows(ctx.get(), ihdr, true, stage);
            if (run.error != SPNG_EOI && !(fileEnded(run.error) && run.rowDecoded))
                return statusOf(run.error);
            stage.endBand();
        }
    }
    if (run.error != SPNG_EOI) {
        // A file cut short shows the rows it has, the rest transparent; one
        // whose data is wrong is not shown.
        if (!fileEnded(run.error) || !run.rowDecoded)
            return statusOf(run.error);
        info.partial = true;
        if (!interlaced)
            stage.finish(qRgba(0, 0, 0, 0));
        return DecodeStatus::Ok;
    }
    if (!interlaced)
        stage.finish(qRgba(0, 0, 0, 0));
    // The checksum of the last image data chunk is only read past the last
    // row; a file that ends without its closing chunk is still whole.
    switch (spng_decode_chunks(ctx.get())) {
    case SPNG_ECHUNK_CRC:
    case SPNG_EIDAT_STREAM:
    case SPNG_EZLIB:
        return DecodeStatus::Damaged;
    default:
        break;
    }
    return DecodeStatus::Ok;
}

} // namespace tilvane::decode
