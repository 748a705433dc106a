#pragma once
// `tilvane render`: avatars made from options (or one CSV row at a time)
// with no window and no display, through the renderer and encoders the
// window's exports use. It sees the document, the renderer, the encoders,
// the decoders and the platform, never a widget.

namespace tilvane::cli {

// argv[1] is "render". Returns the exit status (cli/RenderOptions.h).
int runRender(int argc, char **argv);

} // namespace tilvane::cli
