// The one shape a player needs of any animation: GIFs through their composer,
// animated WebPs through libwebp (Webp.cpp).

#include "decode/Picture.h"

namespace tilvane::decode {

namespace {

// Plays a decoded GIF as a FrameSource. The delays are copied into a vector once, and the composer
// builds each frame's image when compose is called.
class GifFrames final : public FrameSource {
public:
    explicit GifFrames(std::shared_ptr<const GifAnimation> animation)
        : screen_(animation->screen), composer_(animation)
    {
        delays_.reserve(animation->frames.size());
        for (const GifFrame &frame : animation->frames)
            delays_.push_back(frame.delayMs);
    }

    QSize size() const override { return screen_; }
    std::size_t frameCount() const override { return delays_.size(); }
    int delayMs(std::size_t index) const override { return delays_.at(index); }
    // Every GIF reports a loop count of 0 here, whatever the file holds.
    int loopCount() const override { return 0; }
    const QImage &compose(std::size_t index) override { return composer_.compose(index); }

private:
    QSize screen_;
    std::vector<int> delays_;
    GifComposer composer_;
};

} // namespace

std::unique_ptr<FrameSource> playGif(std::shared_ptr<const GifAnimation> animation)
{
    // A null animation, or one with no frames, gives no player.
    if (!animation || animation->frames.empty())
        return nullptr;
    return std::make_unique<GifFrames>(std::move(animation));
}

std::unique_ptr<FrameSource> playAnimation(const DecodedPicture &picture)
{
    if (picture.isNull())
        return nullptr;
    // Only more than one frame counts as an animation, so a single-frame GIF or WebP gives
    // nullptr. The GIF is tried first, so a picture carrying both plays as a GIF.
    if (picture.animation && picture.animation->frames.size() > 1)
        return playGif(picture.animation);
    if (picture.webpAnimation && picture.webpAnimation->delaysMs.size() > 1)
        return playWebp(picture.webpAnimation);
    return nullptr;
}

} // namespace tilvane::decode
