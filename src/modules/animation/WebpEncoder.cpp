// Animated WebP through libwebp's WebPAnimEncoder (libwebpmux): each frame
// stored as the rectangle that changed, lossy (VP8, with the alpha plane
// lossless, so a round avatar keeps its soft edge) or lossless (VP8L).
// Each frame's timestamp is the sum of the delays before it, and the last
// one's end is given explicitly, so every delay is kept to the millisecond.

#include "FormatEncoder.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>

namespace tilvane::animation {

namespace {

// One libwebp animation encoder collects the whole file. open sets up the config and encoder
// before creating the output. Each add imports a frame into a WebPPicture and passes it with its
// start time. finish closes the timeline at the latest end, assembles the animation in memory and
// writes it in one piece. The calls must come in that order, and finish needs at least one frame;
// nothing reaches the file before finish.
class WebpEncoder final : public FormatEncoder {
public:
    explicit WebpEncoder(const tilvane_anim_settings &settings) : settings_(settings) {}
    ~WebpEncoder() override
    {
        if (encoder_)
            WebPAnimEncoderDelete(encoder_);
    }

    // The file is opened last, so a settings or library failure leaves no empty file behind.
    bool open(const char *path, std::string &error)
    {
        if (!WebPConfigInit(&config_)) {
            error = "libwebp does not match the version it was built for";
            return false;
        }
        config_.lossless = settings_.lossless ? 1 : 0;
        // Lossless: quality is the effort; lossy: the picture's quality.
        config_.quality = settings_.lossless ? 75.0f : float(std::clamp(settings_.quality, 0, 100));
        // libwebp's speed/size trade-off, 0 fastest to 6 smallest.
        config_.method = 4;
        config_.thread_level = 1;
        if (!WebPValidateConfig(&config_)) {
            error = "libwebp refused the settings";
            return false;
        }
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options)) {
            error = "libwebpmux does not match the version it was built for";
            return false;
        }
        // 0 loops forever; the value is clamped to the 16-bit field.
        options.anim_params.loop_count = std::clamp(settings_.loop_count, 0, 65535);
        options.anim_params.bgcolor = 0x00000000; // transparent
        // With mixing off, every frame uses the one mode set in config_.
        options.allow_mixed = 0;
        options.minimize_size = 0;
        encoder_ = WebPAnimEncoderNew(settings_.width, settings_.height, &options);
        if (!encoder_) {
            error = "libwebpmux could not make an animation encoder";
            return false;
        }
        return file_.open(path, error);
    }

    bool add(const tilvane_anim_frame &frame, std::string &error) override
    {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) {
            error = "libwebp could not make a picture";
            return false;
        }
        picture.use_argb = 1;
        picture.width = settings_.width;
        picture.height = settings_.height;
        // RGBX ignores the fourth byte, so frames without alpha come out opaque.
        const int imported = settings_.alpha ? WebPPictureImportRGBA(&picture, frame.rgba, frame.stride)
                                             : WebPPictureImportRGBX(&picture, frame.rgba, frame.stride);
        if (!imported) {
            WebPPictureFree(&picture);
            error = "libwebp could not take the frame (out of memory)";
            return false;
        }
        // Clamped to the largest int, 2147483647 ms, about 24.8 days.
        const int timestamp = int(std::min<std::int64_t>(frame.start_ms, 0x7fffffff));
        const bool ok = WebPAnimEncoderAdd(encoder_, &picture, timestamp, &config_);
        WebPPictureFree(&picture);
        if (!ok) {
            error = std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_);
            return false;
        }
        // end_ is the latest end seen; a negative duration counts as 0: start 900 with duration
        // 100 makes 1000.
        end_ = std::max<std::int64_t>(end_, frame.start_ms + std::max(0, frame.duration_ms));
        ++frames_;
        return true;
    }

    bool finish(std::string &error) override
    {
        if (frames_ == 0) {
            error = "no frames";
            return false;
        }
        // A null picture at end_ marks where the last frame stops, so its delay is end_ minus its
        // start.
        if (!WebPAnimEncoderAdd(encoder_, nullptr, int(std::min<std::int64_t>(end_, 0x7fffffff)), nullptr)) {
            error = std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_);
            return false;
        }
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAssemble(encoder_, &data)) {
            error = std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_);
            return false;
        }
        // A failed write is remembered by file_ and reported by close below.
        file_.write(data.bytes, data.size);
        WebPDataClear(&data);
        return file_.close(error);
    }

private:
    tilvane_anim_settings settings_;
    WebPConfig config_{};
    WebPAnimEncoder *encoder_ = nullptr;
    OutputFile file_;
    std::int64_t end_ = 0;
    int frames_ = 0;
};

} // namespace

// When open fails, the partly built encoder is destroyed here and its libwebp encoder is freed.
std::unique_ptr<FormatEncoder> makeWebpEncoder(const tilvane_anim_settings &settings, const char *path, std::string &error)
{
    auto encoder = std::make_unique<WebpEncoder>(settings);
    if (!encoder->open(path, error))
        return nullptr;
    return encoder;
}

} // namespace tilvane::animation
