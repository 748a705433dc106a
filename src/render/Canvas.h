#pragma once
// The canvas's square, in whose pixels every composition is laid out; the
// avatar at another size is the same drawing scaled.

namespace tilvane::render {

inline constexpr int kCanvasSide = 102;

} // namespace tilvane::render
