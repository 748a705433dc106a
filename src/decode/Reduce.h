#pragma once
// The whole factor a decoder's output is averaged down by while it is read,
// so that the full size never has to be held.

#include "decode/Picture.h"

#include <QSize>

namespace tilvane::decode::detail {

// The largest factor k (at most kMaxReduction) such that the picture divided
// by k, rounding up, is still at least the size the full picture fits to in
// fitTarget and fits to that same size: the final shrink then lands exactly
// where the full picture's would. Where no factor keeps that size exactly,
// the largest that still covers it (the fitted size then differs by a pixel
// at most). 1 when there is no target or it fits.
inline constexpr int kMaxReduction = 64;
int reductionFactor(QSize stored, QSize fitTarget);

} // namespace tilvane::decode::detail
