#pragma once
// Makes an animation's frames off the GUI thread: composes them in order and
// frames them for the canvas, on the shared thread pool, one task at a time
// per animation. The GUI thread asks for frames by index and takes the
// finished ones; it never waits for one unless it steps by hand.

#include "core/Sizes.h"
#include "decode/Framing.h"
#include "decode/Picture.h"

#include <QImage>
#include <QRect>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace tilvane {

// Everything the canvas frames a picture with, as a plain value a worker can
// hold: the canvas itself is never touched off the GUI thread.
struct FrameLook {
    decode::Framing framing;
    int side = kCanvasSide;
    Qt::TransformationMode mode = Qt::SmoothTransformation;
    bool operator==(const FrameLook &) const = default;
};

// The picture framed as the canvas shows it; rect gets where it goes.
QImage framePicture(const QImage &picture, const FrameLook &look, QRect *rect);

class FrameWorker {
public:
    using Reopen = std::function<std::unique_ptr<decode::FrameSource>()>;

    struct Made {
        std::size_t index = 0;
        quint64 generation = 0;
        QImage image;
        QRect rect;
        bool failed = false; // the frames could not be had again
    };

    // notify is called on the worker's thread after each frame is made (at
    // most once until take() is called); it must only post.
    FrameWorker(std::unique_ptr<decode::FrameSource> source, Reopen reopen, std::function<void()> notify);
    // Returns at once: the task in hand stops after the frame it is on and
    // lets go of everything it holds.
    ~FrameWorker();
    FrameWorker(const FrameWorker &) = delete;
    FrameWorker &operator=(const FrameWorker &) = delete;

    // Frames are made with this look from now on, and tagged generation.
    // Forgets the frames asked for.
    void setLook(const FrameLook &look, quint64 generation);
    // Appends a frame to make; they are made in the order asked.
    void request(std::size_t index);
    // Forgets the frames asked for: the frame in hand is the last made.
    void cancel();
    // Once nothing is asked for, the decoded frames are let go (the caller
    // has them all); asking again decodes them afresh.
    void release();

    std::vector<Made> take();
    // For stepping by hand: waits until frame index of generation is made
    // (or has failed), at most timeoutMs; false on a timeout.
    bool waitFor(std::size_t index, quint64 generation, int timeoutMs);

    // Frames composed so far (each step of a catch-up counts).
    std::size_t composed() const;

private:
    struct State;
    static void run(const std::shared_ptr<State> &state);
    void startLocked();

    std::shared_ptr<State> state_;
};

} // namespace tilvane
