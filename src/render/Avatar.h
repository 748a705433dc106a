#pragma once
// The avatar drawn at any size from the same settings as the canvas: the
// background colour, the picture re-decoded for the size and framed alike,
// and the texts as vectors. At 102 pixels it is what the canvas shows.

#include "decode/Framing.h"
#include "render/Canvas.h"
#include "render/Gradient.h"
#include "render/OverlayText.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <cstddef>
#include <vector>

namespace tilvane::render {

inline constexpr int kMinAvatarSide = 16;
inline constexpr int kMaxAvatarSide = 2048;

struct Composition {
    QColor background;
    QByteArray pictureBytes;        // as the canvas keeps them; empty: no picture
    std::size_t animationFrame = 0; // the frame on screen, for an animated picture
    decode::Framing framing;        // how the picture is framed in the square
    BackgroundGradient gradient;    // from background to its second colour, under the picture
    std::vector<OverlayLook> overlays; // the lowest first
};

enum class Shape { Square, Round };

// A size × size picture (clamped to 16..2048): opaque RGB32 when square;
// ARGB32 premultiplied when round, the corners outside the inscribed circle
// transparent. Layout, font heights and effect offsets scale by size / 102.
QImage renderAvatar(const Composition &composition, int size, Shape shape = Shape::Square);

// For formats without alpha: the round avatar over the background colour.
QImage flattenOnto(const QImage &avatar, const QColor &background);

} // namespace tilvane::render
