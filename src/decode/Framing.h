#pragma once
// How a picture is framed in the square: turned and mirrored, started from a
// fit or a fill, zoomed, and panned so that a chosen picture point sits at
// the square's centre. Pure arithmetic on sizes, shared by the canvas, the
// export renderer and the command line, so each shows the same crop.

#include "core/Sizes.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace tilvane::decode {

inline constexpr int kFramingSide = kCanvasSide;
inline constexpr double kMaxFillZoom = 8.0;

enum class FramingStart { Fit, Fill };

struct Framing {
    int rotation = 0;     // 0, 90, 180 or 270 degrees clockwise, after the EXIF turn
    bool mirror = false;  // left and right swapped, after the turn
    FramingStart start = FramingStart::Fit;
    double zoom = 1.0;    // a factor on the start's scale
    // The picture point at the square's centre, as fractions of the turned picture.
    double centreX = 0.5;
    double centreY = 0.5;

    bool isDefault() const { return *this == Framing{}; }
    bool operator==(const Framing &) const = default;
};

// The picture's size once turned.
QSize turnedSize(QSize picture, int rotation);

// The picture (as decoded, EXIF turn applied) turned and mirrored as framing says.
QImage orientForFraming(const QImage &image, const Framing &framing);

// The framing within the limits: the scale between the smaller of the fit
// scale and the natural size, and 8 × the fill scale; along an axis where the
// scaled picture is larger than the square it leaves no gap, where it is
// smaller it stays inside. Zoom and centre are adjusted to what is shown.
// picture is the size before the framing's turn.
Framing limitFraming(QSize picture, const Framing &framing);

// Where the framed picture goes in a side × side square.
struct FramedRects {
    QRect placed;   // the whole turned picture, may reach past the square
    QRect target;   // the part of the square it covers (placed ∩ square)
    QRectF source;  // the part of the turned picture drawn there, in its pixels
    bool isEmpty() const { return target.isEmpty(); }
};

// Laid out at 102 and scaled by side / 102, each edge rounded, so every
// size shows the same crop. Fit at zoom 1 with the centre point is exactly
// fitPlacement. picture is the size before the framing's turn.
FramedRects frameRects(QSize picture, int side, const Framing &framing);

// The framing with its scale multiplied by factor, keeping the picture point
// under `at` (square coordinates at 102) where it is; then limited.
Framing zoomFraming(QSize picture, const Framing &framing, double factor, QPointF at);
// The framing moved by delta square pixels at 102; then limited.
Framing panFraming(QSize picture, const Framing &framing, QPointF delta);
// Turned a quarter clockwise (or back), or mirrored, as the square shows it:
// zoom and the picture point at the centre are kept.
Framing turnFraming(const Framing &framing, bool clockwise);
Framing mirrorFraming(const Framing &framing);

// The framed picture for rects.target: oriented is orientForFraming's image at
// any resolution of the turned picture of size turned. A picture shown whole
// is scaled in one step, as fit placement always did.
QImage drawFramed(const QImage &oriented, QSize turned, const FramedRects &rects, Qt::TransformationMode mode);
// After the picture changed only inside `changed` (in oriented's pixels, at
// the turned size): framed, drawFramed's smooth result for the picture
// before, gets again the target pixels that read any changed pixel, so it
// holds the pixels drawFramed gives for the picture now. False, with framed
// untouched, where framed is not such a result (then draw it whole).
bool redrawFramed(const QImage &oriented, QSize turned, const FramedRects &rects, QRect changed, QImage &framed);

// The size the whole decoded picture (before the framing's turn) must have
// to be shown sharp with these rects, at most the stored size.
QSize neededDecodeSize(QSize picture, const Framing &framing, const FramedRects &rects);
// Whether a decoded picture of size `have` is sharp enough for `needed`
// (a decoder may round a pixel below the box it was asked for).
bool coversNeeded(QSize have, QSize needed);
// The box to decode into for `needed`: a quarter more, so a zoom going on
// does not decode again at every step, and never beyond the stored size.
// The canvas and the renderer both use it, so they see the same pixels.
QSize decodeBoxFor(QSize needed, QSize picture);

} // namespace tilvane::decode
