#pragma once
// The processor state a library's pixel code starts in.

namespace tilvane {

// Qt's fills (QImage::fill, a painter's spans) return with the upper halves
// of the AVX registers still in use. The encoders' SSE code and libm's log
// then run in the slow mixed state on many x86 processors: libwebp's lossless
// encoder took about a sixth longer, and each of its millions of log calls
// seventeen times as long. Clearing the state before a library gets the
// pixels changes no byte it writes.
void leaveAvxState();

} // namespace tilvane
