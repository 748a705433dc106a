#pragma once
// Plays an animation (a GIF, an animated WebP) on the canvas: composes each
// frame, has the canvas frame it like a still picture and shows it,
// then waits for the frame's delay on a timer of the GUI thread. Loops as
// often as the frames say (GIFs without end), then stays on the last frame.

#include "decode/Picture.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace tilvane {

class PictureBox;

class PicturePlayer : public QObject {
    Q_OBJECT
public:
    // Scaled frames kept so that later loops only blit; above this the frames
    // are composed afresh on every loop.
    static constexpr qint64 kFrameCacheBytes = 32ll * 1024 * 1024;
    // A stored delay of 0 shows the frame this long.
    static constexpr int kZeroDelayMs = 50;

    using Reopen = std::function<std::unique_ptr<decode::FrameSource>()>;
    // Shows the first frame at once; the timer starts with setRunning(true).
    // reopen gives the frames again once they were let go for the cache.
    PicturePlayer(PictureBox &canvas, std::unique_ptr<decode::FrameSource> frames, Reopen reopen);
    ~PicturePlayer() override;

    // Stopped, the player does no work at all; started again, it shows the
    // current frame for its full delay and goes on from there. A player
    // whose loops are all played stays stopped.
    void setRunning(bool running);
    bool isRunning() const { return timer_.isActive(); }
    // How long the timer waits this time, in milliseconds.
    int currentDelay() const { return timer_.interval(); }

    std::size_t currentFrame() const { return current_; }
    std::size_t frameCount() const { return delays_.size(); }
    // True once every frame of a loop is held scaled: no more composing, and
    // the decoded frames are let go.
    bool playsFromCache() const { return !frames_; }
    // True once the last of a limited number of loops has been shown.
    bool finished() const { return finished_; }
    QRect placement() const { return placement_; }
    // Frames composed from the decoded animation so far (the cache's are not).
    std::size_t framesComposed() const { return composed_; }
    QSize pictureSize() const { return size_; }

    // The canvas's framing changed: the frame on screen is framed again and
    // the cache, framed the old way, starts afresh.
    void reframe();

    // Shows the next frame and starts its delay; the timer calls this.
    // After the last frame of the last loop it stops instead.
    void advance();

private:
    void show(std::size_t index);

    PictureBox &canvas_;
    std::unique_ptr<decode::FrameSource> frames_;
    Reopen reopen_;
    QSize size_;
    // The frame on screen as composed, for framing it again.
    QImage lastComposed_;
    std::vector<int> delays_;
    int loops_ = 0; // 0: without end
    int loopsShown_ = 0;
    bool finished_ = false;
    QRect placement_;
    QTimer timer_;
    std::size_t current_ = 0;
    std::vector<QImage> cache_;
    qint64 cacheBytes_ = 0;
    bool caching_ = true;
    std::size_t composed_ = 0;
};

} // namespace tilvane
