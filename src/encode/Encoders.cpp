#include "encode/Encoders.h"

#include "encode/BmpEncoder.h"
#include "encode/CpuState.h"

#include <QFileInfo>
#include <QStringList>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <spng.h>
#include <webp/encode.h>


namespace tilvane {
namespace {

// 8-bit RGBA or RGB rows without padding, as the libraries take them.
QImage packed(const QImage &image, bool alpha)
{
    return image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
}

// A picture of at most 256 colours (a flat ground with antialiased text, the
// usual avatar) as palette indices: a third of the bytes to filter and
// deflate, and a smaller file. Nothing when it has more colours, which a
// photo shows within its first row.
struct Indexed {
    std::vector<std::uint8_t> indices;   // a byte a pixel, rows without padding
    std::vector<std::uint32_t> colours;  // 0xAARRGGBB, in order of first use
};

std::optional<Indexed> indexedColours(const QImage &image, bool alpha)
{
    // The renderer's own formats are read as they are (a photo's round
    // avatar gives up within its first row, before any copy is made).
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    const bool direct = premultiplied || image.format() == (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QImage argb = direct ? image : image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const std::uint32_t mask = alpha ? 0xffffffffu : 0x00ffffffu;
    constexpr std::uint32_t kSlots = 1024; // four times the most colours: short probes
    std::array<std::uint32_t, kSlots> keys{};
    std::array<std::int16_t, kSlots> places;
    places.fill(-1);
    Indexed out;
    out.colours.reserve(256);
    const int width = argb.width(), height = argb.height();
    out.indices.resize(std::size_t(width) * std::size_t(height));
    std::uint32_t last = ~(reinterpret_cast<const std::uint32_t *>(argb.constScanLine(0))[0] & mask);
    std::uint8_t lastIndex = 0;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(argb.constScanLine(y));
        std::uint8_t *to = out.indices.data() + std::size_t(width) * std::size_t(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t colour = row[x] & mask;
            if (colour != last) {
                std::uint32_t slot = (colour * 2654435761u) >> 22;
                while (places[slot] >= 0 && keys[slot] != colour)
                    slot = (slot + 1) & (kSlots - 1);
                if (places[slot] < 0) {
                    if (out.colours.size() == 256)
                        return std::nullopt;
                    places[slot] = std::int16_t(out.colours.size());
                    keys[slot] = colour;
                    out.colours.push_back(alpha ? colour : (colour | 0xff000000u));
                }
                last = colour;
                lastIndex = std::uint8_t(places[slot]);
            }
            to[x] = lastIndex;
        }
    }
    if (premultiplied) {
        // Through Qt's own conversion, so that a colour is stored exactly as
        // the RGBA path (and the files before palettes) stores it.
        QImage strip(int(out.colours.size()), 1, QImage::Format_ARGB32_Premultiplied);
        std::copy(out.colours.begin(), out.colours.end(), reinterpret_cast<std::uint32_t *>(strip.scanLine(0)));
        strip = strip.convertToFormat(QImage::Format_ARGB32);
        const auto *straight = reinterpret_cast<const std::uint32_t *>(strip.constScanLine(0));
        std::copy(straight, straight + out.colours.size(), out.colours.begin());
    }
    return out;
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFailed(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegFailure *>(cinfo->err)->jump, 1);
}

} // namespace

QByteArray encodePng(const QImage &image)
{
    if (image.isNull())
        return {};
    const bool alpha = image.hasAlphaChannel();
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx)
        return {};
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(image.width());
    ihdr.height = std::uint32_t(image.height());
    ihdr.bit_depth = 8;
    // Avatars are flat colours and text. Up to 512 pixels (where batches of
    // avatars are made) the row-above filter with run-length matching makes
    // files as small as zlib's default search, many times faster; larger
    // ones, more often over a photo, get the Paeth filter and a quick search.
    const bool small = image.width() <= 512;
    std::vector<unsigned char> pixels;
    if (std::optional<Indexed> indexed = indexedColours(image, alpha)) {
        ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
        spng_plte plte{};
        spng_trns trns{};
        plte.n_entries = std::uint32_t(indexed->colours.size());
        bool translucent = false;
        for (std::size_t i = 0; i < indexed->colours.size(); ++i) {
            const std::uint32_t colour = indexed->colours[i];
            plte.entries[i] = {std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour), 255};
            trns.type3_alpha[i] = std::uint8_t(colour >> 24);
            translucent = translucent || trns.type3_alpha[i] != 255;
        }
        trns.n_type3_entries = plte.n_entries;
        if (spng_set_ihdr(ctx.get(), &ihdr) != 0 || spng_set_plte(ctx.get(), &plte) != 0
            || (translucent && spng_set_trns(ctx.get(), &trns) != 0))
            return {};
        // Runs of one index are most of such a picture: unfiltered rows and
        // run-length matching gave the smallest files of the choices tried
        // (the row-above filter, zlib's default search) and the quickest.
        spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
        spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 6);
        spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, 3 /* Z_RLE */);
        pixels = std::move(indexed->indices);
    } else {
        const QImage rows = packed(image, alpha);
        spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, small ? SPNG_FILTER_CHOICE_UP : SPNG_FILTER_CHOICE_PAETH);
        spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, small ? 6 : 4);
        if (small)
            spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, 3 /* Z_RLE */);
        ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
        if (spng_set_ihdr(ctx.get(), &ihdr) != 0)
            return {};
        const std::size_t rowBytes = std::size_t(rows.width()) * (alpha ? 4 : 3);
        pixels.resize(rowBytes * std::size_t(rows.height()));
        for (int y = 0; y < rows.height(); ++y)
            std::copy_n(rows.constScanLine(y), rowBytes, pixels.begin() + std::ptrdiff_t(rowBytes) * y);
    }
    leaveAvxState();
    if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return {};
    std::size_t length = 0;
    int error = 0;
    void *buffer = spng_get_png_buffer(ctx.get(), &length, &error);
    if (!buffer || error != 0) {
        std::free(buffer);
        return {};
    }
    QByteArray bytes(static_cast<const char *>(buffer), qsizetype(length));
    std::free(buffer);
    return bytes;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    const QImage rows = packed(image, false);
    jpeg_compress_struct cinfo{};
    JpegFailure failure{};
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    unsigned char *buffer = nullptr;
    unsigned long length = 0;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = JDIMENSION(rows.width());
    cinfo.image_height = JDIMENSION(rows.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Full-resolution colour: coloured text on a coloured ground stays sharp.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    leaveAvxState();
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(length));
    std::free(buffer);
    return bytes;
}

QByteArray encodeWebp(const QImage &image, bool lossless, int quality)
{
    if (image.isNull())
        return {};
    const QImage rows = packed(image, true);
    // The settings of WebPEncodeRGBA and WebPEncodeLosslessRGBA (lossless
    // effort 70), with libwebp's second thread for the lossy analysis: the
    // same bytes, about a tenth sooner for a large lossy avatar.
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, lossless ? 70.0F : float(quality)))
        return {};
    config.lossless = lossless ? 1 : 0;
    config.thread_level = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return {};
    picture.use_argb = lossless ? 1 : 0;
    picture.width = rows.width();
    picture.height = rows.height();
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    bool ok = WebPPictureImportRGBA(&picture, rows.constBits(), int(rows.bytesPerLine())) != 0;
    leaveAvxState();
    ok = ok && WebPEncode(&config, &picture) != 0;
    QByteArray bytes;
    if (ok && writer.size > 0)
        bytes = QByteArray(reinterpret_cast<const char *>(writer.mem), qsizetype(writer.size));
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return bytes;
}

namespace {

QByteArray encodeWebpAvatar(const QImage &image, bool round)
{
    // Lossless where it costs little: round and small avatars.
    return encodeWebp(image, round || image.width() <= 512);
}

QByteArray encodeBmpAvatar(const QImage &image, bool)
{
    return encodeBmp24(image.convertToFormat(QImage::Format_RGB32));
}

constexpr OutputFormat kOutputFormats[] = {
    {ImageFormat::Png, "png", nullptr, "PNG", "PNG（无损，可透明）", true,
     [](const QImage &image, bool) { return encodePng(image); }},
    {ImageFormat::Jpeg, "jpg", "jpeg", "JPEG", "JPEG（照片，文件小）", false,
     [](const QImage &image, bool) { return encodeJpeg(image); }},
    {ImageFormat::Webp, "webp", nullptr, "WebP", "WebP（网页常用）", true, encodeWebpAvatar},
    {ImageFormat::Bmp, "bmp", nullptr, "BMP", "BMP（位图）", false, encodeBmpAvatar},
};

} // namespace

std::span<const OutputFormat> outputFormats() { return kOutputFormats; }

const OutputFormat &outputFormat(ImageFormat format)
{
    for (const OutputFormat &entry : kOutputFormats)
        if (entry.format == format)
            return entry;
    return kOutputFormats[0];
}

QByteArray encodeAvatar(const QImage &image, ImageFormat format, bool round)
{
    return outputFormat(format).encode(image, round);
}

bool formatHasAlpha(ImageFormat format) { return outputFormat(format).alpha; }

QString formatExtension(ImageFormat format) { return QString::fromLatin1(outputFormat(format).extension); }

QString formatName(ImageFormat format) { return QString::fromLatin1(outputFormat(format).name); }

QString formatExtensionList()
{
    QStringList endings;
    for (const OutputFormat &entry : kOutputFormats) {
        endings << QStringLiteral(".") + QString::fromLatin1(entry.extension);
        if (entry.otherExtension)
            endings << QStringLiteral(".") + QString::fromLatin1(entry.otherExtension);
    }
    return endings.join(QLatin1Char(' '));
}

std::optional<ImageFormat> formatNamed(const QString &name)
{
    const QString wanted = name.trimmed().toLower();
    for (const OutputFormat &entry : kOutputFormats)
        if (wanted == QLatin1String(entry.extension) || (entry.otherExtension && wanted == QLatin1String(entry.otherExtension)))
            return entry.format;
    return std::nullopt;
}

bool formatFromFileName(const QString &name, ImageFormat *format)
{
    const auto found = formatNamed(QFileInfo(name).suffix());
    if (!found)
        return false;
    if (format)
        *format = *found;
    return true;
}

} // namespace tilvane
