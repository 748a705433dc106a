#pragma once
// What every harness asserts of a decoder's result beyond "no crash": a
// broken promise aborts, which libFuzzer reports like a crash.

#include "decode/Framed.h"
#include "decode/Picture.h"
#include "decode/Resample.h"
#include "decode/Stream.h"

#include <cstdio>
#include <cstdlib>

namespace tilvane::fuzz {

inline void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// A decoded still is null, or within the limits and of the promised format.
// A picture decoded reduced for box fits to what its stored size fits to,
// to the pixel where a reduction can keep it (see reductionFactor).
inline void requireFitsAsStored(const QImage &image, QSize stored, QSize box)
{
    const QSize a = tilvane::decode::fittedSize(image.size(), box);
    const QSize b = tilvane::decode::fittedSize(stored, box);
    require(std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1, "fits as stored");
}

inline void requireStill(const QImage &image, QImage::Format format)
{
    if (image.isNull())
        return;
    require(decode::withinLimits(image.width(), image.height()), "picture within the limits");
    require(image.format() == format, "picture of the promised format");
}

// The framing that asks most of a decoder: 8 x the fill, off centre. Framed
// at 512 rather than the export's 2048: the same paths, a sixteenth of the
// target pixels, which the sanitizers make slow.
inline constexpr int kFramedSide = 512;
inline decode::Framing zoomedIn()
{
    decode::Framing framing;
    framing.start = decode::FramingStart::Fill;
    framing.zoom = 8;
    framing.centreX = 0.3;
    framing.centreY = 0.7;
    return framing;
}

// The two routes a picture takes, both bounded by what is shown: the still
// the canvas keeps (for its 102-pixel box) and the square framed zoomed in,
// streamed. Gives the still.
inline QImage requireBoundedRoutes(decode::Bytes bytes, decode::detail::StreamDecoder decoder)
{
    using namespace decode;
    DecodeStatus status = DecodeStatus::Ok;
    QSize stored;
    const QImage still = detail::decodeWhole(decoder, bytes, QSize(102, 102), true, &stored, &status);
    require(still.isNull() == (status != DecodeStatus::Ok), "a status exactly when there is no picture");
    if (!still.isNull()) {
        require(still.format() == QImage::Format_ARGB32 || still.format() == QImage::Format_RGB32, "32-bit pixels");
        require(still.width() <= stored.width() && still.height() <= stored.height(), "never enlarged");
    }
    detail::FramedTarget target(zoomedIn(), kFramedSide);
    detail::StreamInfo info;
    if (decoder(bytes, target, info) == DecodeStatus::Ok) {
        const QImage framed = target.take();
        require(framed.isNull() || framed.size() == target.target().size(), "the part of the square in view");
        require(target.target().isEmpty() || QRect(0, 0, kFramedSide, kFramedSide).contains(target.target()),
                "within the square");
    }
    return still;
}

} // namespace tilvane::fuzz
