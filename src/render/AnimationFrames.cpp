#include "render/AnimationFrames.h"

#include "core/Binary.h"
#include "decode/Picture.h"

namespace tilvane::render {

AnimationFrames::AnimationFrames(const Composition &composition, int size, Shape shape)
    : composition_(composition), shape_(shape), layers_(composition, size, shape)
{
    if (!composition_.hasPicture())
        return;
    // An animation plays from the picture's bytes, which composition_ holds,
    // each frame decoded as it is reached; a still is drawn by renderAvatar
    // as any still, once, when its status or its frame is first asked for.
    source_ = decode::streamAnimation(bytesOf(composition_.pictureBytes));
    if (!source_)
        return;
    loops_ = source_->loopCount();
    for (std::size_t i = 0; i < source_->frameCount(); ++i)
        totalMs_ += playedDelayMs(source_->delayMs(i));
}

AnimationFrames::~AnimationFrames() = default;

decode::DecodeStatus AnimationFrames::pictureStatus() const
{
    if (source_ || !composition_.hasPicture())
        return decode::DecodeStatus::Ok;
    if (!status_) {
        // Found by drawing the still, which next() then gives: its one decode.
        decode::DecodeStatus status = decode::DecodeStatus::Ok;
        still_ = renderAvatar(composition_, layers_.side(), shape_, 0, &status);
        status_ = status;
    }
    return *status_;
}

int AnimationFrames::frameCount() const { return source_ ? int(source_->frameCount()) : 1; }

bool AnimationFrames::restart()
{
    next_ = 0;
    error_.clear();
    const decode::DecodeStatus status = pictureStatus();
    if (status == decode::DecodeStatus::Ok)
        return true;
    error_ = QStringLiteral("the picture cannot be shown (%1)").arg(QLatin1String(decode::describe(status)));
    return false;
}

bool AnimationFrames::next(QImage &frame, int &delayMs)
{
    if (pictureStatus() != decode::DecodeStatus::Ok || next_ >= std::size_t(frameCount()))
        return false;
    if (!source_) {
        // Drawn once and kept for the passes after the first.
        if (still_.isNull())
            still_ = renderAvatar(composition_, layers_.side(), shape_);
        frame = still_;
        delayMs = 0;
        ++next_;
        return true;
    }
    // In order from the first, as the player composes them: each frame is
    // drawn over what the ones before left, as their disposal says.
    const QImage &composed = source_->compose(next_);
    if (composed.isNull()) {
        error_ = QStringLiteral("frame %1 could not be composed").arg(next_ + 1);
        return false;
    }
    frame = layers_.over(composed, source_->size(), source_->changed());
    if (frame.isNull()) {
        error_ = QStringLiteral("out of memory drawing frame %1").arg(next_ + 1);
        return false;
    }
    delayMs = playedDelayMs(source_->delayMs(next_));
    ++next_;
    return true;
}

} // namespace tilvane::render
