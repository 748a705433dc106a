#pragma once
// The sizes every layer agrees on, written once.

namespace tilvane {

// The canvas's side in pixels: what the window shows and saves, and the
// unit every framing and text place is measured in.
inline constexpr int kCanvasSide = 102;
// The sides an exported avatar may have.
inline constexpr int kMinAvatarSide = 16;
inline constexpr int kMaxAvatarSide = 2048;

} // namespace tilvane
