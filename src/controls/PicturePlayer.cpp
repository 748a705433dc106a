#include "controls/PicturePlayer.h"

#include "controls/PictureScaling.h"
#include "controls/PictureBox.h"

namespace tilvane {

PicturePlayer::PicturePlayer(PictureBox &canvas, std::unique_ptr<decode::FrameSource> frames,
                             Qt::TransformationMode mode)
    : canvas_(canvas), frames_(std::move(frames)), mode_(mode)
{
    delays_.reserve(frames_->frameCount());
    for (std::size_t i = 0; i < frames_->frameCount(); ++i) {
        const int delay = frames_->delayMs(i);
        delays_.push_back(delay > 0 ? delay : kZeroDelayMs);
    }
    loops_ = frames_->loopCount();
    // The canvas never changes size, so neither does the placement.
    placement_ = fitPlacement(frames_->size());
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
    const QImage frame = scaleForPlacement(frames_->compose(index), placement_.size(), mode_);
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
    if (cache_.size() == frameCount())
        frames_.reset(); // with it go the full-size canvas and the decoded frames
}

} // namespace tilvane
