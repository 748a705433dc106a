#pragma once
// The animation of an animated picture as a file of its own: exported as
// GIF, animated WebP, APNG or MP4 (or the messenger preset), or copied as a
// GIF. The frames are the renderer's (render::AnimationFrames) and are made
// and encoded off the GUI thread, with a progress window that counts the
// frames and cancels; the window keeps answering meanwhile.

#include "core/ExportSettings.h"
#include "encode/AnimatedEncoder.h"
#include "render/Composition.h"

namespace tilvane {

class MainWindow;

// The encoder's options for export settings that chose an animation: the
// size and shape, the background colour the corners of an MP4 (and a round
// GIF's edge) take, the loop count the picture plays, lossless WebP, and the
// messenger preset's limits.
AnimatedOptions animatedOptionsFor(const ExportSettings &settings, const render::Composition &composition, int loopCount);

// The save-file dialog, suggesting the format's ending (APNG: .png), then the
// encoding. Afterwards a note beside the canvas names the file written; a
// failure says why in a box, naming the path; a cancel writes nothing and
// leaves an old file of that name whole.
void exportAnimation(MainWindow &window, const ExportSettings &settings);
// 复制动画头像: a GIF of the animation at the size and shape the copy takes,
// written to a temporary folder and put on the clipboard as that file.
void copyAnimatedAvatar(MainWindow &window);
// True while an animation of this window is being encoded.
bool animationBeingEncoded(MainWindow &window);

} // namespace tilvane
