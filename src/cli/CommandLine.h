#pragma once
// The program's command line: the window (optionally with a picture), its
// help and version, and `tilvane render`, which makes avatars with no window
// and no display, through the same renderer and encoders as the window.

namespace tilvane::cli {

inline constexpr int kUsageError = 2;

// The whole process, from main().
int run(int argc, char **argv);

// `tilvane render ...` (argv[1] is "render"): 0 when every avatar was made,
// 1 when a batch row failed, 2 on a usage or set-up error.
int runRender(int argc, char **argv);

} // namespace tilvane::cli
