#pragma once
// Inside the decoder layer: the one resampling every route shares, from a
// grid of cells (a decoded picture, whole or reduced) to the pixels of the
// square. Along an axis where the picture is shrunk each target pixel is
// the average of the cells its area covers, weighted by how much of each
// it covers (area averaging, as the cells themselves were made); along an
// axis where it is enlarged the two nearest cells are blended (bilinear).
// The weights are whole numbers and every sum is exact, so the result does
// not depend on the order the cells are visited in: the same pixels whether
// the picture is drawn whole (turned first) or streamed as stored.

#include "decode/Framing.h"
#include "decode/Stream.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

namespace tilvane::decode::detail {

// One axis: for each target pixel, the cells that make it and their weights.
struct AxisWeights {
    int cells = 0;            // of the whole grid along this axis
    std::vector<int> first;   // per target pixel: its first cell
    std::vector<int> length;  // per target pixel: how many cells
    std::vector<int> offset;  // per target pixel: where its weights start
    std::vector<std::int32_t> weights;
    std::int64_t total = 0;   // what each target pixel's weights add up to

    int count() const { return int(first.size()); }
    // The cells any target pixel reads: [lowest, highest + 1).
    int lowest() const;
    int highest() const;
};

// cells along the axis, the placed picture `placed` target pixels long, the
// target pixels from `start` (counted from the placed picture's edge), count of them.
AxisWeights axisWeights(int cells, int placed, int start, int count);
// The same axis read from its other end (cells and target pixels both).
AxisWeights reversedWeights(const AxisWeights &axis);

// The target pixels from image, whose top left cell is `origin` in the grid:
// ARGB32 (not premultiplied) when alpha, RGB32 otherwise.
QImage resampleImage(const QImage &image, QPoint origin, const AxisWeights &x, const AxisWeights &y, bool alpha);

// The weights of a framing, for a grid as decoded (before any turn) and
// the turn from it to the square.
struct FramedWeights {
    Orientation toSquare;  // decoded grid -> the square's orientation
    AxisWeights x;         // along the decoded grid's x
    AxisWeights y;         // along its y
    QRect cells;           // the cells of the grid that are read
    QRect target;          // where the result goes in the square
};
FramedWeights framedWeights(QSize grid, Orientation toSquare, const FramedRects &rects);

// Streams cell rows, as decoded, straight into the framed picture: only the
// few rows one target row needs are held, never the cells of the picture.
class FramedCells final : public CellSink {
public:
    explicit FramedCells(const FramedWeights &weights) : w_(weights) {}
    bool begin(QSize grid, QRect cells, bool alpha) override;
    void row(int y, const QRgb *cells) override;
    // The framed picture in the square's orientation: ARGB32 premultiplied
    // when the picture has transparency, RGB32 otherwise. Null before every
    // target row was made.
    QImage take();

private:
    void makeRow(int v);

    FramedWeights w_;
    QRect cells_;
    bool alpha_ = false;
    bool transparentSeen_ = false;
    QImage out_;        // in the decoded orientation
    int nextOut_ = 0;
    int ringSize_ = 0;
    // The last rows of cells summed across (per target column four sums), by row % ringSize_.
    std::vector<std::int64_t> across_;
    std::vector<int> ringRow_;
    std::vector<std::int64_t> sums_; // per target column: four sums of a target row
};

// A target that frames the picture at a side: decodes towards the box the
// canvas would have decoded for (the side, or sharper where the framing
// enlarges it) and keeps only the cells in view.
class FramedTarget final : public DecodeTarget {
public:
    FramedTarget(const Framing &framing, int side) : framing_(framing), side_(side) {}
    QSize box(QSize stored, Orientation shown, const std::function<QSize(QSize)> &gridFor) override;
    QRect keep(QSize grid) override;
    CellSink &sink() override
    {
        if (cells_)
            return *cells_;
        return nothing_;
    }
    // After the decoder: the framed picture and where it goes.
    QImage take() { return cells_ ? cells_->take() : QImage(); }
    QRect target() const { return rects_.target; }
    QSize shownSize() const { return shownSize_; }

private:
    Framing framing_;
    int side_;
    Orientation toShown_;
    QSize shownSize_;
    FramedRects rects_;
    std::unique_ptr<FramedCells> cells_;
    CellImage nothing_; // takes the one cell decoded when nothing is in view
};

// The box the canvas decodes towards for a framing at side, as the picture
// is shown: the side, unless that grid does not cover what the framing
// needs; then the box for what it needs (decodeBoxFor). gridFor is in the
// shown orientation too.
QSize canvasBox(QSize shown, const Framing &framing, int side, const std::function<QSize(QSize)> &gridFor);

} // namespace tilvane::decode::detail
