#include "controls/PicturePlayer.h"

#include "controls/PictureBox.h"
#include "render/AnimationFrames.h"

#include <algorithm>

namespace tilvane {

namespace {

// Stepping by hand waits this long at most for a frame: a catch-up from the
// first frame of a long animation can take seconds on a loaded machine.
constexpr int kStepWaitMs = 30000;

} // namespace

PicturePlayer::PicturePlayer(PictureBox &canvas, std::unique_ptr<decode::FrameSource> frames, Reopen reopen)
    : canvas_(canvas)
{
    // The canvas makes a player only for an animation: two frames or more.
    const std::size_t count = frames->frameCount();
    delays_.reserve(count);
    // Delays as every animated export writes them.
    for (std::size_t i = 0; i < count; ++i)
        delays_.push_back(render::playedDelayMs(frames->delayMs(i)));
    loops_ = frames->loopCount();
    size_ = frames->size();
    cache_.resize(delays_.size());
    rects_.resize(delays_.size());
    present_.resize(delays_.size());
    requested_.resize(delays_.size());
    timer_.setSingleShot(true);
    timer_.setInterval(delays_[0]);
    connect(&timer_, &QTimer::timeout, this, &PicturePlayer::onTimer);

    look_ = canvas_.frameLook();
    // Called on the worker's thread: only posts. The post dies with the player.
    worker_ = std::make_unique<FrameWorker>(std::move(frames), std::move(reopen), [this] {
        QMetaObject::invokeMethod(this, &PicturePlayer::takeFrames, Qt::QueuedConnection);
    });
    worker_->setLook(look_, generation_);
    // The load waits for the first frame, as it waited for the decoding.
    request(0);
    waitFor(0);
    if (present_[0])
        show(0);
}

PicturePlayer::~PicturePlayer() = default;

bool PicturePlayer::playsFromCache() const { return caching_ && presentCount_ == cache_.size(); }

void PicturePlayer::setRunning(bool running)
{
    if (running == running_ || (running && finished_))
        return;
    running_ = running;
    if (running) {
        timer_.start(delays_[current_]);
        requestAhead();
        return;
    }
    stopMaking();
}

void PicturePlayer::stopMaking()
{
    // Nothing is made ahead while stopped; a frame on screen that waits to
    // be framed anew still is.
    timer_.stop();
    due_.reset();
    worker_->cancel();
    std::fill(requested_.begin(), requested_.end(), false);
    if (reframing_)
        request(current_);
}

bool PicturePlayer::passEnd()
{
    if (current_ + 1 == frameCount() && loops_ > 0 && ++loopsShown_ >= loops_) {
        finished_ = true;
        running_ = false;
        stopMaking();
        return true;
    }
    return false;
}

void PicturePlayer::onTimer()
{
    if (finished_ || due_ || passEnd())
        return;
    const std::size_t next = (current_ + 1) % frameCount();
    if (present_[next]) {
        arrive(next);
        return;
    }
    // Shown as soon as the worker has it, for its full delay.
    due_ = next;
    request(next);
}

void PicturePlayer::advance()
{
    if (finished_)
        return;
    if (!due_) {
        if (passEnd())
            return;
        due_ = (current_ + 1) % frameCount();
    }
    const std::size_t next = *due_;
    if (present_[next]) {
        arrive(next);
        return;
    }
    request(next);
    waitFor(next); // shows it when it comes
}

void PicturePlayer::arrive(std::size_t index)
{
    due_.reset();
    show(index);
    if (running_)
        timer_.start(delays_[index]);
    else
        timer_.setInterval(delays_[index]);
}

void PicturePlayer::show(std::size_t index)
{
    current_ = index;
    placement_ = rects_[index];
    canvas_.showFrame(cache_[index], placement_);
    if (!caching_) {
        // Too long to hold: only the frames ahead stay.
        const std::size_t count = frameCount();
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t ahead = (i + count - index) % count;
            if (present_[i] && ahead > kAhead) {
                cache_[i] = QImage();
                present_[i] = false;
                --presentCount_;
            }
        }
    }
    requestAhead();
}

void PicturePlayer::takeFrames()
{
    for (FrameWorker::Made &made : worker_->take()) {
        if (made.generation != generation_)
            continue; // framed the old way
        const std::size_t index = made.index;
        requested_[index] = false;
        if (made.failed) {
            // The frames could not be had again: stay on what is shown.
            broken_ = true;
            reframing_ = false;
            due_.reset();
            timer_.stop();
            continue;
        }
        if (!present_[index]) {
            present_[index] = true;
            ++presentCount_;
        } else {
            cacheBytes_ -= cache_[index].sizeInBytes();
        }
        cacheBytes_ += made.image.sizeInBytes();
        cache_[index] = std::move(made.image);
        rects_[index] = made.rect;
        if (reframing_ && index == current_) {
            reframing_ = false;
            show(index);
        } else if (due_ && *due_ == index) {
            arrive(index);
        }
    }
    if (caching_ && cacheBytes_ > kFrameCacheBytes) {
        // Made afresh on every loop rather than held further.
        caching_ = false;
        show(current_);
    }
    if (playsFromCache() && !released_) {
        released_ = true;
        worker_->release(); // with it go the decoded frames and the full-size canvas
    }
    requestAhead();
}

void PicturePlayer::requestAhead()
{
    if (!running_ || broken_ || finished_)
        return;
    const std::size_t count = frameCount();
    if (due_)
        request(*due_);
    for (std::size_t k = 1; k <= kAhead; ++k) {
        const std::size_t position = current_ + k;
        // Past the end only when another loop follows.
        if (position >= count && loops_ > 0 && loopsShown_ + 1 >= loops_)
            break;
        request(position % count);
    }
}

void PicturePlayer::request(std::size_t index)
{
    if (present_[index] || requested_[index] || broken_)
        return;
    requested_[index] = true;
    released_ = false;
    worker_->request(index);
}

void PicturePlayer::waitFor(std::size_t index)
{
    if (requested_[index])
        worker_->waitFor(index, generation_, kStepWaitMs);
    takeFrames();
}

void PicturePlayer::reframe()
{
    const FrameLook look = canvas_.frameLook();
    if (look == look_)
        return;
    look_ = look;
    ++generation_;
    worker_->setLook(look_, generation_);
    std::fill(cache_.begin(), cache_.end(), QImage());
    std::fill(present_.begin(), present_.end(), false);
    std::fill(requested_.begin(), requested_.end(), false);
    presentCount_ = 0;
    cacheBytes_ = 0;
    caching_ = true;
    // The old frame stays on screen until the new one comes: the wheel and
    // the drag never wait for a frame to be composed.
    reframing_ = true;
    request(current_);
    requestAhead();
}

} // namespace tilvane
