#pragma once
// Inside the decoder layer: how every decoder hands over its pixels. A
// decoder never builds its picture at full size. It learns from its target
// which box to decode towards (a JPEG's DCT and libwebp shrink on their own
// towards it), then streams its rows into a CellStage, which averages them in
// boxes of factor x factor pixels (the cells of the grid) and passes on only
// the cells the target keeps: the whole grid for a picture the canvas holds,
// the part in view for a framed one.

#include "decode/Picture.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tilvane::decode::detail {

// A turn or mirror of the square's symmetry: transposed first (x and y
// swapped), then flipped along x and along y. Exact on pixels.
struct Orientation {
    bool transpose = false;
    bool flipX = false;
    bool flipY = false;
    bool operator==(const Orientation &) const = default;
};

// What an EXIF orientation (1 to 8) does to the stored rows; 1 for others.
Orientation exifOrientation(int exif);
// A framing's quarter turns clockwise, then its mirror.
Orientation framingOrientation(int rotation, bool mirror);
// first, then second.
Orientation combined(Orientation first, Orientation second);
QSize oriented(Orientation orientation, QSize size);
QImage oriented(Orientation orientation, const QImage &image);

// Where the cells a decoder makes go.
class CellSink {
public:
    virtual ~CellSink() = default;
    // grid: the whole picture in cells; cells: the part that will come,
    // within it; alpha: whether the picture says it has transparency. False
    // when the sink cannot take them (its memory could not be had).
    virtual bool begin(QSize grid, QRect cells, bool alpha) = 0;
    // One row of cells.width() cells; rows come in order from cells.top().
    virtual void row(int y, const QRgb *cells) = 0;
};

// What a decoder decodes for.
class DecodeTarget {
public:
    virtual ~DecodeTarget() = default;
    // The box to decode towards, in the decoder's own orientation, for a
    // picture stored at `stored` and shown turned by `shown`; gridFor(box)
    // is the grid the decoder would make for that box. Invalid: full size.
    virtual QSize box(QSize stored, Orientation shown, const std::function<QSize(QSize)> &gridFor) = 0;
    // The averaging factor for a decoder's output of that size and the box.
    virtual int factor(QSize output, QSize box) const;
    // The cells wanted of the grid (clipped to it by the stage).
    virtual QRect keep(QSize grid) = 0;
    virtual CellSink &sink() = 0;
    // The picture is no longer wanted: a decoder may stop at any row and
    // give up (what it then returns is thrown away). Asked between rows.
    virtual bool stopped() const { return false; }
};

// ceil(size / factor) along each side.
QSize gridOf(QSize output, int factor);

// Averages the decoder's output into cells and keeps the ones wanted.
// Colours are weighted by alpha, so transparent pixels lend no colour; a
// cell of a single pixel keeps it as it is.
class CellStage {
public:
    // The grid, factor and kept cells for a decoder's output of that size.
    CellStage(DecodeTarget &target, QSize output, QSize box);
    QSize grid() const { return grid_; }
    int factor() const { return factor_; }
    QRect keep() const { return keep_; }
    // Calls the sink's begin; false when it refuses.
    bool begin(bool alpha);

    // The output rows and columns that feed kept cells: [first, end).
    int firstRow() const { return keep_.top() * factor_; }
    int endRow() const { return std::min((keep_.bottom() + 1) * factor_, output_.height()); }
    int firstColumn() const { return keep_.left() * factor_; }
    int endColumn() const { return std::min((keep_.right() + 1) * factor_, output_.width()); }
    bool wantsRow(int y) const { return y >= firstRow() && y < endRow(); }

    // Rows in order, each the whole output width; rows not wanted are
    // ignored, so a decoder may skip them or give them.
    void row(int y, const QRgb *pixels) { rowFrom(y, 0, pixels); }
    // A row whose pixels start at column x0 (at most firstColumn()) and
    // reach at least endColumn().
    void rowFrom(int y, int x0, const QRgb *pixels);
    // A row of 8-bit indices into an opaque palette, whole output width:
    // the same cells as the row of their colours. packed holds each entry's
    // colour as packOpaque made it.
    void rowIndexed(int y, const std::uint8_t *indices, const std::uint64_t *packed);
    // An opaque colour with its channels far enough apart in one word that
    // the sum of a cell's row of them (at most kMaxReduction) keeps each whole.
    static std::uint64_t packOpaque(QRgb colour)
    {
        return std::uint64_t(qRed(colour)) | (std::uint64_t(qGreen(colour)) << 21)
            | (std::uint64_t(qBlue(colour)) << 42);
    }
    // The kept rows not given (a file cut short) are `fill`, and every
    // kept cell has gone to the sink.
    void finish(QRgb fill);
    // The next row row() expects.
    int nextRow() const { return next_; }

    // For decoders whose rows come out of order (interlaced PNG and GIF):
    // the kept cell rows in bands of at most `budget` bytes, each band filled
    // by a run of the decoder from its start. Pixels a run does not reach
    // are transparent.
    struct Band {
        int firstCellRow = 0;
        int endCellRow = 0;
        int firstRow = 0; // output rows [firstRow, endRow)
        int endRow = 0;
    };
    std::vector<Band> bands(std::size_t budget) const;
    bool beginBand(const Band &band);
    // count pixels of output row y at x = x0, x0 + step, ...
    void put(int y, int x0, int step, int count, const QRgb *pixels);
    // Hands the band's cells to the sink.
    void endBand();

private:
    void addToSums(const QRgb *pixels, int x0, std::uint32_t *sums) const;
    void emitSums(int cellRow, const std::uint32_t *sums, int rowsInBox);
    // After output row y was added to the sums: a full box (or the last
    // row) goes to the sink as a cell row.
    void rowSummed(int y);

    CellSink *sink_ = nullptr;
    QSize output_;
    int factor_ = 1;
    QSize grid_;
    QRect keep_;
    int next_ = 0;       // the next output row row() expects
    int rowsInBox_ = 0;
    std::vector<std::uint32_t> sums_; // per kept cell: R, G, B weighted by alpha, and alpha
    std::vector<QRgb> cells_;
    // The band being filled: sums for factor > 1, pixels for 1.
    Band band_;
    std::vector<std::uint32_t> bandSums_;
    std::vector<QRgb> bandPixels_;
};

// The kept cells as a picture: ARGB32 when the picture has transparency (or
// a cell came out transparent), RGB32 otherwise.
class CellImage final : public CellSink {
public:
    bool begin(QSize grid, QRect cells, bool alpha) override;
    void row(int y, const QRgb *cells) override;
    QImage take() { return std::move(image_); }
    QSize grid() const { return grid_; }
    QRect cells() const { return cells_; }

private:
    QImage image_;
    QSize grid_;
    QRect cells_;
};

// A target that keeps the whole grid for a fixed box: what the canvas holds.
class WholeTarget final : public DecodeTarget {
public:
    // reduce false: the decoder's own output (a JPEG's DCT scale) as it is.
    explicit WholeTarget(QSize box, bool reduce = true, const std::atomic<bool> *stop = nullptr)
        : box_(box), reduce_(reduce), stop_(stop)
    {
    }
    QSize box(QSize, Orientation, const std::function<QSize(QSize)> &) override { return box_; }
    int factor(QSize output, QSize box) const override;
    QRect keep(QSize grid) override { return QRect(QPoint(0, 0), grid); }
    CellSink &sink() override { return image_; }
    CellImage &image() { return image_; }
    bool stopped() const override { return stop_ && stop_->load(std::memory_order_relaxed); }

private:
    QSize box_;
    bool reduce_;
    const std::atomic<bool> *stop_;
    CellImage image_;
};

// What a streaming decoder found besides its pixels.
struct StreamInfo {
    QSize stored;        // as stored, in the decoder's own orientation
    int orientation = 1; // EXIF, for a JPEG
    bool partial = false; // cut short: what decoded is shown
    QSize declared;      // the size the file claims, also when refused
};

// The streaming decoders. Each sets info and returns why there is no
// picture, or Ok once every kept cell has gone to the target's sink.
DecodeStatus streamBmp(Bytes bytes, DecodeTarget &target, StreamInfo &info);
DecodeStatus streamPcx(Bytes bytes, DecodeTarget &target, StreamInfo &info);
DecodeStatus streamIcon(Bytes bytes, DecodeTarget &target, StreamInfo &info);
DecodeStatus streamPng(Bytes bytes, DecodeTarget &target, StreamInfo &info);
DecodeStatus streamJpeg(Bytes bytes, DecodeTarget &target, StreamInfo &info);
DecodeStatus streamHeif(Bytes bytes, DecodeTarget &target, StreamInfo &info);
// A WebP still; of an animation, its first frame on the canvas.
DecodeStatus streamWebp(Bytes bytes, DecodeTarget &target, StreamInfo &info);
// A GIF's first frame composed on its white screen.
DecodeStatus streamGifStill(Bytes bytes, DecodeTarget &target, StreamInfo &info);

// A stream decoder run for a whole picture at box: the cells (the decoder's
// own output when reduce is false), stored size and status.
using StreamDecoder = DecodeStatus (*)(Bytes, DecodeTarget &, StreamInfo &);
QImage decodeWhole(StreamDecoder decoder, Bytes bytes, QSize box, bool reduce, QSize *storedSize, DecodeStatus *why,
                   StreamInfo *info = nullptr, const std::atomic<bool> *stop = nullptr);

// An animated WebP's frames as its chunks list them, nothing decoded.
struct WebpListing {
    std::shared_ptr<WebpAnimation> animation;
    std::size_t frames = 0;
};
WebpListing listWebpAnimation(Bytes bytes, DecodeStatus *why);

// Bytes a band of out-of-order rows may hold: with the reduced picture and
// the framed one this stays well within what showing a picture may cost.
inline constexpr std::size_t kBandBudget = 24u << 20;

} // namespace tilvane::decode::detail
