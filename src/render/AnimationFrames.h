#pragma once
// The avatar's frames for an animated export: the composition drawn at the
// export size over each frame of its picture's animation, with the delays
// the window plays. The animation is walked once, in order, keeping its
// disposal state (frame i is never composed again from frame 0), and only a
// few frames at the export size are held, whatever the animation's length.

#include "encode/AnimatedEncoder.h"
#include "render/Avatar.h"
#include "render/Composition.h"

#include <QImage>
#include <QString>
#include <memory>
#include <optional>

namespace tilvane::decode {
class FrameSource;
}

namespace tilvane::render {

// A stored delay of 0 shows the frame this long: in the window and in every
// animated file alike.
inline constexpr int kZeroDelayMs = 50;
// How long a frame stored with this delay is shown.
constexpr int playedDelayMs(int storedMs) { return storedMs > 0 ? storedMs : kZeroDelayMs; }

class AnimationFrames final : public FrameProducer {
public:
    // Decodes the composition's picture once (pictureStatus() says how that
    // went). A still picture, or none, gives one frame, renderAvatar's.
    AnimationFrames(const Composition &composition, int size, Shape shape);
    ~AnimationFrames() override;
    AnimationFrames(const AnimationFrames &) = delete;
    AnimationFrames &operator=(const AnimationFrames &) = delete;

    // The picture is an animation of two frames or more.
    bool isAnimated() const { return source_ != nullptr; }
    // Ok without a picture or with one that decodes; otherwise why not.
    // A still is drawn to find out on the first call, not before: a caller
    // that draws it another way never pays for that decode.
    decode::DecodeStatus pictureStatus() const;
    // How many times the animation plays; 0 without end (and for a still).
    int loopCount() const { return loops_; }
    int side() const { return layers_.side(); }

    int frameCount() const override;
    bool restart() override;
    bool next(QImage &frame, int &delayMs) override;
    QString error() const override { return error_; }
    std::optional<qint64> totalMs() const override { return totalMs_; }

private:
    Composition composition_;
    Shape shape_;
    AvatarLayers layers_;
    mutable std::optional<decode::DecodeStatus> status_; // a still's, once found out
    std::unique_ptr<decode::FrameSource> source_;
    int loops_ = 0;
    qint64 totalMs_ = 0;
    std::size_t next_ = 0;
    mutable QImage still_; // a still's one frame, drawn once
    QString error_;
};

} // namespace tilvane::render
