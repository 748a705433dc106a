#pragma once
// `tilvane thumbnail --size N INPUT OUTPUT`: the file managers' thumbnailer
// for projects (data/tilvane.thumbnailer). Writes an N × N PNG from the
// project's stored thumbnail, or from the project rendered at N when N is
// above the thumbnail's 256 or the thumbnail is missing. Needs no display.

namespace tilvane::cli {

// argv[1] is "thumbnail". Returns 0 when the PNG was written, 1 when the
// input is no project that can be shown or the output cannot be written,
// 2 on a usage error.
int runThumbnail(int argc, char **argv);

} // namespace tilvane::cli
