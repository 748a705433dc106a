#pragma once
// Inside the decoder layer: the two LZW decoders of GIF frames, and a way to
// run every frame through the one it would not normally take, so the fuzz
// harness can require both to give the same pixels.
//
// The usual choice: a frame wholly on the screen goes through the in-place
// decoder (each code's string copied from the output already written); a
// frame the screen clips goes through the streaming decoder (a prefix table,
// keeping only what lands on the screen). Swapped: frames on the screen go
// through the streaming decoder, and clipped frames of at most
// kSwapMaxFrameArea pixels are decoded whole in place and then cut to the
// screen; larger clipped frames stay streaming.

#include "decode/Picture.h"

namespace tilvane::decode::detail {

enum class GifLzwChoice { Usual, Swapped };

inline constexpr std::int64_t kSwapMaxFrameArea = 1 << 20;

std::shared_ptr<const GifAnimation> decodeGifWith(Bytes bytes, GifLzwChoice choice, DecodeStatus *why = nullptr);

// How many frames that yield pixels the file holds, counting no further
// than upTo; nothing is decoded beyond each frame's first code.
int countGifFrames(Bytes bytes, int upTo);

// An animation of two frames or more played straight from the bytes, which
// must outlive it, a frame decoded as it is composed; nullptr otherwise.
std::unique_ptr<FrameSource> streamGif(Bytes bytes);

} // namespace tilvane::decode::detail
