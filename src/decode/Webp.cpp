// WebP through libwebp: lossy, lossless and alpha stills, shrunk by libwebp
// itself towards the size they are shown at; animations through libwebp's
// animation decoder, which composes each frame (offsets, blending, disposal)
// on a canvas that starts transparent.

#include "decode/Picture.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <bit>
#include <cstring>

namespace tilvane::decode {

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
          decoder_(openAnimation({animation_->data.data(), animation_->data.size()}))
    {
    }

    QSize size() const override { return animation_->canvas; }
    std::size_t frameCount() const override { return animation_->delaysMs.size(); }
    int delayMs(std::size_t index) const override { return animation_->delaysMs.at(index); }
    int loopCount() const override { return animation_->loopCount; }

    const QImage &compose(std::size_t index) override
    {
        if (!decoder_ || index >= frameCount()) {
            frame_ = QImage();
            return frame_;
        }
        if (index < next_) {
            WebPAnimDecoderReset(decoder_.get());
            next_ = 0;
        }
        // Frames build on each other, so a jump ahead decodes those between.
        while (next_ <= index) {
            std::uint8_t *pixels = nullptr;
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(decoder_.get(), &pixels, &timestamp)) {
                // A frame that does not decode: the one before stays.
                return frame_;
            }
            ++next_;
            if (next_ > index) {
                const QSize canvas = animation_->canvas;
                // libwebp owns the pixels until the next call; the copy,
                // in the last frame's memory, is the frame.
                copyPixelsInto(frame_, QImage(pixels, canvas.width(), canvas.height(), canvas.width() * 4,
                                              QImage::Format_ARGB32));
            }
        }
        return frame_;
    }

private:
    std::shared_ptr<const WebpAnimation> animation_;
    AnimDecoder decoder_;
    QImage frame_;
    std::size_t next_ = 0;
};

} // namespace

bool isWebp(Bytes bytes)
{
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0
        && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

QImage decodeWebp(Bytes bytes, QSize fitTarget, QSize *storedSize, DecodeStatus *why)
{
    if (!isWebp(bytes))
        return report(why, DecodeStatus::NotThisFormat);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return report(why, DecodeStatus::Unsupported);
    if (const VP8StatusCode code = WebPGetFeatures(bytes.data(), bytes.size(), &config.input); code != VP8_STATUS_OK)
        return report(why, statusOf(code));
    const int width = config.input.width;
    const int height = config.input.height;
    if (const DecodeStatus status = sizeStatus(width, height); status != DecodeStatus::Ok)
        return report(why, status);
    if (config.input.has_animation) {
        // The first frame as composed on the animation's canvas.
        DecodeStatus status = DecodeStatus::Ok;
        const auto animation = decodeWebpAnimation(bytes, &status);
        if (!animation)
            return report(why, status);
        WebpFrames frames(animation);
        QImage first = frames.compose(0);
        if (first.isNull())
            return report(why, DecodeStatus::Damaged);
        if (storedSize)
            *storedSize = first.size();
        return report(why, DecodeStatus::Ok, std::move(first));
    }

    // libwebp shrinks with area averaging straight to the fitted size, so the
    // full picture is never held.
    QSize out(width, height);
    if (fitTarget.isValid() && !fitTarget.isEmpty() && (width > fitTarget.width() || height > fitTarget.height())) {
        const QSize fitted = fittedSize(out, fitTarget);
        if (!fitted.isEmpty()) {
            out = fitted;
            config.options.use_scaling = 1;
            config.options.scaled_width = out.width();
            config.options.scaled_height = out.height();
        }
    }
    QImage image(out, config.input.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return report(why, DecodeStatus::TooLarge);
    // An opaque picture comes out with its alpha bytes at 255, as RGB32 wants.
    config.output.colorspace = kQRgbMode;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
    config.output.u.RGBA.size = static_cast<std::size_t>(image.sizeInBytes());
    const VP8StatusCode code = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (code != VP8_STATUS_OK)
        return report(why, statusOf(code));
    if (storedSize)
        *storedSize = QSize(width, height);
    return report(why, DecodeStatus::Ok, std::move(image));
}

std::shared_ptr<const WebpAnimation> decodeWebpAnimation(Bytes bytes, DecodeStatus *why, QImage *first)
{
    using Result = std::shared_ptr<const WebpAnimation>;
    if (!isWebp(bytes))
        return report<Result>(why, DecodeStatus::NotThisFormat);
    // The size is checked before libwebp allocates its canvases.
    WebPBitstreamFeatures features;
    if (const VP8StatusCode code = WebPGetFeatures(bytes.data(), bytes.size(), &features); code != VP8_STATUS_OK)
        return report<Result>(why, statusOf(code));
    if (!features.has_animation)
        return report<Result>(why, DecodeStatus::NotThisFormat);
    if (const DecodeStatus status = sizeStatus(features.width, features.height); status != DecodeStatus::Ok)
        return report<Result>(why, status);

    AnimDecoder decoder = openAnimation(bytes);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        return report<Result>(why, DecodeStatus::Damaged);
    if (const DecodeStatus status = sizeStatus(info.canvas_width, info.canvas_height); status != DecodeStatus::Ok)
        return report<Result>(why, status);

    // The frames' delays come from the file's chunks, read without decoding
    // any picture: decoding every frame here would hold the window for
    // seconds on a long animation. Only the first frame is decoded, so that a
    // file whose pictures do not decode at all is refused; a later frame that
    // does not decode leaves the one before it on screen when it plays.
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux)
        return report<Result>(why, DecodeStatus::Damaged);
    auto animation = std::make_shared<WebpAnimation>();
    animation->canvas = QSize(int(info.canvas_width), int(info.canvas_height));
    animation->loopCount = int(std::min<std::uint32_t>(info.loop_count, 0xFFFF));
    const std::int64_t area = std::int64_t(info.canvas_width) * info.canvas_height;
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
    std::uint8_t *pixels = nullptr;
    int timestamp = 0;
    if (animation->delaysMs.empty() || !WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp))
        return report<Result>(why, DecodeStatus::Damaged);
    if (first) {
        // libwebp owns the pixels until the decoder goes; the copy is the frame.
        *first = QImage(pixels, int(info.canvas_width), int(info.canvas_height), int(info.canvas_width) * 4,
                        QImage::Format_ARGB32)
                     .copy();
    }
    decoder.reset();
    animation->data.assign(bytes.begin(), bytes.end());
    return report<Result>(why, DecodeStatus::Ok, std::move(animation));
}

std::unique_ptr<FrameSource> playWebp(std::shared_ptr<const WebpAnimation> animation)
{
    if (!animation || animation->delaysMs.empty())
        return nullptr;
    return std::make_unique<WebpFrames>(std::move(animation));
}

} // namespace tilvane::decode
