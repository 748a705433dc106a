// WebP through libwebp: lossy, lossless and alpha stills, and an animation's
// first frame, decoded whole and averaged into cells when small, else shrunk
// and cut by libwebp itself towards what is shown; animations played through
// libwebp's animation decoder, which composes each frame (offsets, blending,
// disposal) on a canvas that starts transparent.

#include "decode/Picture.h"
#include "decode/Stream.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace tilvane::decode {

using detail::CellStage;
using detail::DecodeTarget;
using detail::StreamInfo;
using detail::gridOf;
using detail::report;

namespace {

// QImage's 32-bit pixels are 0xAARRGGBB words: B, G, R, A bytes on a
// little-endian machine.
constexpr WEBP_CSP_MODE kQRgbMode = std::endian::native == std::endian::little ? MODE_BGRA : MODE_ARGB;

DecodeStatus statusOf(VP8StatusCode code)
{
    switch (code) {
    case VP8_STATUS_OK:
        return DecodeStatus::Ok;
    case VP8_STATUS_OUT_OF_MEMORY:
        return DecodeStatus::TooLarge;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return DecodeStatus::Unsupported;
    default:
        return DecodeStatus::Damaged;
    }
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder *decoder) const { WebPAnimDecoderDelete(decoder); }
};
using AnimDecoder = std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter>;

AnimDecoder openAnimation(Bytes bytes)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return nullptr;
    options.color_mode = kQRgbMode;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    return AnimDecoder(WebPAnimDecoderNew(&data, &options));
}

// Plays a WebpAnimation: each frame comes composed from libwebp, which holds
// only the canvas and the frame before it.
class WebpFrames final : public FrameSource {
public:
    explicit WebpFrames(std::shared_ptr<const WebpAnimation> animation)
        : animation_(std::move(animation)),
          decoder_(openAnimation(animation_->data.empty() ? animation_->borrowed
                                                          : Bytes(animation_->data.data(), animation_->data.size())))
    {
        listFrames();
    }

    QSize size() const override { return animation_->canvas; }
    std::size_t frameCount() const override { return animation_->delaysMs.size(); }
    int delayMs(std::size_t index) const override { return animation_->delaysMs.at(index); }
    int loopCount() const override { return animation_->loopCount; }
    QRect changed() const override { return changed_; }

    const QImage &compose(std::size_t index) override
    {
        const QRect canvasRect(QPoint(0, 0), animation_->canvas);
        changed_ = canvasRect;
        if (!decoder_ || index >= frameCount()) {
            frame_ = QImage();
            return frame_;
        }
        if (index < next_) {
            WebPAnimDecoderReset(decoder_.get());
            next_ = 0;
        }
        // What differs from the canvas last given: each frame decoded now,
        // and the one before each where it was cleared when it ended.
        QRect changed;
        bool known = next_ > 0 && next_ == shown_ + 1 && !frame_.isNull();
        // Frames build on each other, so a jump ahead decodes those between.
        while (next_ <= index) {
            std::uint8_t *pixels = nullptr;
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(decoder_.get(), &pixels, &timestamp)) {
                // A frame that does not decode: the one before stays, and
                // what libwebp holds next is not known to follow from it.
                shown_ = kNone;
                return frame_;
            }
            if (next_ < rects_.size()) {
                changed |= rects_[next_].area;
                if (next_ > 0 && rects_[next_ - 1].cleared)
                    changed |= rects_[next_ - 1].area;
            } else {
                known = false;
            }
            ++next_;
            if (next_ > index) {
                const QSize canvas = animation_->canvas;
                // libwebp owns the pixels until the next call; the copy,
                // in the last frame's memory, is the frame: only the part
                // that changed when the last frame is what it holds.
                const QImage now(pixels, canvas.width(), canvas.height(), canvas.width() * 4, QImage::Format_ARGB32);
                changed &= canvasRect;
                if (known && frame_.isDetached() && frame_.size() == canvas && frame_.format() == now.format()) {
                    for (int y = changed.top(); y <= changed.bottom(); ++y)
                        std::memcpy(reinterpret_cast<QRgb *>(frame_.scanLine(y)) + changed.left(),
                                    reinterpret_cast<const QRgb *>(now.constScanLine(y)) + changed.left(),
                                    std::size_t(changed.width()) * 4);
                    changed_ = changed;
                } else {
                    copyPixelsInto(frame_, now);
                }
                shown_ = index;
            }
        }
        return frame_;
    }

private:
    // Each frame's place on the canvas, and whether the canvas there is
    // cleared when it ends; none when the file's listing and ours differ.
    struct FrameArea {
        QRect area;
        bool cleared = false;
    };
    void listFrames()
    {
        const WebPDemuxer *demux = decoder_ ? WebPAnimDecoderGetDemuxer(decoder_.get()) : nullptr;
        if (!demux || WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT) != frameCount())
            return;
        for (std::size_t i = 0; i < frameCount(); ++i) {
            WebPIterator iter;
            if (!WebPDemuxGetFrame(demux, int(i) + 1, &iter)) {
                rects_.clear();
                return;
            }
            rects_.push_back({QRect(iter.x_offset, iter.y_offset, iter.width, iter.height),
                              iter.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND});
            WebPDemuxReleaseIterator(&iter);
        }
    }

    std::shared_ptr<const WebpAnimation> animation_;
    AnimDecoder decoder_;
    std::vector<FrameArea> rects_;
    QImage frame_;
    QRect changed_;
    std::size_t next_ = 0;
    static constexpr std::size_t kNone = std::size_t(-1);
    std::size_t shown_ = kNone; // the frame frame_ holds
};

} // namespace

bool isWebp(Bytes bytes)
{
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0
        && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

namespace {

// A lossless picture (or an animation's canvas) of at most this many pixels
// is decoded at full size and averaged into cells like every other format,
// so the same pixels give the same result as a PNG; libwebp's own pixels of
// a lossless one cost as much again. Lossy pictures and larger ones are
// shrunk (and cut to the part kept) by libwebp as it decodes, as a JPEG is
// by its DCT.
constexpr std::int64_t kFullSizePixels = 6ll << 20;

// Decodes data (a still, or a frame's data) cut to crop and scaled to
// `scaled` into out (scaled.width() pixels a row).
VP8StatusCode decodePart(Bytes data, QSize size, QRect crop, QSize scaled, QRgb *out)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return VP8_STATUS_UNSUPPORTED_FEATURE;
    if (crop != QRect(QPoint(0, 0), size)) {
        config.options.use_cropping = 1;
        config.options.crop_left = crop.x();
        config.options.crop_top = crop.y();
        config.options.crop_width = crop.width();
        config.options.crop_height = crop.height();
    }
    if (scaled != crop.size()) {
        config.options.use_scaling = 1;
        config.options.scaled_width = scaled.width();
        config.options.scaled_height = scaled.height();
    }
    config.output.colorspace = kQRgbMode;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t *>(out);
    config.output.u.RGBA.stride = scaled.width() * 4;
    config.output.u.RGBA.size = std::size_t(scaled.width()) * std::size_t(scaled.height()) * 4;
    const VP8StatusCode code = WebPDecode(data.data(), data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    return code;
}

// [a, b) scaled from `from` pixels to `to`, widened to whole pixels.
std::pair<int, int> scaledSpan(int a, int b, int from, int to)
{
    const auto floorAt = [&](int v) { return int(std::int64_t(v) * to / from); };
    const auto ceilAt = [&](int v) { return int((std::int64_t(v) * to + from - 1) / from); };
    return {floorAt(a), ceilAt(b)};
}

// The picture's output (the canvas at full size, or shrunk to fit the box)
// into the stage: transparent but where the frame (its data, at `frame` on
// the canvas; the whole canvas for a still) covers it.
DecodeStatus streamOnCanvas(Bytes data, QSize canvas, QRect frame, bool alpha, bool full, DecodeTarget &target,
                            StreamInfo &info)
{
    info.stored = canvas;
    const auto outputFor = [&](QSize box) {
        if (full || !box.isValid() || box.isEmpty() || (canvas.width() <= box.width() && canvas.height() <= box.height()))
            return canvas;
        const QSize fitted = fittedSize(canvas, box);
        return fitted.isEmpty() ? canvas : fitted;
    };
    const QSize box = target.box(canvas, {}, [&](QSize b) {
        const QSize output = outputFor(b);
        return gridOf(output, target.factor(output, b));
    });
    const QSize output = outputFor(box);
    CellStage stage(target, output, box);
    if (!stage.begin(alpha || frame != QRect(QPoint(0, 0), canvas)))
        return DecodeStatus::TooLarge;

    // The part of the output kept, and of it what the frame covers.
    const QRect kept(QPoint(stage.firstColumn(), stage.firstRow()), QPoint(stage.endColumn() - 1, stage.endRow() - 1));
    const auto [fx0, fx1] = scaledSpan(frame.left(), frame.right() + 1, canvas.width(), output.width());
    const auto [fy0, fy1] = scaledSpan(frame.top(), frame.bottom() + 1, canvas.height(), output.height());
    const QRect framed = QRect(QPoint(fx0, fy0), QPoint(fx1 - 1, fy1 - 1)) & kept;
    std::vector<QRgb> pixels;
    if (!framed.isEmpty()) {
        // The frame's own pixels under that part, decoded cut and scaled.
        const QRect inFrame = framed.translated(-fx0, -fy0);
        const QSize frameOut(fx1 - fx0, fy1 - fy0);
        const auto [cx0, cx1] = scaledSpan(inFrame.left(), inFrame.right() + 1, frameOut.width(), frame.width());
        const auto [cy0, cy1] = scaledSpan(inFrame.top(), inFrame.bottom() + 1, frameOut.height(), frame.height());
        const QRect crop = QRect(QPoint(cx0, cy0), QPoint(cx1 - 1, cy1 - 1)) & QRect(QPoint(0, 0), frame.size());
        try {
            pixels.resize(std::size_t(framed.width()) * std::size_t(framed.height()));
        } catch (const std::bad_alloc &) {
            return DecodeStatus::TooLarge;
        }
        if (const VP8StatusCode code = decodePart(data, frame.size(), crop, framed.size(), pixels.data());
            code != VP8_STATUS_OK)
            return statusOf(code);
    }
    std::vector<QRgb> row(std::size_t(kept.width()), qRgba(0, 0, 0, 0));
    for (int y = kept.top(); y <= kept.bottom(); ++y) {
        std::fill(row.begin(), row.end(), qRgba(0, 0, 0, 0));
        if (y >= framed.top() && y <= framed.bottom())
            std::copy_n(pixels.data() + std::size_t(y - framed.top()) * std::size_t(framed.width()), framed.width(),
                        row.data() + (framed.left() - kept.left()));
        stage.rowFrom(y, kept.left(), row.data());
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus detail::streamWebp(Bytes bytes, DecodeTarget &target, StreamInfo &info)
{
    if (!isWebp(bytes))
        return DecodeStatus::NotThisFormat;
    WebPBitstreamFeatures features;
    if (const VP8StatusCode code = WebPGetFeatures(bytes.data(), bytes.size(), &features); code != VP8_STATUS_OK)
        return statusOf(code);
    info.declared = QSize(features.width, features.height);
    if (const DecodeStatus status = sizeStatus(features.width, features.height); status != DecodeStatus::Ok)
        return status;
    const QSize canvas(features.width, features.height);
    const bool small = std::int64_t(canvas.width()) * canvas.height() <= kFullSizePixels;
    if (!features.has_animation)
        return streamOnCanvas(bytes, canvas, QRect(QPoint(0, 0), canvas), features.has_alpha,
                              small && features.format == 2, target, info);

    // An animation's first frame on its canvas, which starts transparent: the
    // frame's own pixels, blended or not, are what shows.
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux)
        return DecodeStatus::Damaged;
    const QSize declared(int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)),
                         int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)));
    if (declared != canvas)
        return DecodeStatus::Damaged;
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame))
        return DecodeStatus::Damaged;
    const QRect rect = QRect(frame.x_offset, frame.y_offset, frame.width, frame.height);
    const Bytes part(frame.fragment.bytes, frame.fragment.size);
    WebPDemuxReleaseIterator(&frame);
    if (rect.isEmpty() || !QRect(QPoint(0, 0), canvas).contains(rect))
        return DecodeStatus::Damaged;
    return streamOnCanvas(part, canvas, rect, true, small, target, info);
}

detail::WebpListing detail::listWebpAnimation(Bytes bytes, DecodeStatus *why)
{
    detail::WebpListing listing;
    const auto fail = [&](DecodeStatus status) {
        if (why)
            *why = status;
        return detail::WebpListing{};
    };
    if (!isWebp(bytes))
        return fail(DecodeStatus::NotThisFormat);
    WebPBitstreamFeatures features;
    if (const VP8StatusCode code = WebPGetFeatures(bytes.data(), bytes.size(), &features); code != VP8_STATUS_OK)
        return fail(statusOf(code));
    if (!features.has_animation)
        return fail(DecodeStatus::NotThisFormat);
    if (const DecodeStatus status = sizeStatus(features.width, features.height); status != DecodeStatus::Ok)
        return fail(status);
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux)
        return fail(DecodeStatus::Damaged);
    auto animation = std::make_shared<WebpAnimation>();
    animation->canvas = QSize(int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)),
                              int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)));
    if (const DecodeStatus status = sizeStatus(animation->canvas.width(), animation->canvas.height());
        status != DecodeStatus::Ok)
        return fail(status);
    animation->loopCount = int(std::min<std::uint32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT), 0xFFFF));
    // The frames' delays come from the file's chunks, read without decoding
    // any picture: decoding every frame here would hold the window for
    // seconds on a long animation.
    const std::int64_t area = std::int64_t(animation->canvas.width()) * animation->canvas.height();
    std::int64_t composed = 0;
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux.get(), 1, &frame)) {
        do {
            if (animation->delaysMs.size() >= kMaxAnimationFrames || composed + area > kMaxAnimationCanvasPixels)
                break;
            composed += area;
            animation->delaysMs.push_back(std::max(frame.duration, 0));
        } while (WebPDemuxNextFrame(&frame));
        WebPDemuxReleaseIterator(&frame);
    }
    if (animation->delaysMs.empty())
        return fail(DecodeStatus::Damaged);
    listing.frames = animation->delaysMs.size();
    listing.animation = std::move(animation);
    if (why)
        *why = DecodeStatus::Ok;
    return listing;
}

QImage decodeWebp(Bytes bytes, QSize fitTarget, QSize *storedSize, DecodeStatus *why)
{
    return detail::decodeWhole(detail::streamWebp, bytes, fitTarget, true, storedSize, why);
}

std::shared_ptr<const WebpAnimation> decodeWebpAnimation(Bytes bytes, DecodeStatus *why, QImage *first)
{
    using Result = std::shared_ptr<const WebpAnimation>;
    DecodeStatus status = DecodeStatus::Ok;
    detail::WebpListing listing = detail::listWebpAnimation(bytes, &status);
    if (!listing.animation)
        return report<Result>(why, status);
    // Only the first frame is decoded, so that a file whose pictures do not
    // decode at all is refused; a later frame that does not decode leaves the
    // one before it on screen when it plays.
    AnimDecoder decoder = openAnimation(bytes);
    WebPAnimInfo info;
    std::uint8_t *pixels = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || !WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp))
        return report<Result>(why, DecodeStatus::Damaged);
    if (first) {
        // libwebp owns the pixels until the decoder goes; the copy is the frame.
        *first = QImage(pixels, int(info.canvas_width), int(info.canvas_height), int(info.canvas_width) * 4,
                        QImage::Format_ARGB32)
                     .copy();
    }
    decoder.reset();
    listing.animation->data.assign(bytes.begin(), bytes.end());
    return report<Result>(why, DecodeStatus::Ok, std::shared_ptr<const WebpAnimation>(std::move(listing.animation)));
}

std::unique_ptr<FrameSource> playWebp(std::shared_ptr<const WebpAnimation> animation)
{
    if (!animation || animation->delaysMs.empty())
        return nullptr;
    return std::make_unique<WebpFrames>(std::move(animation));
}

} // namespace tilvane::decode
