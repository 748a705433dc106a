/*
 * Fuzzes the general picture decoder, which chooses the format itself. It checks what a decoded
 * GIF or WebP animation promises and that the still stays within the limits. It also checks that
 * the renderer's zoomed-in framing draws whatever part of the square is in view.
 */
#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    using fuzz::require;
    const decode::DecodedPicture picture = decode::decodePicture({data, size});
    if (picture.animation) {
        // A GIF animation still carries a still, and its stored size is the GIF screen, so it is
        // placed by that screen.
        require(!picture.isNull(), "an animation has a still");
        require(picture.animation->frames.size() > 1, "an animation has frames");
        require(picture.storedSize == picture.animation->screen, "placed by the screen");
    }
    if (picture.animation || picture.webpAnimation) {
        require(!picture.tooLargeToPlay, "an animation that plays is not too large to");
        require(std::int64_t(picture.storedSize.width()) * picture.storedSize.height() <= decode::kMaxPlayablePixels,
                "animations play from canvases within the cap");
    }
    if (!picture.isNull())
        require(decode::withinLimits(picture.still.width(), picture.still.height()), "within the limits");
    // The renderer's route: the square framed zoomed in, the same status.
    const decode::FramedPicture framed = decode::framedPicture({data, size}, fuzz::zoomedIn(), fuzz::kFramedSide);
    require(framed.image.isNull() || framed.image.size() == framed.target.size(), "the part of the square in view");
    // A null image with an Ok status passes only when no part of the picture falls inside the
    // square.
    require(!framed.image.isNull() || framed.target.isEmpty() || framed.status != decode::DecodeStatus::Ok,
            "a picture in view is drawn");
    return 0;
}
