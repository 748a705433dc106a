#pragma once
// Shrinking a picture by a whole factor while its rows are decoded, for the
// decoders whose library cannot scale on its own: the full size never has to
// be held, only one row of sums.

#include "decode/Picture.h"

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

namespace tilvane::decode::detail {

// The largest factor k (at most kMaxReduction) such that the picture divided
// by k, rounding up, is still at least the size the full picture fits to in
// fitTarget and fits to that same size: the final shrink then lands exactly
// where the full picture's would. 1 when there is no target or it fits.
inline constexpr int kMaxReduction = 64;
int reductionFactor(QSize stored, QSize fitTarget);

// Averages boxes of factor × factor pixels (smaller at the right and bottom
// edges) into a picture of ceil(width / factor) × ceil(height / factor).
// With alpha, colours are weighted by their alpha, so transparent pixels lend
// no colour to their neighbours; the result is then Format_ARGB32, otherwise
// Format_RGB32.
class BoxReducer {
public:
    BoxReducer(int width, int height, int factor, bool alpha);
    bool valid() const { return !out_.isNull(); }
    // Rows of width pixels as R, G, B, A bytes, top to bottom; extra rows are ignored.
    void addRgbaRow(const std::uint8_t *rgba);
    bool complete() const { return rowsIn_ == height_; }
    QImage take() { return std::move(out_); }

private:
    void emitRow();

    int width_;
    int height_;
    int factor_;
    bool alpha_;
    int rowsIn_ = 0;
    int rowsInBox_ = 0;
    int rowOut_ = 0;
    std::vector<std::uint32_t> sums_; // per output pixel: R, G, B (alpha-weighted with alpha), A
    QImage out_;
};

} // namespace tilvane::decode::detail
