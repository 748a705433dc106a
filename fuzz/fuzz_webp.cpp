#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    using fuzz::require;
    // The still (or an animation's first frame) for the canvas, and framed zoomed in.
    fuzz::requireBoundedRoutes({data, size}, decode::detail::streamWebp);

    // An animation plays every frame it promised, each on the whole canvas,
    // and starts again from the first; only from a canvas the program plays.
    const decode::DecodedPicture picture = decode::decodePicture({data, size});
    const auto &animation = picture.webpAnimation;
    if (!animation)
        return 0;
    require(std::int64_t(animation->canvas.width()) * animation->canvas.height() <= decode::kMaxPlayablePixels,
            "played from a canvas within the cap");
    require(animation->delaysMs.size() > 1 && animation->delaysMs.size() <= decode::kMaxAnimationFrames, "frame count");
    const auto frames = decode::playWebp(animation);
    require(frames && frames->frameCount() == animation->delaysMs.size(), "plays its frames");
    // The frames are decoded here, not when the file is read. Composed as far
    // as two canvases at the cap: a few frames of a large canvas (each one
    // libwebp's canvas copied and ours filled, slow under the sanitizers),
    // hundreds of a small one.
    const std::int64_t area = std::int64_t(animation->canvas.width()) * animation->canvas.height();
    std::int64_t composed = 0;
    for (std::size_t i = 0; i < frames->frameCount() && composed <= 2 * decode::kMaxPlayablePixels; ++i) {
        composed += area;
        require(frames->compose(i).size() == animation->canvas, "each frame on the canvas");
    }
    require(frames->compose(0).size() == animation->canvas, "starts again");
    return 0;
}
