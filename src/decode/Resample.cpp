#include "decode/Resample.h"

#include <algorithm>
#include <cstring>

namespace tilvane::decode::detail {

namespace {

// Bilinear weights add up to this.
constexpr std::int32_t kBlend = 4096;

std::int64_t floorDivide(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Four sums (R, G, B weighted by alpha, then alpha) of the cells of one row
// for every target pixel along x: cells[i] is cell first + i of the grid.
void sumAcross(const QRgb *cells, int first, const AxisWeights &x, std::int64_t *out)
{
    for (int u = 0; u < x.count(); ++u, out += 4) {
        const std::int32_t *w = x.weights.data() + x.offset[std::size_t(u)];
        const QRgb *p = cells + (x.first[std::size_t(u)] - first);
        std::int64_t r = 0, g = 0, b = 0, a = 0;
        for (int i = 0; i < x.length[std::size_t(u)]; ++i) {
            const std::int64_t wa = std::int64_t(w[i]) * qAlpha(p[i]);
            r += wa * qRed(p[i]);
            g += wa * qGreen(p[i]);
            b += wa * qBlue(p[i]);
            a += wa;
        }
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = a;
    }
}

// A target pixel from its sums; total is what the weights of both axes add
// up to. Alpha averages over the area; colours over the alpha. The sums are
// whole numbers below 2^47, exact as doubles, so every route that makes the
// same sums makes the same pixel.
QRgb finish(const std::int64_t *sums, double perTotal)
{
    const std::int64_t a = sums[3];
    if (a <= 0)
        return qRgba(0, 0, 0, 0);
    const double perAlpha = 1.0 / double(a);
    const auto channel = [](double v) { return int(std::clamp(v + 0.5, 0.0, 255.0)); };
    return qRgba(channel(double(sums[0]) * perAlpha), channel(double(sums[1]) * perAlpha),
                 channel(double(sums[2]) * perAlpha), channel(double(a) * perTotal));
}

} // namespace

int AxisWeights::lowest() const
{
    return first.empty() ? 0 : *std::min_element(first.begin(), first.end());
}

int AxisWeights::highest() const
{
    int high = -1;
    for (std::size_t i = 0; i < first.size(); ++i)
        high = std::max(high, first[i] + length[i] - 1);
    return high;
}

AxisWeights axisWeights(int cells, int placed, int start, int count)
{
    AxisWeights axis;
    axis.cells = cells;
    if (cells <= 0 || placed <= 0 || count <= 0)
        return axis;
    axis.first.reserve(std::size_t(count));
    axis.length.reserve(std::size_t(count));
    axis.offset.reserve(std::size_t(count));
    const std::int64_t n = cells;
    const std::int64_t p = placed;
    if (p <= n) {
        // Shrunk (or one to one): target pixel t covers cells [t n / p, (t + 1) n / p),
        // counted here in units of 1 / p of a cell, so every overlap is whole.
        axis.total = n;
        for (int t = 0; t < count; ++t) {
            const std::int64_t at = std::int64_t(start) + t;
            const std::int64_t lo = at * n, hi = (at + 1) * n;
            const std::int64_t first = lo / p, last = (hi - 1) / p;
            axis.first.push_back(int(first));
            axis.length.push_back(int(last - first + 1));
            axis.offset.push_back(int(axis.weights.size()));
            for (std::int64_t i = first; i <= last; ++i)
                axis.weights.push_back(std::int32_t(std::min(hi, (i + 1) * p) - std::max(lo, i * p)));
        }
        return axis;
    }
    // Enlarged: the target pixel's centre, (2t + 1) n / 2p - 1/2 in cells,
    // between two cells; at the picture's edges the edge cell alone.
    axis.total = kBlend;
    for (int t = 0; t < count; ++t) {
        const std::int64_t at = std::int64_t(start) + t;
        const std::int64_t centre = (2 * at + 1) * n - p; // in units of 1 / 2p of a cell
        const std::int64_t below = floorDivide(centre, 2 * p);
        const std::int64_t fraction = centre - below * 2 * p;
        const auto upper = std::int32_t((fraction * kBlend + p) / (2 * p));
        const int c0 = int(std::clamp<std::int64_t>(below, 0, n - 1));
        const int c1 = int(std::clamp<std::int64_t>(below + 1, 0, n - 1));
        axis.offset.push_back(int(axis.weights.size()));
        if (c0 == c1 || upper == 0 || upper == kBlend) {
            axis.first.push_back(upper == kBlend ? c1 : c0);
            axis.length.push_back(1);
            axis.weights.push_back(kBlend);
        } else {
            axis.first.push_back(c0);
            axis.length.push_back(2);
            axis.weights.push_back(kBlend - upper);
            axis.weights.push_back(upper);
        }
    }
    return axis;
}

AxisWeights reversedWeights(const AxisWeights &axis)
{
    AxisWeights out;
    out.cells = axis.cells;
    out.total = axis.total;
    const int count = axis.count();
    for (int u = 0; u < count; ++u) {
        const std::size_t t = std::size_t(count - 1 - u);
        const int length = axis.length[t];
        out.first.push_back(axis.cells - (axis.first[t] + length));
        out.length.push_back(length);
        out.offset.push_back(int(out.weights.size()));
        for (int i = length - 1; i >= 0; --i)
            out.weights.push_back(axis.weights[std::size_t(axis.offset[t] + i)]);
    }
    return out;
}

QImage resampleImage(const QImage &image, QPoint origin, const AxisWeights &x, const AxisWeights &y, bool alpha)
{
    if (image.isNull() || x.count() == 0 || y.count() == 0)
        return {};
    const QImage source = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
        ? image
        : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage out(x.count(), y.count(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    const double perTotal = 1.0 / double(x.total * y.total);
    const std::size_t across = std::size_t(x.count()) * 4;
    // The sums across of the rows one target row needs, kept for the next
    // target row, which shares some of them.
    int span = 1;
    for (int v = 0; v < y.count(); ++v)
        span = std::max(span, y.length[std::size_t(v)]);
    std::vector<std::int64_t> rows(across * std::size_t(span + 1));
    std::vector<int> rowOf(std::size_t(span + 1), -1);
    std::vector<std::int64_t> sums(across);
    for (int v = 0; v < y.count(); ++v) {
        std::fill(sums.begin(), sums.end(), 0);
        const std::int32_t *w = y.weights.data() + y.offset[std::size_t(v)];
        for (int j = 0; j < y.length[std::size_t(v)]; ++j) {
            const int cell = y.first[std::size_t(v)] + j;
            const std::size_t slot = std::size_t(cell % (span + 1));
            std::int64_t *row = rows.data() + slot * across;
            if (rowOf[slot] != cell) {
                const auto *cells = reinterpret_cast<const QRgb *>(source.constScanLine(cell - origin.y()));
                sumAcross(cells, origin.x(), x, row);
                rowOf[slot] = cell;
            }
            std::int64_t *to = sums.data();
            const std::int64_t weight = w[j];
            for (std::size_t i = 0; i < across; ++i)
                to[i] += weight * row[i];
        }
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(v));
        for (int u = 0; u < x.count(); ++u)
            dst[u] = finish(sums.data() + std::size_t(u) * 4, perTotal);
    }
    return out;
}

FramedWeights framedWeights(QSize grid, Orientation toSquare, const FramedRects &rects)
{
    FramedWeights weights;
    weights.toSquare = toSquare;
    weights.target = rects.target;
    if (rects.isEmpty() || grid.isEmpty())
        return weights;
    const QSize turned = oriented(toSquare, grid);
    const AxisWeights across = axisWeights(turned.width(), rects.placed.width(), rects.target.x() - rects.placed.x(),
                                           rects.target.width());
    const AxisWeights down = axisWeights(turned.height(), rects.placed.height(), rects.target.y() - rects.placed.y(),
                                         rects.target.height());
    // The square's axes read back along the grid's: a transpose swaps them,
    // a flip reads one from its other end.
    if (!toSquare.transpose) {
        weights.x = toSquare.flipX ? reversedWeights(across) : across;
        weights.y = toSquare.flipY ? reversedWeights(down) : down;
    } else {
        weights.x = toSquare.flipY ? reversedWeights(down) : down;
        weights.y = toSquare.flipX ? reversedWeights(across) : across;
    }
    weights.cells = QRect(QPoint(weights.x.lowest(), weights.y.lowest()),
                          QPoint(weights.x.highest(), weights.y.highest()));
    return weights;
}

bool FramedCells::begin(QSize, QRect cells, bool alpha)
{
    cells_ = cells;
    alpha_ = alpha;
    nextOut_ = 0;
    if (w_.x.count() == 0 || w_.y.count() == 0)
        return false;
    out_ = QImage(w_.x.count(), w_.y.count(), QImage::Format_ARGB32);
    if (out_.isNull())
        return false;
    int span = 1;
    for (int v = 0; v < w_.y.count(); ++v)
        span = std::max(span, w_.y.length[std::size_t(v)]);
    ringSize_ = span + 1;
    try {
        across_.assign(std::size_t(ringSize_) * std::size_t(w_.x.count()) * 4, 0);
        ringRow_.assign(std::size_t(ringSize_), -1);
        sums_.assign(std::size_t(w_.x.count()) * 4, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void FramedCells::row(int y, const QRgb *cells)
{
    if (out_.isNull() || y < cells_.top() || y > cells_.bottom())
        return;
    // Each row of cells is summed across once, for every target row it feeds.
    const std::size_t slot = std::size_t(y % ringSize_);
    sumAcross(cells, cells_.left(), w_.x, across_.data() + slot * std::size_t(w_.x.count()) * 4);
    ringRow_[slot] = y;
    if (!transparentSeen_)
        for (int x = 0; x < cells_.width(); ++x)
            if (qAlpha(cells[x]) != 255) {
                transparentSeen_ = true;
                break;
            }
    while (nextOut_ < w_.y.count()) {
        const std::size_t v = std::size_t(nextOut_);
        if (w_.y.first[v] + w_.y.length[v] - 1 > y)
            break;
        makeRow(nextOut_++);
    }
}

void FramedCells::makeRow(int v)
{
    std::fill(sums_.begin(), sums_.end(), 0);
    const std::size_t across = std::size_t(w_.x.count()) * 4;
    const std::int32_t *w = w_.y.weights.data() + w_.y.offset[std::size_t(v)];
    for (int j = 0; j < w_.y.length[std::size_t(v)]; ++j) {
        const int cell = w_.y.first[std::size_t(v)] + j;
        const std::size_t slot = std::size_t(cell % ringSize_);
        if (ringRow_[slot] != cell)
            continue; // never happens: the ring holds every row a target row spans
        const std::int64_t *row = across_.data() + slot * across;
        std::int64_t *sums = sums_.data();
        const std::int64_t weight = w[j];
        for (std::size_t i = 0; i < across; ++i)
            sums[i] += weight * row[i];
    }
    const double perTotal = 1.0 / double(w_.x.total * w_.y.total);
    auto *dst = reinterpret_cast<QRgb *>(out_.scanLine(v));
    for (int u = 0; u < w_.x.count(); ++u)
        dst[u] = finish(sums_.data() + std::size_t(u) * 4, perTotal);
}

QImage FramedCells::take()
{
    if (out_.isNull() || nextOut_ < w_.y.count())
        return {};
    QImage square = oriented(w_.toSquare, out_);
    out_ = QImage();
    if (!alpha_ && !transparentSeen_) {
        // Every pixel opaque: the same bits as RGB32.
        square.reinterpretAsFormat(QImage::Format_RGB32);
        return square;
    }
    return square.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QSize canvasBox(QSize shown, const Framing &framing, int side, const std::function<QSize(QSize)> &gridFor)
{
    const QSize box(side, side);
    const FramedRects rects = frameRects(shown, side, framing);
    const QSize needed = neededDecodeSize(shown, framing, rects);
    if (needed.isEmpty() || coversNeeded(gridFor(box), needed))
        return box;
    return decodeBoxFor(needed, shown);
}

QSize FramedTarget::box(QSize stored, Orientation shown, const std::function<QSize(QSize)> &gridFor)
{
    toShown_ = shown;
    shownSize_ = oriented(shown, stored);
    rects_ = frameRects(shownSize_, side_, framing_);
    const QSize box = canvasBox(shownSize_, framing_, side_, [&](QSize b) {
        return oriented(shown, gridFor(oriented(shown, b)));
    });
    return oriented(shown, box);
}

QRect FramedTarget::keep(QSize grid)
{
    // Nothing in view: one cell is decoded, so that the file is still read
    // through and says whether it is a picture.
    if (rects_.isEmpty())
        return QRect(0, 0, 1, 1);
    const Framing limited = limitFraming(shownSize_, framing_);
    const Orientation toSquare = combined(toShown_, framingOrientation(limited.rotation, limited.mirror));
    const FramedWeights weights = framedWeights(grid, toSquare, rects_);
    cells_ = std::make_unique<FramedCells>(weights);
    return weights.cells;
}

} // namespace tilvane::decode::detail
