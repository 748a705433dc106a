#pragma once
// The avatar drawn at any size from the composition: the background colour,
// the picture re-decoded for the size and framed alike, and the texts as
// vectors. At 102 pixels it is what the canvas shows.

#include "core/Sizes.h"
#include "decode/Picture.h"
#include "render/Composition.h"

#include <QColor>
#include <QImage>
#include <cstddef>

namespace tilvane::render {

enum class Shape { Square, Round };

// The colour the background is filled with (the button-face marker resolved).
QColor backgroundColourOf(const Composition &composition);

// A size × size picture (clamped to 16..2048): opaque RGB32 when square;
// ARGB32 premultiplied when round, the corners outside the inscribed circle
// transparent. Layout, font heights and effect offsets scale by size / 102.
// Of an animated picture, frame (counted from 0) is drawn. pictureStatus,
// when asked for, tells whether the picture could be shown (Ok without one).
QImage renderAvatar(const Composition &composition, int size, Shape shape = Shape::Square, std::size_t frame = 0,
                    decode::DecodeStatus *pictureStatus = nullptr);

// For formats without alpha: the round avatar over the background colour.
QImage flattenOnto(const QImage &avatar, const QColor &background);

} // namespace tilvane::render
