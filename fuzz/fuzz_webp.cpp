#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    using fuzz::require;
    for (const QSize target : {QSize(), QSize(102, 102)}) {
        decode::DecodeStatus status = decode::DecodeStatus::Ok;
        QSize stored;
        const QImage image = decode::decodeWebp({data, size}, target, &stored, &status);
        require(image.isNull() == (status != decode::DecodeStatus::Ok), "a status exactly when there is no picture");
        if (image.isNull())
            continue;
        require(image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32, "32-bit pixels");
        require(decode::withinLimits(stored.width(), stored.height()), "stored size within the limits");
        require(image.width() <= stored.width() && image.height() <= stored.height(), "never enlarged");
    }

    // An animation plays every frame it promised, each on the whole canvas,
    // and starts again from the first.
    decode::DecodeStatus status = decode::DecodeStatus::Ok;
    const auto animation = decode::decodeWebpAnimation({data, size}, &status);
    require(!animation == (status != decode::DecodeStatus::Ok), "a status exactly when there is no animation");
    if (!animation)
        return 0;
    require(!animation->delaysMs.empty() && animation->delaysMs.size() <= decode::kMaxAnimationFrames, "frame count");
    require(decode::withinLimits(animation->canvas.width(), animation->canvas.height()), "canvas within the limits");
    const auto frames = decode::playWebp(animation);
    require(frames && frames->frameCount() == animation->delaysMs.size(), "plays its frames");
    // The frames are decoded here, not when the file is read. Composed as far
    // as two pictures at the pixel cap: a few frames of a canvas near the cap
    // (each one libwebp's canvas copied and ours filled, slow under the
    // sanitizers), hundreds of a small one.
    const std::int64_t area = std::int64_t(animation->canvas.width()) * animation->canvas.height();
    std::int64_t composed = 0;
    for (std::size_t i = 0; i < frames->frameCount() && composed <= 2 * decode::kMaxPixels; ++i) {
        composed += area;
        require(frames->compose(i).size() == animation->canvas, "each frame on the canvas");
    }
    require(frames->compose(0).size() == animation->canvas, "starts again");
    return 0;
}
