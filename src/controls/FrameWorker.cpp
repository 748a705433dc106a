#include "controls/FrameWorker.h"

#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace tilvane {

QImage framePicture(const QImage &picture, const FrameLook &look, QRect *rect)
{
    const decode::FramedRects rects = decode::frameRects(picture.size(), look.side, look.framing);
    if (rect)
        *rect = rects.target;
    return decode::drawFramed(decode::orientForFraming(picture, look.framing),
                              decode::turnedSize(picture.size(), look.framing.rotation), rects, look.mode);
}

namespace {

// Composed frames kept after they were framed, so that a framing change can
// frame the one on screen and those just ahead again without composing
// from the start. The player asks at most two ahead.
constexpr std::size_t kKeptComposed = 3;

} // namespace

struct FrameWorker::State {
    std::mutex mutex;
    std::condition_variable madeOne;
    // Asked by the GUI thread.
    FrameLook look;
    quint64 generation = 0;
    std::deque<std::size_t> pending;
    bool release = false;
    bool gone = false;     // the player is gone
    bool running = false;  // a task is queued or running
    std::function<void()> notify;
    // Given back to it.
    std::vector<Made> made;

    // The task's own: only the one task running touches these.
    std::unique_ptr<decode::FrameSource> source;
    Reopen reopen;
    std::size_t frameCount = 0;
    std::optional<std::size_t> position; // the last frame composed on the source
    std::deque<std::pair<std::size_t, QImage>> kept;

    std::atomic<std::size_t> composed{0};

    bool stillWanted(std::size_t index)
    {
        std::lock_guard lock(mutex);
        return !gone && !pending.empty() && pending.front() == index;
    }
};

FrameWorker::FrameWorker(std::unique_ptr<decode::FrameSource> source, Reopen reopen, std::function<void()> notify)
    : state_(std::make_shared<State>())
{
    state_->frameCount = source ? source->frameCount() : 0;
    state_->source = std::move(source);
    state_->reopen = std::move(reopen);
    state_->notify = std::move(notify);
}

FrameWorker::~FrameWorker()
{
    std::lock_guard lock(state_->mutex);
    state_->gone = true;
    state_->pending.clear();
    state_->notify = nullptr;
    state_->madeOne.notify_all();
}

void FrameWorker::setLook(const FrameLook &look, quint64 generation)
{
    std::lock_guard lock(state_->mutex);
    state_->look = look;
    state_->generation = generation;
    state_->pending.clear();
}

void FrameWorker::request(std::size_t index)
{
    std::lock_guard lock(state_->mutex);
    state_->pending.push_back(index);
    state_->release = false;
    startLocked();
}

void FrameWorker::cancel()
{
    std::lock_guard lock(state_->mutex);
    state_->pending.clear();
}

void FrameWorker::release()
{
    std::lock_guard lock(state_->mutex);
    state_->release = true;
    startLocked();
}

void FrameWorker::startLocked()
{
    if (state_->running)
        return;
    state_->running = true;
    QThreadPool::globalInstance()->start([state = state_] { run(state); });
}

std::vector<FrameWorker::Made> FrameWorker::take()
{
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->made, {});
}

bool FrameWorker::waitFor(std::size_t index, quint64 generation, int timeoutMs)
{
    std::unique_lock lock(state_->mutex);
    return state_->madeOne.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(state_->made.begin(), state_->made.end(), [&](const Made &made) {
            return made.generation == generation && (made.index == index || made.failed);
        });
    });
}

std::size_t FrameWorker::composed() const { return state_->composed.load(); }

void FrameWorker::run(const std::shared_ptr<State> &state)
{
    for (;;) {
        std::size_t index = 0;
        FrameLook look;
        quint64 generation = 0;
        {
            std::lock_guard lock(state->mutex);
            if (state->gone || state->pending.empty()) {
                if (state->release || state->gone) {
                    state->source.reset();
                    state->kept.clear();
                    state->position.reset();
                    state->release = false;
                }
                state->running = false;
                return;
            }
            index = state->pending.front();
            look = state->look;
            generation = state->generation;
        }

        Made made;
        made.index = index;
        made.generation = generation;
        QImage composed;
        for (const auto &[keptIndex, image] : state->kept)
            if (keptIndex == index)
                composed = image;
        if (composed.isNull()) {
            if (!state->source && state->reopen) {
                if (!state->stillWanted(index))
                    continue;
                state->source = state->reopen();
                state->position.reset();
                state->kept.clear();
                if (state->source && state->source->frameCount() != state->frameCount)
                    state->source.reset();
            }
            if (!state->source || index >= state->frameCount) {
                made.failed = true;
            } else {
                // In order from the last one composed, or from the start;
                // the frames between are composed but not framed, and the
                // player may stop wanting this one at any of them.
                std::size_t next = state->position && *state->position < index ? *state->position + 1 : 0;
                bool abandoned = false;
                const QImage *surface = nullptr;
                for (; next <= index; ++next) {
                    if (!state->stillWanted(index)) {
                        abandoned = true;
                        break;
                    }
                    surface = &state->source->compose(next);
                    state->position = next;
                    ++state->composed;
                }
                if (abandoned || !surface)
                    continue;
                // Kept as a copy in a buffer of its own, reused once three
                // are kept: sharing the source's canvas instead would make
                // its next frame copy the canvas into fresh memory, 16 MB of
                // new pages a frame for a 2000 x 2000 animation, and the
                // page faults and unmapping of those slow the GUI thread's
                // own allocations too.
                QImage buffer;
                if (state->kept.size() >= kKeptComposed) {
                    buffer = std::move(state->kept.front().second);
                    state->kept.pop_front();
                }
                decode::copyPixelsInto(buffer, *surface);
                state->kept.emplace_back(index, buffer);
                composed = std::move(buffer);
            }
        }
        if (!made.failed)
            made.image = framePicture(composed, look, &made.rect);

        std::lock_guard lock(state->mutex);
        if (state->gone || state->generation != generation || state->pending.empty() || state->pending.front() != index)
            continue; // no longer wanted: the look changed or the player stopped
        state->pending.pop_front();
        const bool first = state->made.empty();
        state->made.push_back(std::move(made));
        state->madeOne.notify_all();
        if (first && state->notify)
            state->notify();
    }
}

} // namespace tilvane
