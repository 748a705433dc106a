#pragma once
// Animated pictures for the tests of animated exports, made at test time.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <vector>

namespace tilvane::fixtures {

// An animated GIF whose frames build on each other, so a frame composed on
// its own differs from the same frame composed in order: a blue ground, then
// one square a frame (red, yellow, white in turn) moving down the diagonal,
// each kept by the frames after it, except that the square of frame
// restoredFrame goes again (disposal 3, restore to previous). Delays are in
// hundredths as stored (0 stays 0); loops: the NETSCAPE repeat count, or
// none when negative.
QByteArray layeredGif(QSize size, const std::vector<int> &delaysCs, int loops = 0, int restoredFrame = 2);

// The colours of layeredGif's ground and squares.
inline constexpr unsigned kGroundRgb = 0xFF3C78C8u;

// frames frames of screen size: the first fills the screen, the others each
// change one pixel, all with a delay of 0: a crafted animation that asks for
// thousands of frames and no time.
QByteArray manyFrameGif(int frames, QSize screen);

// The GIF at gifPath as an animated WebP next to it (gif2webp, lossless),
// keeping its loop count; an empty path when gif2webp fails or is missing.
QString webpFromGif(const QString &gifPath);

} // namespace tilvane::fixtures
