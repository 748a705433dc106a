#pragma once
// Plays an animation (a GIF, an animated WebP) on the canvas. A worker
// (FrameWorker) composes the frames and frames them like a still, a frame or
// two ahead; the GUI thread only hands finished frames to the canvas when
// their time comes, on a timer. Loops as often as the frames say (GIFs
// without end), then stays on the last frame.

#include "controls/FrameWorker.h"
#include "decode/Picture.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tilvane {

class PictureBox;

class PicturePlayer : public QObject {
    Q_OBJECT
public:
    // Framed frames kept so that later loops only blit. A frame is at most
    // the canvas's 102 x 102 (41 kB), so this holds some 800 of them: any
    // animation but the longest plays from here after its first loop.
    // Above it the frames are made afresh on every loop.
    static constexpr qint64 kFrameCacheBytes = 32ll * 1024 * 1024;
    // How many frames the worker makes ahead of the one on screen.
    static constexpr std::size_t kAhead = 2;

    using Reopen = FrameWorker::Reopen;
    // Shows the first frame at once (waiting for the worker to make it); the
    // timer starts with setRunning(true). reopen gives the frames again, on
    // the worker's thread, once they were let go for the cache.
    PicturePlayer(PictureBox &canvas, std::unique_ptr<decode::FrameSource> frames, Reopen reopen);
    ~PicturePlayer() override;

    // Stopped, the player and its worker do no work at all; started again,
    // it shows the current frame for its full delay and goes on from there.
    // A player whose loops are all played stays stopped.
    void setRunning(bool running);
    bool isRunning() const { return running_; }
    // How long the current frame is shown, in milliseconds.
    int currentDelay() const { return timer_.interval(); }

    std::size_t currentFrame() const { return current_; }
    std::size_t frameCount() const { return delays_.size(); }
    // True once every frame of a loop is held framed: no more composing, and
    // the decoded frames are let go.
    bool playsFromCache() const;
    // True once the last of a limited number of loops has been shown.
    bool finished() const { return finished_; }
    QRect placement() const { return placement_; }
    QSize pictureSize() const { return size_; }
    // Frames the worker has composed so far.
    std::size_t framesComposed() const { return worker_->composed(); }
    // True while the frame on screen waits to be framed anew.
    bool reframing() const { return reframing_; }

    // The canvas's framing changed: the worker frames the frame on screen and
    // those after it the new way; the old one stays until that arrives.
    void reframe();

    // Steps to the next frame at once, waiting for the worker if it is not
    // made yet (stepping by hand); after the last frame of the last loop it
    // stops instead. The timer never waits: a frame not made when its time
    // comes is shown as soon as it is.
    void advance();

private:
    void onTimer();
    // Stepping past the last frame: true when the loops are over instead.
    bool passEnd();
    // Stops the timer and the frames made ahead (stopped or finished).
    void stopMaking();
    // The frame whose time has come is here: shown, and its delay starts.
    void arrive(std::size_t index);
    void show(std::size_t index);
    // What the worker has made, taken in on the GUI thread.
    void takeFrames();
    void requestAhead();
    void request(std::size_t index);
    void waitFor(std::size_t index);

    PictureBox &canvas_;
    QSize size_;
    std::vector<int> delays_;
    int loops_ = 0; // 0: without end
    int loopsShown_ = 0;
    bool finished_ = false;
    bool running_ = false;
    bool broken_ = false; // the worker could not have the frames again
    QRect placement_;
    QTimer timer_;
    std::size_t current_ = 0;
    // The frame whose time has come but which is not made yet.
    std::optional<std::size_t> due_;
    bool reframing_ = false;

    FrameLook look_;
    quint64 generation_ = 1;
    // Frames made for this generation, by index (null: not here); while
    // caching_, every one is kept.
    std::vector<QImage> cache_;
    std::vector<QRect> rects_;
    std::vector<bool> present_;
    std::size_t presentCount_ = 0;
    std::vector<bool> requested_;
    qint64 cacheBytes_ = 0;
    bool caching_ = true;
    bool released_ = false;
    std::unique_ptr<FrameWorker> worker_;
};

} // namespace tilvane
