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

// What stays the same from frame to frame of an animated avatar, drawn once
// at a size (the background, the texts), so that each frame costs only the
// framing of its picture: the animated exports draw every frame through it.
class AvatarLayers {
public:
    AvatarLayers(const Composition &composition, int size, Shape shape);
    int side() const { return side_; }
    // The avatar over one frame of the picture as composed on its canvas
    // (placed by storedSize, by default the frame's own size; a null frame:
    // no picture), as renderAvatar draws that frame: equal but for a level
    // of rounding where a text's edge or shadow lies over the picture.
    // changed: where the frame differs from the one given to the call
    // before (a null rect: not known); only the framed pixels that read it
    // are made again.
    QImage over(const QImage &composed, QSize storedSize = QSize(), QRect changed = QRect());

private:
    Composition composition_;
    int side_;
    Shape shape_;
    QImage background_;
    QImage texts_;
    QImage framed_; // the last frame framed, for the next one's unchanged pixels
};

// For formats without alpha: the round avatar over the background colour.
QImage flattenOnto(const QImage &avatar, const QColor &background);

} // namespace tilvane::render
