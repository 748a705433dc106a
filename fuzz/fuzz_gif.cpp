#include "Require.h"

#include "decode/GifPaths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    using fuzz::require;
    decode::DecodeStatus status = decode::DecodeStatus::Ok;
    const auto animation = decode::decodeGif({data, size}, &status);
    require(!animation == (status != decode::DecodeStatus::Ok), "a status exactly when there are no frames");
    if (!animation) {
        require(!decode::detail::decodeGifWith({data, size}, decode::detail::GifLzwChoice::Swapped),
                "the other decoder finds no frames either");
        // Nor does the still's walk over the frames.
        require(decode::detail::countGifFrames({data, size}, 1) == 0 || status == decode::DecodeStatus::TooLarge,
                "the still finds no frame either");
        return 0;
    }
    require(decode::detail::countGifFrames({data, size}, 2) == std::min<int>(2, int(animation->frames.size())),
            "the still's walk finds the frames decodeGif keeps");
    require(!animation->frames.empty() && animation->frames.size() <= decode::kMaxGifFrames, "frame count");
    require(decode::withinLimits(animation->screen.width(), animation->screen.height()), "screen within the limits");
    const QRect screen(QPoint(0, 0), animation->screen);
    std::int64_t indices = 0;
    for (const decode::GifFrame &frame : animation->frames) {
        require(!frame.rect.isEmpty() && screen.contains(frame.rect), "frame inside the screen");
        require(frame.indices.size() == std::size_t(frame.rect.width()) * std::size_t(frame.rect.height()),
                "one index per pixel");
        indices += std::int64_t(frame.indices.size());
    }
    require(indices <= decode::kMaxGifIndexBytes, "index bytes capped");

    // One set of LZW rules: every frame decoded by the other decoder gives
    // the same frames, pixel for pixel.
    decode::DecodeStatus why = decode::DecodeStatus::Ok;
    const auto swapped = decode::detail::decodeGifWith({data, size}, decode::detail::GifLzwChoice::Swapped, &why);
    require(swapped && why == decode::DecodeStatus::Ok, "the other decoder also finds frames");
    require(swapped->screen == animation->screen && swapped->frames.size() == animation->frames.size(),
            "the other decoder finds the same frames");
    for (std::size_t i = 0; i < animation->frames.size(); ++i) {
        const decode::GifFrame &a = animation->frames[i];
        const decode::GifFrame &b = swapped->frames[i];
        require(a.rect == b.rect && a.indices == b.indices, "both decoders give the same pixels");
        require(a.palette == b.palette && a.transparentIndex == b.transparentIndex && a.disposal == b.disposal
                    && a.delayMs == b.delayMs,
                "both decoders read the same frame description");
    }

    // The first frame composed row by row, as a still is shown.
    fuzz::requireBoundedRoutes({data, size}, decode::detail::streamGifStill);

    // Play one loop and the start of the next, as the canvas does: only from
    // a screen the program plays.
    if (std::int64_t(animation->screen.width()) * animation->screen.height() > decode::kMaxPlayablePixels)
        return 0;
    // An export plays the same frames straight from the bytes, a frame
    // decoded at a time: the same pictures, the same delays.
    const auto streamed = decode::detail::streamGif({data, size});
    require(bool(streamed) == (animation->frames.size() >= 2), "the stream plays exactly what has two frames");
    require(!streamed || streamed->frameCount() == animation->frames.size(), "the stream finds the same frames");
    decode::GifComposer composer(animation);
    for (std::size_t i = 0; i <= animation->frames.size(); ++i) {
        const std::size_t frame = i % animation->frames.size();
        const QImage &surface = composer.compose(frame);
        require(surface.size() == animation->screen, "surface of the screen size");
        if (streamed) {
            require(streamed->delayMs(frame) == animation->frames[frame].delayMs, "the stream's delays");
            require(streamed->compose(frame) == surface, "the stream composes the same pictures");
        }
    }
    return 0;
}
