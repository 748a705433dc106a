/*
 * Turns decoded rows into the cell grid a target asks for, and maps orientations onto sizes and
 * images. A CellStage is built first: it takes the factor from the target, makes the grid, and
 * clips the target's kept cells to it. begin() then starts the sink. Rows arrive in order through
 * rowFrom or rowIndexed and are averaged, k × k pixels to a cell. Interlaced input instead goes
 * band by band through beginBand, put and endBand, and finish() fills rows the file never reached.
 * CellImage is the sink that holds the kept cells as one image; decodeWhole runs a decoder into a
 * WholeTarget and returns that image.
 */
#include "decode/Stream.h"

#include "decode/Reduce.h"

#include <algorithm>
#include <cstring>

namespace tilvane::decode::detail {

namespace {

int divideUp(int a, int b) { return (a + b - 1) / b; }

} // namespace

Orientation exifOrientation(int exif)
{
    // Codes 2 to 8 each give a distinct mix of transpose and flips; 1, 0 and any other value give
    // the identity.
    switch (exif) {
    case 2:
        return {false, true, false};
    case 3:
        return {false, true, true};
    case 4:
        return {false, false, true};
    case 5:
        return {true, false, false};
    case 6:
        return {true, true, false};
    case 7:
        return {true, true, true};
    case 8:
        return {true, false, true};
    default:
        return {};
    }
}

Orientation framingOrientation(int rotation, bool mirror)
{
    Orientation turn;
    // Normalises any multiple of 90, negative included: -90 gives (-1 % 4 + 4) % 4 = 3, and 450
    // gives 1. Other angles are truncated toward zero first, so 100 counts as 90.
    switch (((rotation / 90) % 4 + 4) % 4) {
    case 1:
        turn = {true, true, false};
        break;
    case 2:
        turn = {false, true, true};
        break;
    case 3:
        turn = {true, false, true};
        break;
    default:
        break;
    }
    // The mirror is composed after the turn, so it flips the already turned picture.
    return mirror ? combined(turn, {false, true, false}) : turn;
}

Orientation combined(Orientation first, Orientation second)
{
    // A transpose carries the first's flips over to the other axis.
    Orientation result;
    result.transpose = first.transpose != second.transpose;
    // Flips compose by exclusive or. For first = flipX only and second = transpose only, the
    // result is transpose with flipY, because the transpose moved the x flip onto y.
    result.flipX = (second.transpose ? first.flipY : first.flipX) != second.flipX;
    result.flipY = (second.transpose ? first.flipX : first.flipY) != second.flipY;
    return result;
}

QSize oriented(Orientation orientation, QSize size)
{
    return orientation.transpose ? size.transposed() : size;
}

QImage oriented(Orientation orientation, const QImage &image)
{
    // The identity, or a null image, returns the input as it is.
    if (orientation == Orientation{} || image.isNull())
        return image;
    // Any 32-bit format can be read as QRgb words directly; other depths are converted first.
    const QImage source = image.depth() == 32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    const QSize size = oriented(orientation, source.size());
    QImage out(size, source.format());
    // A size too large to allocate gives a null image.
    if (out.isNull())
        return {};
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y) {
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        const int ty = orientation.flipY ? h - 1 - y : y;
        if (!orientation.transpose) {
            const auto *src = reinterpret_cast<const QRgb *>(source.constScanLine(ty));
            if (orientation.flipX)
                for (int x = 0; x < w; ++x)
                    dst[x] = src[w - 1 - x];
            else
                std::memcpy(dst, src, std::size_t(w) * sizeof(QRgb));
            continue;
        }
        // Transposed: this row is a column of the source.
        for (int x = 0; x < w; ++x) {
            const int tx = orientation.flipX ? w - 1 - x : x;
            // Transposed, destination pixel (x, y) is source row tx, column ty, with each flip
            // applied on the destination's own axis.
            dst[x] = reinterpret_cast<const QRgb *>(source.constScanLine(tx))[ty];
        }
    }
    return out;
}

int DecodeTarget::factor(QSize output, QSize box) const { return reductionFactor(output, box); }

// With reduce_ off, the whole target always decodes at full size.
int WholeTarget::factor(QSize output, QSize box) const { return reduce_ ? reductionFactor(output, box) : 1; }

QSize gridOf(QSize output, int factor)
{
    // Rounds up, so edge cells may cover fewer pixels: 1001 × 750 at factor 4 gives 251 × 188.
    return QSize(divideUp(output.width(), factor), divideUp(output.height(), factor));
}

CellStage::CellStage(DecodeTarget &target, QSize output, QSize box) : output_(output)
{
    factor_ = std::clamp(target.factor(output, box), 1, kMaxReduction);
    grid_ = gridOf(output, factor_);
    // Clipped to the grid, so any kept rectangle stays inside the cell grid.
    keep_ = target.keep(grid_) & QRect(QPoint(0, 0), grid_);
    // After keep: a framed target makes its sink from the cells it keeps.
    sink_ = &target.sink();
}

bool CellStage::begin(bool alpha)
{
    // An empty keep fails here, and streamPng reports that as TooLarge.
    if (keep_.isEmpty())
        return false;
    cells_.assign(std::size_t(keep_.width()), 0);
    // The sums row is only needed when pixels are averaged; at factor 1 rows are copied straight
    // through.
    if (factor_ > 1)
        sums_.assign(std::size_t(keep_.width()) * 4, 0);
    next_ = 0;
    return sink_->begin(grid_, keep_, alpha);
}

void CellStage::addToSums(const QRgb *pixels, int x0Pixels, std::uint32_t *sums) const
{
    const int first = firstColumn();
    const int end = endColumn();
    // The sums are 32-bit. A cell holds at most 64 × 64 pixels, and 4096 × 255 × 255 = 266,342,400
    // fits in them.
    for (int x0 = first; x0 < end; x0 += factor_, sums += 4) {
        const int x1 = std::min(x0 + factor_, end);
        std::uint32_t r = 0, g = 0, b = 0, a = 0;
        // Opaque pixels, nearly every picture's, need no weights: the plain
        // sums times 255 are the same numbers, at a fraction of the work.
        QRgb all = 0xFFFFFFFFu;
        if (x1 - x0 <= 256) {
            // Red and blue summed side by side in one word: 256 pixels
            // cannot carry one into the other.
            std::uint32_t redBlue = 0;
            for (int x = x0; x < x1; ++x) {
                const QRgb p = pixels[x - x0Pixels];
                // The AND of every pixel keeps alpha 255 only if each pixel in the run is opaque.
                all &= p;
                redBlue += p & 0x00FF00FFu;
                g += (p >> 8) & 0xFFu;
            }
            r = redBlue >> 16;
            b = redBlue & 0xFFFFu;
        } else {
            for (int x = x0; x < x1; ++x) {
                const QRgb p = pixels[x - x0Pixels];
                all &= p;
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
            }
        }
        if (qAlpha(all) == 255) {
            sums[0] += r * 255;
            sums[1] += g * 255;
            sums[2] += b * 255;
            sums[3] += std::uint32_t(x1 - x0) * 255;
            continue;
        }
        // Some pixel is not opaque, so the run is summed again with each colour weighted by its
        // alpha.
        r = g = b = 0;
        for (int x = x0; x < x1; ++x) {
            const QRgb p = pixels[x - x0Pixels];
            const std::uint32_t alpha = qAlpha(p);
            r += std::uint32_t(qRed(p)) * alpha;
            g += std::uint32_t(qGreen(p)) * alpha;
            b += std::uint32_t(qBlue(p)) * alpha;
            a += alpha;
        }
        sums[0] += r;
        sums[1] += g;
        sums[2] += b;
        sums[3] += a;
    }
}

void CellStage::emitSums(int cellRow, const std::uint32_t *sums, int rowsInBox)
{
    const int width = output_.width();
    for (int i = 0; i < keep_.width(); ++i, sums += 4) {
        const int x0 = (keep_.left() + i) * factor_;
        // n is the number of pixels the box really covers: the last column's boxes are narrower
        // and the last row's shorter.
        const std::uint32_t n = std::uint32_t(std::min(factor_, width - x0) * rowsInBox);
        const std::uint32_t a = sums[3];
        // The colour is the alpha-weighted mean and the alpha the mean over the area. Two opaque
        // red pixels and two transparent ones give a = 510, red 130050 / 510 = 255, and alpha (510
        // + 2) / 4 = 128.
        cells_[std::size_t(i)] = a == 0 ? qRgba(0, 0, 0, 0)
                                        : qRgba(int((sums[0] + a / 2) / a), int((sums[1] + a / 2) / a),
                                                int((sums[2] + a / 2) / a), int((a + n / 2) / n));
    }
    sink_->row(cellRow, cells_.data());
}

void CellStage::rowFrom(int y, int x0, const QRgb *pixels)
{
    // A row that repeats or goes back is dropped, so each row is counted once.
    if (y < next_)
        return;
    // next_ advances even for rows outside the kept cells, so finish() knows how far the file got.
    next_ = y + 1;
    if (!wantsRow(y))
        return;
    if (factor_ == 1) {
        // Copied as they are: a transparent pixel keeps its colour.
        std::memcpy(cells_.data(), pixels + (firstColumn() - x0), std::size_t(keep_.width()) * sizeof(QRgb));
        sink_->row(y, cells_.data());
        return;
    }
    addToSums(pixels, x0, sums_.data());
    rowSummed(y);
}

void CellStage::rowSummed(int y)
{
    // A box closes after factor summed rows, or early at the last row. At factor 4, rows 8 to 11
    // make cell row 2.
    if (++rowsInBox_ == factor_ || y + 1 == endRow()) {
        emitSums(y / factor_, sums_.data(), rowsInBox_);
        std::fill(sums_.begin(), sums_.end(), 0u);
        rowsInBox_ = 0;
    }
}

void CellStage::rowIndexed(int y, const std::uint8_t *indices, const std::uint64_t *packed)
{
    if (y < next_)
        return;
    if (factor_ == 1) {
        // No sums to save: the colours go the usual way.
        std::vector<QRgb> colours(std::size_t(output_.width()));
        for (std::size_t x = 0; x < colours.size(); ++x) {
            // Each packed entry holds three 21-bit fields, low to high red, green, blue; qRgb
            // makes the colour opaque.
            const std::uint64_t p = packed[indices[x]];
            colours[x] = qRgb(int(p & 0x1FFFFF), int((p >> 21) & 0x1FFFFF), int(p >> 42));
        }
        rowFrom(y, 0, colours.data());
        return;
    }
    next_ = y + 1;
    if (!wantsRow(y))
        return;
    // One addition a pixel where the colours' row takes a lookup, a store,
    // a load and two additions; the sums are addToSums's for opaque pixels.
    std::uint32_t *sums = sums_.data();
    const int end = endColumn();
    for (int x0 = firstColumn(); x0 < end; x0 += factor_, sums += 4) {
        const int x1 = std::min(x0 + factor_, end);
        // Four sums, so one pixel's addition need not wait for the last's.
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        int x = x0;
        // Four separate sums; a 21-bit field holds up to 2,097,151, and 64 pixels add at most
        // 16,320 to it, so no field carries into the next.
        for (; x + 3 < x1; x += 4) {
            a += packed[indices[x]];
            b += packed[indices[x + 1]];
            c += packed[indices[x + 2]];
            d += packed[indices[x + 3]];
        }
        for (; x < x1; ++x)
            a += packed[indices[x]];
        const std::uint64_t sum = a + b + c + d;
        // Multiplied by 255, these are exactly the sums addToSums gives opaque pixels.
        sums[0] += std::uint32_t(sum & 0x1FFFFF) * 255;
        sums[1] += std::uint32_t((sum >> 21) & 0x1FFFFF) * 255;
        sums[2] += std::uint32_t(sum >> 42) * 255;
        sums[3] += std::uint32_t(x1 - x0) * 255;
    }
    rowSummed(y);
}

void CellStage::finish(QRgb fill)
{
    // Every row was read, so there is nothing to fill.
    if (next_ >= endRow())
        return;
    // The box in progress is completed row by row; every later cell is the
    // average of one colour, that colour (transparent black stays so), so a
    // file that claims far more rows than it has costs no more than its cells.
    const std::vector<QRgb> row(std::size_t(output_.width()), fill);
    int y = std::max(next_, firstRow());
    // The open box gets fill rows until it closes. With factor 4, rows 0 to 9 read and the box 8
    // to 11 open, rows 10 and 11 are filled, which emits cell row 2 and leaves y at 12.
    for (; y < endRow() && rowsInBox_ != 0; ++y)
        this->row(y, row.data());
    // Matches emitSums, which turns a zero alpha sum into transparent black.
    const QRgb cell = qAlpha(fill) == 0 ? qRgba(0, 0, 0, 0) : fill;
    std::fill(cells_.begin(), cells_.end(), cell);
    // The remaining cell rows go to the sink directly; with y at 12 and factor 4 they start at
    // cell row 3.
    for (int cellRow = (y + factor_ - 1) / factor_; y < endRow() && cellRow <= keep_.bottom(); ++cellRow)
        sink_->row(cellRow, cells_.data());
    next_ = endRow();
}

std::vector<CellStage::Band> CellStage::bands(std::size_t budget) const
{
    std::vector<Band> bands;
    // Bytes one cell row needs while a band is collected: a pixel at factor 1, four 32-bit sums
    // otherwise.
    const std::size_t perCellRow = std::size_t(keep_.width()) * (factor_ == 1 ? sizeof(QRgb) : 4 * sizeof(std::uint32_t));
    // A 1 MiB budget with 1000 kept cells of sums (16000 bytes a row) gives bands of 65 cell rows,
    // and always at least one.
    const int rows = int(std::clamp<std::size_t>(budget / std::max<std::size_t>(perCellRow, 1), 1, 1u << 20));
    for (int first = keep_.top(); first <= keep_.bottom(); first += rows) {
        Band band;
        band.firstCellRow = first;
        band.endCellRow = std::min(first + rows, keep_.bottom() + 1);
        band.firstRow = band.firstCellRow * factor_;
        band.endRow = std::min(band.endCellRow * factor_, output_.height());
        bands.push_back(band);
    }
    return bands;
}

bool CellStage::beginBand(const Band &band)
{
    band_ = band;
    // Each band's buffer starts at zero, and every pass then adds into it.
    const std::size_t cells = std::size_t(keep_.width()) * std::size_t(band.endCellRow - band.firstCellRow);
    try {
        if (factor_ == 1)
            bandPixels_.assign(cells, 0);
        else
            bandSums_.assign(cells * 4, 0);
    } catch (const std::bad_alloc &) {
        // streamPng reports a failed allocation as TooLarge.
        return false;
    }
    return true;
}

void CellStage::put(int y, int x0, int step, int count, const QRgb *pixels)
{
    // Each decoder run reads the whole file, and only the current band's rows are taken.
    if (y < band_.firstRow || y >= band_.endRow || count <= 0)
        return;
    const int cellRow = y / factor_ - band_.firstCellRow;
    // Pass pixels start at x0 and step by step. For x0 4, step 8 and first kept column 20, i is
    // (20 - 4 + 7) / 8 = 2, which lands on x = 20.
    const int first = firstColumn(), end = endColumn();
    // The first i with x0 + i * step at or after the first kept column.
    int i = x0 >= first ? 0 : (first - x0 + step - 1) / step;
    const std::size_t rowAt = std::size_t(cellRow) * std::size_t(keep_.width());
    if (factor_ == 1) {
        for (int x = x0 + i * step; i < count && x < end; ++i, x += step)
            bandPixels_[rowAt + std::size_t(x - first)] = pixels[i];
        return;
    }
    std::uint32_t *sums = bandSums_.data() + rowAt * 4;
    for (int x = x0 + i * step; i < count && x < end; ++i, x += step) {
        const QRgb p = pixels[i];
        // Every pixel is weighted by its alpha; for opaque pixels these are the numbers addToSums
        // gives.
        const std::uint32_t alpha = qAlpha(p);
        std::uint32_t *s = sums + std::size_t(x / factor_ - keep_.left()) * 4;
        s[0] += std::uint32_t(qRed(p)) * alpha;
        s[1] += std::uint32_t(qGreen(p)) * alpha;
        s[2] += std::uint32_t(qBlue(p)) * alpha;
        s[3] += alpha;
    }
}

void CellStage::endBand()
{
    const std::size_t width = std::size_t(keep_.width());
    // The last cell row counts only the output rows it really covers, as rowSummed does at the
    // bottom edge.
    for (int row = band_.firstCellRow; row < band_.endCellRow; ++row) {
        const std::size_t at = std::size_t(row - band_.firstCellRow) * width;
        if (factor_ == 1)
            sink_->row(row, bandPixels_.data() + at);
        else
            emitSums(row, bandSums_.data() + at * 4, std::min(factor_, output_.height() - row * factor_));
    }
    // Swapping with empty vectors frees the band's memory before the next run.
    std::vector<QRgb>().swap(bandPixels_);
    std::vector<std::uint32_t>().swap(bandSums_);
}

bool CellImage::begin(QSize grid, QRect cells, bool alpha)
{
    grid_ = grid;
    cells_ = cells;
    // What is held whole stays within the picture limits.
    if (!withinLimits(cells.width(), cells.height()))
        return false;
    // Without declared alpha the cells are held opaque, as RGB32.
    image_ = QImage(cells.size(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return !image_.isNull();
}

void CellImage::row(int y, const QRgb *cells)
{
    const int at = y - cells_.top();
    if (at < 0 || at >= image_.height())
        return;
    const int width = image_.width();
    if (image_.format() == QImage::Format_RGB32) {
        // A transparent cell where none was declared (rows a file did not
        // reach): the picture keeps its transparency from here on.
        for (int x = 0; x < width; ++x)
            if (qAlpha(cells[x]) != 255) {
                // Earlier rows came from opaque cells with an alpha byte of 255, so the same bits
                // read correctly as ARGB32.
                image_.reinterpretAsFormat(QImage::Format_ARGB32);
                break;
            }
    }
    std::memcpy(image_.scanLine(at), cells, std::size_t(width) * sizeof(QRgb));
}

QImage decodeWhole(StreamDecoder decoder, Bytes bytes, QSize box, bool reduce, QSize *storedSize, DecodeStatus *why,
                   StreamInfo *info, const std::atomic<bool> *stop)
{
    WholeTarget target(box, reduce, stop);
    StreamInfo found;
    const DecodeStatus status = decoder(bytes, target, found);
    // The stream info is handed back even when decoding failed, so the declared size can still be
    // reported.
    if (info)
        *info = found;
    QImage image = status == DecodeStatus::Ok ? target.image().take() : QImage();
    // A decode that reports Ok but leaves no image is reported as TooLarge.
    if (status == DecodeStatus::Ok && image.isNull())
        return report(why, DecodeStatus::TooLarge);
    if (status == DecodeStatus::Ok && storedSize)
        *storedSize = found.stored;
    return report(why, status, std::move(image));
}

} // namespace tilvane::decode::detail
