#include "controls/PicturePlayer.h"

#include "controls/PictureScaling.h"
#include "controls/PictureBox.h"

namespace tilvane {

PicturePlayer::PicturePlayer(PictureBox &canvas, std::unique_ptr<decode::FrameSource> frames, Reopen reopen)
    : canvas_(canvas), frames_(std::move(frames)), reopen_(std::move(reopen))
{
    delays_.reserve(frames_->frameCount());
    for (std::size_t i = 0; i < frames_->frameCount(); ++i) {
        const int delay = frames_->delayMs(i);
        delays_.push_back(delay > 0 ? delay : kZeroDelayMs);
    }
    loops_ = frames_->loopCount();
    size_ = frames_->size();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &PicturePlayer::advance);
    show(0);
}

PicturePlayer::~PicturePlayer() = default;

void PicturePlayer::setRunning(bool running)
{
    if (running == timer_.isActive() || (running && finished_))
        return;
    if (running)
        timer_.start(delays_[current_]);
    else
        timer_.stop();
}

void PicturePlayer::advance()
{
    if (finished_)
        return;
    if (current_ + 1 == frameCount() && loops_ > 0 && ++loopsShown_ >= loops_) {
        finished_ = true;
        timer_.stop();
        return;
    }
    show((current_ + 1) % frameCount());
    timer_.start(delays_[current_]);
}

void PicturePlayer::show(std::size_t index)
{
    current_ = index;
    if (!frames_) {
        canvas_.showFrame(cache_[index], placement_);
        return;
    }
    // Frames are composed in order; a restart at 0 begins again from the start.
    lastComposed_ = frames_->compose(index);
    ++composed_;
    const QImage frame = canvas_.framedFrame(lastComposed_, &placement_);
    canvas_.showFrame(frame, placement_);

    if (!caching_ || index != cache_.size())
        return;
    cacheBytes_ += frame.sizeInBytes();
    if (cacheBytes_ > kFrameCacheBytes) {
        // Too long to hold: compose on every loop rather than grow further.
        caching_ = false;
        cache_.clear();
        cache_.shrink_to_fit();
        return;
    }
    cache_.push_back(frame);
    if (cache_.size() == frameCount()) {
        frames_.reset(); // with it go the full-size canvas and the decoded frames
        lastComposed_ = QImage();
    }
}

void PicturePlayer::reframe()
{
    if (!frames_) {
        // Played from the cache: the frames are decoded again and composed
        // up to the one on screen (they go in order).
        std::unique_ptr<decode::FrameSource> fresh = reopen_ ? reopen_() : nullptr;
        if (!fresh || fresh->frameCount() != frameCount())
            return;
        frames_ = std::move(fresh);
        for (std::size_t i = 0; i <= current_; ++i, ++composed_)
            lastComposed_ = frames_->compose(i);
    }
    cache_.clear();
    cacheBytes_ = 0;
    caching_ = true;
    const QImage frame = canvas_.framedFrame(lastComposed_, &placement_);
    canvas_.showFrame(frame, placement_);
}

} // namespace tilvane
