#pragma once
// Picture decoding: pure functions from a byte span to pixels. No widgets, no
// files; they never throw, never read past the span, and refuse sizes above
// the limits below before allocating anything.

#include "core/Binary.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tilvane::decode {

using tilvane::Bytes;

// Largest picture (or GIF logical screen) any decoder will allocate for.
inline constexpr int kMaxDimension = 32767;
inline constexpr std::int64_t kMaxPixels = 64ll * 1024 * 1024;
// A GIF stops being read at whichever comes first; the frames before stay.
inline constexpr std::size_t kMaxGifFrames = 10000;
inline constexpr std::int64_t kMaxGifIndexBytes = 256ll * 1024 * 1024;
// A JPEG is judged by the size it is decoded at, not the size it is stored
// at: libjpeg shrinks it in the DCT first, so memory follows the output.
// Stored sides go up to the format's own limit.
inline constexpr int kMaxJpegDimension = 65500;
// What libjpeg may hold besides the output: the whole-image coefficients of
// a progressive (or multi-scan) file cost 2 bytes a sample whatever the
// output size, 384 MiB for three full-size components at the pixel cap, plus
// its row buffers. A file needing more is refused as TooLarge.
inline constexpr std::int64_t kMaxJpegMemory = kMaxPixels * 3 * 2 + 16ll * 1024 * 1024;

// Animations are played from canvases of at most this many pixels (the
// player composes every frame on the whole canvas); a larger one is shown
// as a still, its first frame.
inline constexpr std::int64_t kMaxPlayablePixels = 4096ll * 4096;

// True when a width × height picture is positive and within the limits above.
bool withinLimits(std::int64_t width, std::int64_t height);

// Why a decoder gave no picture; Ok when it gave one. Every decoder takes an
// optional `DecodeStatus *why` as its last argument and sets it on every
// return, so a caller (or a test) can tell which guard refused a file.
enum class DecodeStatus {
    Ok,
    NotThisFormat, // the bytes do not start the way this format does
    Unsupported,   // a variant of the format that is not shown (compression, depth, colour model)
    Damaged,       // cut short, inconsistent or undecodable data
    TooLarge,      // a declared size beyond the limits above
};

// A short English name ("damaged", "too large", ...) for messages and tests.
const char *describe(DecodeStatus status);

// The limits a "too large" refusal of a format can name: the longest side,
// and the most pixels in all.
struct DecodeLimits {
    int maxSide = 0;
    std::int64_t maxPixels = 0;
};

// The status of a declared picture size: Damaged when a side is not
// positive, TooLarge when it is beyond the limits, else Ok.
DecodeStatus sizeStatus(std::int64_t width, std::int64_t height);

namespace detail {
// For decoders: records status in *why when the caller asked, and gives
// result back, so a return reads `return report(why, DecodeStatus::Damaged);`
// or `return report(why, DecodeStatus::Ok, std::move(image));`.
template <class Result = QImage> Result report(DecodeStatus *why, DecodeStatus status, Result result = {})
{
    if (why)
        *why = status;
    return result;
}
} // namespace detail

// The size a picture takes when fitted into area: unchanged when it fits,
// otherwise shrunk by min(area.w / w, area.h / h) (each side capped to the
// area first when it already fits), sizes truncated. Invalid in, invalid out.
QSize fittedSize(QSize picture, QSize area);

// Where a picture of that size goes in area: centred at its natural size when
// it fits, otherwise shrunk with its proportions kept. The centring is done in
// two integer steps (first for a side that fits, then for the shrink), so an
// odd leftover can put it one pixel before the exact centre: 200 x 99 in
// 102 x 102 lands at y 25 with 27 rows below, not 26. Negative sizes count as 0.
QRect fitPlacement(QSize picture, QSize area);

// The picture at size, ready to blit: opaque pictures as RGB32, pictures with
// transparency premultiplied. Null for an empty size.
QImage scaleForPlacement(const QImage &picture, QSize size, Qt::TransformationMode mode);

// to becomes a copy of from's pixels, made in to's own memory when it
// already has from's size and format and nothing else shares it: for a
// large animation frame, fresh pages every frame cost more than the copy.
void copyPixelsInto(QImage &to, const QImage &from);

// Heif covers HEIC and AVIF; heifCodec() tells which.
enum class Format { None, Bmp, Jpeg, Icon, Cursor, Gif, Pcx8, Pcx1, Png, Webp, Heif };

// A JPEG is read up to 65500 pixels a side whatever its pixel count (it is
// shrunk in the DCT and averaged as it is read); WebP's own limit is 16383;
// every other format kMaxDimension a side and kMaxPixels in all.
DecodeLimits decodeLimits(Format format);

// Whether the format's transparent pixels show what lies below: icons,
// cursors, PNG, WebP, HEIC and AVIF do; the older formats are drawn opaque.
bool keepsTransparency(Format format);

// Told by the first bytes only, in the order of the signature table; fewer
// than 6 bytes are never a picture.
Format sniffFormat(Bytes bytes);

// Each returns a null QImage when the bytes are not a picture it supports,
// and says why through `why`. Opaque formats give Format_RGB32; icons and
// cursors Format_ARGB32 (their AND mask and alpha as transparency). These
// whole-picture decoders hold what they give: the canvas and the renderer
// go through decodePicture and framedPicture, which hold what is shown.
QImage decodeBmp(Bytes bytes, DecodeStatus *why = nullptr);
// fitTarget: the box the picture will be shrunk into; libjpeg then scales in
// the DCT to the smallest size not below the fitted size, and that is what
// this gives (decodePicture averages it further, as every format). An
// invalid size decodes at full size.
// The result may therefore be larger than the fitted size: the caller still
// does the final shrink, placing by the stored size.
// storedSize, when given, receives the picture's size as stored in the file.
QImage decodeJpeg(Bytes bytes, QSize fitTarget = QSize(), QSize *storedSize = nullptr, DecodeStatus *why = nullptr);
QImage decodeIconOrCursor(Bytes bytes, DecodeStatus *why = nullptr);
QImage decodePcx(Bytes bytes, DecodeStatus *why = nullptr);

// fitTarget and storedSize as for decodeJpeg. Pictures with transparency
// (an alpha channel, tRNS) give Format_ARGB32, others Format_RGB32.
// PNG: every colour type and depth, 16-bit reduced to 8, gamma left alone; a
// large picture is averaged down in whole-pixel boxes while it is read (an
// interlaced one's passes summed into the boxes). A file cut short in its
// image data gives the rows before the cut, the rest transparent.
QImage decodePng(Bytes bytes, QSize fitTarget = QSize(), QSize *storedSize = nullptr, DecodeStatus *why = nullptr);
// WebP: a lossless still of up to 6 megapixels is decoded whole and averaged
// in boxes like a PNG; lossy and larger ones are shrunk by libwebp straight
// to the fitted size. Of an animation this gives the first frame on its
// canvas.
bool isWebp(Bytes bytes);
QImage decodeWebp(Bytes bytes, QSize fitTarget = QSize(), QSize *storedSize = nullptr, DecodeStatus *why = nullptr);
// HEIC and AVIF: the primary image, turned, mirrored and cropped as the file
// says. Unsupported (and a warning logged) when libheif has no decoder for
// the file's codec.
enum class HeifCodec { None, Hevc, Av1 };
HeifCodec heifCodec(Bytes bytes);
QImage decodeHeif(Bytes bytes, QSize fitTarget = QSize(), QSize *storedSize = nullptr, DecodeStatus *why = nullptr);

// A JPEG's EXIF orientation, 1 to 8; 1 (as stored) when there is none or it
// cannot be read.
int jpegOrientation(Bytes jpeg);
// True for the orientations that turn the picture by a quarter (5 to 8),
// which swap its width and height.
bool orientationTurns(int orientation);
// The picture as the camera was held.
QImage applyOrientation(const QImage &image, int orientation);

// A GIF as stored: frames are kept indexed, composition happens when played.
struct GifFrame {
    QRect rect;                        // position and size on the logical screen
    std::vector<std::uint8_t> indices; // rect.width() * rect.height(), de-interlaced
    std::array<QRgb, 256> palette{};   // the frame's colour table (local, else global)
    int transparentIndex = -1;         // -1: no transparency
    int disposal = 0;                  // 0..7 as stored
    int delayMs = 0;                   // as stored (hundredths × 10); 0 stays 0
};

struct GifAnimation {
    QSize screen;                      // logical screen size
    std::vector<GifFrame> frames;      // at least one
};

// nullptr when the bytes are not a GIF with at least one decodable frame.
std::shared_ptr<const GifAnimation> decodeGif(Bytes bytes, DecodeStatus *why = nullptr);

// Composes frames in order on a white surface of the logical screen size:
// transparent colour left out (every pixel of that exact colour), disposal 2
// and 3 both restore what the frame's area held before it was drawn.
class GifComposer {
public:
    explicit GifComposer(std::shared_ptr<const GifAnimation> animation);
    // The surface after frame index (frames must be visited in order; going
    // back to 0 restarts from white).
    const QImage &compose(std::size_t index);

private:
    std::shared_ptr<const GifAnimation> animation_;
    QImage surface_;
    QImage saved_;   // the area under the last frame, when it must be restored
    QRect savedRect_;
    std::size_t next_ = 0;
};

// The frames of an animation as a player sees them: each composed on the
// animation's canvas, to be shown for its delay.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual QSize size() const = 0;
    virtual std::size_t frameCount() const = 0;
    // As stored, in milliseconds; 0 stays 0.
    virtual int delayMs(std::size_t index) const = 0;
    // How many times the frames are played; 0 without end.
    virtual int loopCount() const = 0;
    // The canvas after frame index. Frames go in order; going back to 0
    // starts again. Valid until the next call.
    virtual const QImage &compose(std::size_t index) = 0;
    // Where the canvas the last compose() gave differs from the one the call
    // before gave (or may): the whole canvas when that is not known.
    virtual QRect changed() const { return QRect(QPoint(0, 0), size()); }
};

// GIFs loop without end, whatever their repeat count says.
std::unique_ptr<FrameSource> playGif(std::shared_ptr<const GifAnimation> animation);

// An animated WebP: the file's bytes, decoded frame by frame as it plays, so
// only the canvas and the frame before it are ever held.
inline constexpr std::size_t kMaxAnimationFrames = kMaxGifFrames;
// Every frame is composed on the whole canvas as it plays, so an animation is
// cut where its frames' canvases add up to this many pixels (a 2000 × 2000
// one keeps 268 frames); the frames before stay.
inline constexpr std::int64_t kMaxAnimationCanvasPixels = 16 * kMaxPixels;
struct WebpAnimation {
    QSize canvas;
    int loopCount = 0;         // 0: without end
    std::vector<int> delaysMs; // one per frame that decodes, as stored
    std::vector<std::uint8_t> data;
    Bytes borrowed;            // when data is empty: bytes held elsewhere, which outlive its players
};
// nullptr when the bytes are not an animated WebP whose first frame decodes.
// The other frames are listed from the file's chunks, not decoded: one that
// fails to decode when it plays leaves the frame before it on screen. The
// first frame, decoded to find that out, goes to *first when asked for (as
// composed on the canvas; null if its memory could not be had).
std::shared_ptr<const WebpAnimation> decodeWebpAnimation(Bytes bytes, DecodeStatus *why = nullptr,
                                                         QImage *first = nullptr);
// Frames composed by libwebp on a canvas that starts transparent.
std::unique_ptr<FrameSource> playWebp(std::shared_ptr<const WebpAnimation> animation);

// What the canvas shows: a still picture or an animation.
struct DecodedPicture {
    QImage still;                                 // the first frame for an animation
    std::shared_ptr<const GifAnimation> animation; // set only for GIFs of 2+ frames that can play
    std::shared_ptr<const WebpAnimation> webpAnimation; // set only for WebPs of 2+ frames that can play
    // The size as stored in the file, which placement goes by: the still
    // comes back shrunk for the box (averaged in whole boxes of pixels, or
    // a JPEG's DCT scale), never larger than the stored size.
    QSize storedSize;
    // Ok exactly when still holds a picture; otherwise why it does not.
    DecodeStatus status = DecodeStatus::NotThisFormat;
    Format format = Format::None;
    // The file was cut short: what decoded is shown ("图片不完整").
    bool partial = false;
    // An animation whose canvas is beyond kMaxPlayablePixels: shown as
    // its first frame, still.
    bool tooLargeToPlay = false;
    // The size the file declares, when it could be read (also for a
    // refusal, so that "too large" can name it), and the limits it is held to.
    QSize declaredSize;
    DecodeLimits limits;
    bool isNull() const { return still.isNull(); }
};

// Sniffs and decodes the whole picture shrunk for fitTarget (an invalid one:
// at full size). A JPEG is turned by its EXIF orientation, its stored size
// with it. The still's pixels are those of the stored picture averaged in
// whole boxes (a JPEG's DCT output, a large lossy WebP's scaled one), so the
// same pixels in any lossless format give the same still.
// stop: set from another thread when the picture is no longer wanted; the
// decode may then end early with a null picture.
DecodedPicture decodePicture(Bytes bytes, QSize fitTarget = QSize(102, 102), const std::atomic<bool> *stop = nullptr);

// A player's frames for the picture's animation; nullptr for a still.
std::unique_ptr<FrameSource> playAnimation(const DecodedPicture &picture);

// The animation in bytes that can play (as decodePicture finds it), played
// straight from them, in order, for an export: a GIF's frames are decoded
// one at a time as they are composed, so its frames' indices are never held
// together (the same pictures as playAnimation's). The bytes must outlive
// it. nullptr for a still, or an animation that cannot play.
std::unique_ptr<FrameSource> streamAnimation(Bytes bytes);

} // namespace tilvane::decode
