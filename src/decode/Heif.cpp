// HEIC (HEVC) and AVIF (AV1) through libheif: the primary image with the
// file's rotation, mirroring and crop applied (libheif's default), alpha
// kept, more than 8 bits per sample reduced to 8.
//
// libheif cannot decode at a smaller size, so the picture is decoded whole;
// what it is shown at is averaged down from libheif's own buffer, without a
// second full-size copy.

#include "decode/Picture.h"
#include "decode/Stream.h"

#include <libheif/heif.h>

#include <QtGlobal>
#include <dlfcn.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tilvane::decode {

using detail::CellStage;
using detail::DecodeTarget;
using detail::StreamInfo;
using detail::gridOf;

namespace {

// libheif is opened on the first HEIC or AVIF picture rather than linked:
// loading it and the HEVC and AV1 codecs it pulls in costs the program
// several milliseconds of start-up that most sessions never use.
#define TILVANE_HEIF_FUNCTIONS(X) \
    X(heif_context_alloc) \
    X(heif_context_free) \
    X(heif_context_get_primary_image_handle) \
    X(heif_context_read_from_memory_without_copy) \
    X(heif_context_set_max_decoding_threads) \
    X(heif_context_set_maximum_image_size_limit) \
    X(heif_decode_image) \
    X(heif_decoding_options_alloc) \
    X(heif_decoding_options_free) \
    X(heif_have_decoder_for_format) \
    X(heif_image_get_bits_per_pixel_range) \
    X(heif_image_get_height) \
    X(heif_image_get_plane_readonly) \
    X(heif_image_get_width) \
    X(heif_image_has_channel) \
    X(heif_image_handle_get_height) \
    X(heif_image_handle_get_ispe_height) \
    X(heif_image_handle_get_ispe_width) \
    X(heif_image_handle_get_width) \
    X(heif_image_handle_has_alpha_channel) \
    X(heif_image_handle_release) \
    X(heif_image_release)

struct HeifApi {
#define X(name) decltype(&::name) name##_ = nullptr;
    TILVANE_HEIF_FUNCTIONS(X)
#undef X
    bool loaded = false;
};

HeifApi openHeif()
{
    HeifApi api;
    // The library's ABI major version, which the header here describes.
    void *library = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        qWarning("libheif could not be opened (%s); HEIC and AVIF pictures are not shown.", dlerror());
        return api;
    }
    bool all = true;
#define X(name)                                                                          \
    api.name##_ = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));            \
    all = all && api.name##_;
    TILVANE_HEIF_FUNCTIONS(X)
#undef X
    if (!all)
        qWarning("libheif lacks a function this program uses; HEIC and AVIF pictures are not shown.");
    api.loaded = all; // the library stays open for the life of the process
    return api;
}

// Opened once, on first use, from whichever thread decodes first.
const HeifApi &api()
{
    static const HeifApi opened = openHeif();
    return opened;
}

struct ContextDeleter {
    void operator()(heif_context *ctx) const { api().heif_context_free_(ctx); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *handle) const { api().heif_image_handle_release_(handle); }
};
struct ImageDeleter {
    void operator()(heif_image *image) const { api().heif_image_release_(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options *options) const { api().heif_decoding_options_free_(options); }
};

DecodeStatus statusOf(const heif_error &error)
{
    switch (error.code) {
    case heif_error_Ok:
        return DecodeStatus::Ok;
    case heif_error_Memory_allocation_error:
        return DecodeStatus::TooLarge;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
        return DecodeStatus::Unsupported;
    default:
        break;
    }
    if (error.subcode == heif_suberror_Security_limit_exceeded)
        return DecodeStatus::TooLarge;
    return DecodeStatus::Damaged;
}

bool isBrand(const std::uint8_t *at, const char *const *brands)
{
    for (; *brands; ++brands)
        if (std::memcmp(at, *brands, 4) == 0)
            return true;
    return false;
}

const char *const kHevcBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", nullptr};
const char *const kAv1Brands[] = {"avif", "avis", nullptr};
const char *const kGenericBrands[] = {"mif1", "msf1", "miaf", nullptr};

// The boxes of an ISO base media file, read with every length checked.
struct Box {
    char type[4];
    Bytes body; // after the header (and after version and flags for a full box)
};

std::uint64_t be(Bytes b, std::size_t at, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = (v << 8) | b[at + i];
    return v;
}

// The boxes directly inside span, at most kMaxBoxes of them.
std::vector<Box> boxesIn(Bytes span)
{
    constexpr std::size_t kMaxBoxes = 4096;
    std::vector<Box> boxes;
    std::size_t at = 0;
    while (boxes.size() < kMaxBoxes && binary::has(span, at, 8)) {
        std::uint64_t size = be(span, at, 4);
        std::size_t header = 8;
        if (size == 1) {
            if (!binary::has(span, at, 16))
                break;
            size = be(span, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = span.size() - at;
        }
        if (size < header || size > span.size() - at)
            break;
        Box box;
        std::memcpy(box.type, span.data() + at + 4, 4);
        box.body = span.subspan(at + header, std::size_t(size) - header);
        boxes.push_back(box);
        at += std::size_t(size);
    }
    return boxes;
}

const Box *find(const std::vector<Box> &boxes, const char *type)
{
    for (const Box &box : boxes)
        if (std::memcmp(box.type, type, 4) == 0)
            return &box;
    return nullptr;
}

// A field of an item location: libheif reads one of 4 or 8 bytes and takes
// any other declared size as absent (no bytes, value 0), so the offsets are
// read here the way it reads them.
std::size_t ilocFieldBytes(int declared) { return declared == 4 || declared == 8 ? std::size_t(declared) : 0; }

// The largest canvas any grid or overlay image declares in its own data,
// the primary image's or an auxiliary's (an alpha plane may be a grid too):
// libheif 1.15 trusts that size over the image's size property when it
// builds the canvas. Invalid when the file has no such image or none says
// (libheif then refuses it itself).
QSize derivedCanvasSize(Bytes file)
{
    const std::vector<Box> top = boxesIn(file);
    const Box *meta = find(top, "meta");
    if (!meta || meta->body.size() < 4)
        return {};
    const Bytes metaBody = meta->body.subspan(4);
    const std::vector<Box> inMeta = boxesIn(metaBody);
    const Box *iinf = find(inMeta, "iinf");
    const Box *iloc = find(inMeta, "iloc");
    if (!iinf || !iloc || iinf->body.size() < 6 || iloc->body.size() < 8)
        return {};

    // The derived items and their kinds.
    struct Derived {
        std::uint64_t id;
        bool grid;
    };
    std::vector<Derived> derived;
    const std::size_t entriesAt = iinf->body[0] == 0 ? 6 : 8;
    if (entriesAt > iinf->body.size())
        return {};
    for (const Box &infe : boxesIn(iinf->body.subspan(entriesAt))) {
        if (std::memcmp(infe.type, "infe", 4) != 0 || infe.body.size() < 4 || infe.body[0] < 2)
            continue;
        const std::size_t idBytes = infe.body[0] == 2 ? 2 : 4;
        if (!binary::has(infe.body, 4, idBytes + 2 + 4))
            continue;
        const char *type = reinterpret_cast<const char *>(infe.body.data() + 4 + idBytes + 2);
        const bool grid = std::memcmp(type, "grid", 4) == 0;
        if (grid || std::memcmp(type, "iovl", 4) == 0)
            derived.push_back({be(infe.body, 4, idBytes), grid});
    }
    if (derived.empty())
        return {};

    const Box *idat = find(inMeta, "idat");
    const Bytes loc = iloc->body;
    const int version = loc[0];
    if (version > 2)
        return {};
    const std::size_t offsetSize = ilocFieldBytes(loc[4] >> 4), lengthSize = ilocFieldBytes(loc[4] & 15);
    const std::size_t baseSize = ilocFieldBytes(loc[5] >> 4);
    const std::size_t indexSize = version >= 1 ? ilocFieldBytes(loc[5] & 15) : 0;
    std::size_t at = 6;
    const std::size_t idBytes = version < 2 ? 2 : 4;
    if (!binary::has(loc, at, idBytes))
        return {};
    const std::uint64_t count = be(loc, at, idBytes);
    at += idBytes;
    std::uint64_t largestArea = 0;
    QSize largest;
    for (std::uint64_t i = 0; i < count && i < 65536; ++i) {
        if (!binary::has(loc, at, idBytes))
            break;
        const std::uint64_t id = be(loc, at, idBytes);
        at += idBytes;
        int method = 0;
        if (version >= 1) {
            if (!binary::has(loc, at, 2))
                break;
            method = int(be(loc, at, 2) & 15);
            at += 2;
        }
        if (!binary::has(loc, at, 2 + baseSize + 2))
            break;
        const std::uint64_t base = be(loc, at + 2, baseSize);
        const std::uint64_t extents = be(loc, at + 2 + baseSize, 2);
        at += 2 + baseSize + 2;
        const std::size_t extentBytes = indexSize + offsetSize + lengthSize;
        if (!binary::has(loc, at, std::size_t(extents) * extentBytes))
            break;
        const std::uint64_t offset = base + be(loc, at + indexSize, offsetSize);
        at += std::size_t(extents) * extentBytes;
        const auto kind = std::find_if(derived.begin(), derived.end(), [id](const Derived &d) { return d.id == id; });
        if (kind == derived.end() || extents == 0)
            continue;

        // Where its data lies: the first extent of its location.
        Bytes source = file;
        if (method == 1) {
            if (!idat)
                continue;
            source = idat->body;
        } else if (method != 0) {
            continue;
        }
        if (offset >= source.size())
            continue;
        const Bytes data = source.subspan(std::size_t(offset));
        // grid: version, flags, rows - 1, columns - 1, then the size; iovl:
        // version, flags, four 16-bit fill values, then the size. Bit 0 of
        // the flags makes the size fields 32-bit.
        const std::size_t sizeAt = kind->grid ? 4 : 10;
        if (!binary::has(data, 0, sizeAt))
            continue;
        const std::size_t field = (data[1] & 1) ? 4 : 2;
        if (!binary::has(data, sizeAt, 2 * field))
            continue;
        const std::uint64_t width = std::min<std::uint64_t>(be(data, sizeAt, field), INT32_MAX);
        const std::uint64_t height = std::min<std::uint64_t>(be(data, sizeAt + field, field), INT32_MAX);
        if (width * height >= largestArea) {
            largestArea = width * height;
            largest = QSize(int(width), int(height));
        }
    }
    return largest;
}

const char *codecName(HeifCodec codec) { return codec == HeifCodec::Av1 ? "AVIF (AV1)" : "HEIC (HEVC)"; }

} // namespace

HeifCodec heifCodec(Bytes bytes)
{
    // An ISO base media file opens with its ftyp box: size, "ftyp", the main
    // brand, a minor version, then the compatible brands to the box's end.
    if (bytes.size() < 16 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0)
        return HeifCodec::None;
    const std::uint8_t *main = bytes.data() + 8;
    if (isBrand(main, kHevcBrands))
        return HeifCodec::Hevc;
    if (isBrand(main, kAv1Brands))
        return HeifCodec::Av1;
    if (!isBrand(main, kGenericBrands))
        return HeifCodec::None;
    // A generic main brand: the codec is named among the compatible brands.
    const std::size_t boxSize = (std::size_t(bytes[0]) << 24) | (std::size_t(bytes[1]) << 16)
        | (std::size_t(bytes[2]) << 8) | std::size_t(bytes[3]);
    const std::size_t end = std::min(boxSize, bytes.size());
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        if (isBrand(bytes.data() + at, kHevcBrands))
            return HeifCodec::Hevc;
        if (isBrand(bytes.data() + at, kAv1Brands))
            return HeifCodec::Av1;
    }
    return HeifCodec::None;
}

DecodeStatus detail::streamHeif(Bytes bytes, DecodeTarget &target, StreamInfo &info)
{
    const HeifCodec codec = heifCodec(bytes);
    if (codec == HeifCodec::None)
        return DecodeStatus::NotThisFormat;
    const heif_compression_format compression =
        codec == HeifCodec::Av1 ? heif_compression_AV1 : heif_compression_HEVC;
    if (!api().loaded)
        return DecodeStatus::Unsupported;
    if (!api().heif_have_decoder_for_format_(compression)) {
        qWarning("No %s decoder is available to libheif here; the picture is not shown.", codecName(codec));
        return DecodeStatus::Unsupported;
    }

    std::unique_ptr<heif_context, ContextDeleter> ctx(api().heif_context_alloc_());
    if (!ctx)
        return DecodeStatus::TooLarge;
    // libheif refuses a side beyond the limit itself; tiles are decoded on
    // this thread.
    api().heif_context_set_maximum_image_size_limit_(ctx.get(), kMaxDimension);
    api().heif_context_set_max_decoding_threads_(ctx.get(), 0);
    if (const heif_error error =
            api().heif_context_read_from_memory_without_copy_(ctx.get(), bytes.data(), bytes.size(), nullptr);
        error.code != heif_error_Ok)
        return statusOf(error);

    heif_image_handle *rawHandle = nullptr;
    if (const heif_error error = api().heif_context_get_primary_image_handle_(ctx.get(), &rawHandle);
        error.code != heif_error_Ok)
        return statusOf(error);
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);

    // Both the coded size and the size after rotation and crop must be
    // within the limits before anything is decoded.
    const int width = api().heif_image_handle_get_width_(handle.get());
    const int height = api().heif_image_handle_get_height_(handle.get());
    info.declared = QSize(width, height);
    if (const DecodeStatus status = sizeStatus(width, height); status != DecodeStatus::Ok)
        return status;
    const int codedWidth = api().heif_image_handle_get_ispe_width_(handle.get());
    const int codedHeight = api().heif_image_handle_get_ispe_height_(handle.get());
    if ((codedWidth > 0 || codedHeight > 0) && !withinLimits(codedWidth, codedHeight))
        return DecodeStatus::TooLarge;

    // A grid's canvas (the picture's or its alpha plane's) is built at the
    // size its own data gives.
    if (const QSize canvas = derivedCanvasSize(bytes); canvas.isValid())
        if (const DecodeStatus status = sizeStatus(canvas.width(), canvas.height()); status != DecodeStatus::Ok)
            return status;

    const bool alpha = api().heif_image_handle_has_alpha_channel_(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(api().heif_decoding_options_alloc_());
    if (options)
        options->convert_hdr_to_8bit = 1;
    // Planes, not interleaved RGBA: libheif makes the planes on the way to
    // RGBA anyway, and handing them over saves a second copy of the picture
    // (48 MB for 12 megapixels) at the decoder's peak.
    heif_image *rawImage = nullptr;
    if (const heif_error error = api().heif_decode_image_(handle.get(), &rawImage, heif_colorspace_RGB,
                                                   heif_chroma_444, options.get());
        error.code != heif_error_Ok) {
        const std::unique_ptr<heif_image, ImageDeleter> failed(rawImage);
        const DecodeStatus status = statusOf(error);
        if (status == DecodeStatus::Unsupported)
            qWarning("libheif cannot decode this %s picture: %s", codecName(codec), error.message);
        return status;
    }
    const std::unique_ptr<heif_image, ImageDeleter> decoded(rawImage);
    const int outWidth = api().heif_image_get_width_(decoded.get(), heif_channel_R);
    const int outHeight = api().heif_image_get_height_(decoded.get(), heif_channel_R);
    if (!withinLimits(outWidth, outHeight))
        return DecodeStatus::Damaged;
    // Without an alpha plane the row's alpha bytes stay opaque.
    const int channelCount = api().heif_image_has_channel_(decoded.get(), heif_channel_Alpha) != 0 ? 4 : 3;
    struct Plane {
        const std::uint8_t *pixels = nullptr;
        int stride = 0;
        int bits = 8;
    };
    Plane planes[4];
    const heif_channel channels[4] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
    for (int c = 0; c < channelCount; ++c) {
        Plane &plane = planes[c];
        plane.pixels = api().heif_image_get_plane_readonly_(decoded.get(), channels[c], &plane.stride);
        // Deeper than 8 bits (a 10-bit HDR photo), libheif leaves the planes
        // at their depth, two bytes a sample.
        plane.bits = api().heif_image_get_bits_per_pixel_range_(decoded.get(), channels[c]);
        if (!plane.pixels || plane.bits < 8 || plane.bits > 16 || plane.stride < outWidth * (plane.bits > 8 ? 2 : 1)
            || api().heif_image_get_width_(decoded.get(), channels[c]) != outWidth
            || api().heif_image_get_height_(decoded.get(), channels[c]) != outHeight)
            return DecodeStatus::Damaged;
    }

    const QSize size(outWidth, outHeight);
    info.stored = size;
    const QSize box = target.box(size, {}, [size, &target](QSize b) { return gridOf(size, target.factor(size, b)); });
    CellStage stage(target, size, box);
    if (!stage.begin(alpha))
        return DecodeStatus::TooLarge;
    std::vector<std::uint8_t> row(std::size_t(outWidth) * 4, 0xFF);
    std::vector<QRgb> pixels(static_cast<std::size_t>(outWidth));
    for (int y = stage.firstRow(); y < stage.endRow(); ++y) {
        for (int c = 0; c < channelCount; ++c) {
            const Plane &plane = planes[c];
            const std::uint8_t *in = plane.pixels + std::size_t(y) * std::size_t(plane.stride);
            std::uint8_t *out = row.data() + c;
            if (plane.bits == 8) {
                for (int x = 0; x < outWidth; ++x, out += 4)
                    *out = in[x];
            } else {
                const int shift = plane.bits - 8;
                for (int x = 0; x < outWidth; ++x, out += 4) {
                    std::uint16_t sample;
                    std::memcpy(&sample, in + 2 * x, 2);
                    *out = std::uint8_t(std::min<unsigned>(255, sample >> shift));
                }
            }
        }
        for (int x = 0; x < outWidth; ++x) {
            const std::uint8_t *p = row.data() + std::size_t(x) * 4;
            pixels[std::size_t(x)] = qRgba(p[0], p[1], p[2], p[3]);
        }
        stage.row(y, pixels.data());
    }
    return DecodeStatus::Ok;
}

} // namespace tilvane::decode
