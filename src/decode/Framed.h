#pragma once
// The picture framed in the square: the one function the canvas and the
// renderer both call for "these bytes, this framing, this side", so the
// window, its save, the export, the copy and the command line show the same
// pixels. Only the part of the picture in view is decoded, at the
// resolution it is shown at, so what it costs follows the square and not
// the size the file declares.

#include "decode/Framing.h"
#include "decode/Picture.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstddef>

namespace tilvane::decode {

struct FramedPicture {
    // The framed pixels for target: RGB32, or ARGB32 premultiplied for a
    // picture with transparency. Null when there is no picture or nothing
    // of it is in the square.
    QImage image;
    QRect target;     // where image goes in the side × side square
    QSize pictureSize; // what the framing goes by (a JPEG's EXIF turn applied): for limitFraming and the gestures
    DecodeStatus status = DecodeStatus::NotThisFormat;
    Format format = Format::None;
    bool partial = false;        // the file was cut short; what decoded is shown
    bool tooLargeToPlay = false; // an animation beyond kMaxPlayablePixels, shown still
    QSize declaredSize;          // as the file claims it, also for a refusal
    DecodeLimits limits;
};

// The picture in bytes framed for a side × side square. The same bytes,
// framing and side give the same pixels, whichever route asks. A still is
// decoded towards the box the canvas would decode for (the side, or sharper
// where the framing enlarges it; see canvasBox), averaged in whole boxes
// (the stored pixels, or a JPEG's DCT output) and then resampled once into
// the target, cell rows streamed straight through: neither the picture nor
// its reduced grid is held. An animation that can play gives its frame
// `frame` (composed in order from the first) framed as the player frames it.
FramedPicture framedPicture(Bytes bytes, const Framing &framing, int side, std::size_t frame = 0);

} // namespace tilvane::decode
