// Telling the format by the first bytes, and the limits every decoder shares.

#include "decode/Picture.h"

#include "core/Binary.h"
#include "decode/Framed.h"
#include "decode/GifPaths.h"
#include "decode/Resample.h"
#include "decode/Stream.h"

#include <algorithm>

namespace tilvane::decode {

using namespace binary;

// Both sides are checked against kMaxDimension before the product is taken, so the 64-bit multiply
// stays small. The pixel cap is inclusive: 8192 × 8192 = 67,108,864 passes, and 8193 × 8192 does
// not.
bool withinLimits(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension
        && width * height <= kMaxPixels;
}

DecodeStatus sizeStatus(std::int64_t width, std::int64_t height)
{
    // A non-positive side is sorted out first as Damaged, because withinLimits alone would call it
    // TooLarge.
    if (width <= 0 || height <= 0)
        return DecodeStatus::Damaged;
    return withinLimits(width, height) ? DecodeStatus::Ok : DecodeStatus::TooLarge;
}

const char *describe(DecodeStatus status)
{
    switch (status) {
    case DecodeStatus::Ok:
        return "ok";
    case DecodeStatus::NotThisFormat:
        return "not this format";
    case DecodeStatus::Unsupported:
        return "unsupported variant";
    case DecodeStatus::Damaged:
        return "damaged";
    case DecodeStatus::TooLarge:
        return "too large";
    }
    return "unknown";
}

QSize fittedSize(QSize picture, QSize area)
{
    // Invalid or empty sizes are turned away here because fitPlacement would clamp them to 0 and
    // still return a rectangle. The default QSize returned is invalid.
    if (!picture.isValid() || !area.isValid() || picture.isEmpty() || area.isEmpty())
        return {};
    return fitPlacement(picture, area).size();
}

QRect fitPlacement(QSize picture, QSize area)
{
    const int w = std::max(picture.width(), 0);
    const int h = std::max(picture.height(), 0);
    const int areaWidth = std::max(area.width(), 0);
    const int areaHeight = std::max(area.height(), 0);

    // Each side starts as the whole area. A side that fits is narrowed to the picture's own length
    // and centred, which makes its scale factor below exactly 1.
    int x = 0;
    int y = 0;
    int width = areaWidth;
    int height = areaHeight;
    if (w <= areaWidth) {
        x = (areaWidth - w) / 2;
        width = w;
    }
    if (h <= areaHeight) {
        y = (areaHeight - h) / 2;
        height = h;
    }
    // Only an overflowing side gives a factor under 1, and the smaller factor wins. Example: 400 ×
    // 100 in 100 × 100 gives fx 0.25 and fy 1, so the picture becomes 100 × 25, then y += 37, and
    // it is placed at (0, 37).
    if (w > areaWidth || h > areaHeight) {
        // A side of 0 pixels fits and does not limit the factor (0 / 0).
        const double fx = w > 0 ? double(width) / w : 1.0;
        const double fy = h > 0 ? double(height) / h : 1.0;
        const double f = std::min(fx, fy);
        const int newWidth = int(w * f);
        const int newHeight = int(h * f);
        x += (width - newWidth) / 2;
        y += (height - newHeight) / 2;
        width = newWidth;
        height = newHeight;
    }
    return QRect(x, y, width, height);
}

Format sniffFormat(Bytes b)
{
    // Every read below reaches offset 5 at most, so this check keeps them in range. PNG needs 8
    // bytes and checks its length again.
    if (b.size() < 6)
        return Format::None;
    if (b[0] == 'B' && b[1] == 'M')
        return Format::Bmp;
    if (b[0] == 0xFF && b[1] == 0xD8)
        return Format::Jpeg;
    // Icon and cursor share a header: a zero word, then type 1 or 2, then a non-zero image count.
    if (le16(b, 0) == 0 && le16(b, 2) == 1 && le16(b, 4) > 0)
        return Format::Icon;
    if (le16(b, 0) == 0 && le16(b, 2) == 2 && le16(b, 4) > 0)
        return Format::Cursor;
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' && (b[4] == '7' || b[4] == '9') && b[5] == 'a')
        return Format::Gif;
    // Both PCX tests need 0x0A and 1 at bytes 0 and 2. Byte 3 of 8 with byte 1 up to 5 is Pcx8,
    // and byte 3 of 1 with byte 1 equal to 3 is Pcx1.
    if (b[0] == 0x0A && b[1] <= 5 && b[2] == 0x01 && b[3] == 0x08)
        return Format::Pcx8;
    if (b[0] == 0x0A && b[1] == 0x03 && b[2] == 0x01 && b[3] == 0x01)
        return Format::Pcx1;
    if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G' && b[4] == '\r' && b[5] == '\n'
        && b[6] == 0x1A && b[7] == '\n')
        return Format::Png;
    if (isWebp(b))
        return Format::Webp;
    if (heifCodec(b) != HeifCodec::None)
        return Format::Heif;
    return Format::None;
}

DecodeLimits decodeLimits(Format format)
{
    switch (format) {
    case Format::Jpeg:
        // The pixel cap is the side squared, taken in 64 bits since 65500 × 65500 = 4,290,250,000
        // exceeds a 32-bit int.
        return {kMaxJpegDimension, std::int64_t{kMaxJpegDimension} * kMaxJpegDimension};
    case Format::Webp:
        return {16383, 16383ll * 16383};
    default:
        return {kMaxDimension, kMaxPixels};
    }
}

QImage decodeBmp(Bytes bytes, DecodeStatus *why)
{
    return detail::decodeWhole(detail::streamBmp, bytes, QSize(), false, nullptr, why);
}

QImage decodePcx(Bytes bytes, DecodeStatus *why)
{
    return detail::decodeWhole(detail::streamPcx, bytes, QSize(), false, nullptr, why);
}

QImage decodeIconOrCursor(Bytes bytes, DecodeStatus *why)
{
    const QImage image = detail::decodeWhole(detail::streamIcon, bytes, QSize(), false, nullptr, why);
    // A null result passes through untouched. A decoded one is forced to Format_ARGB32 so its mask
    // transparency has an alpha channel.
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

QImage decodePng(Bytes bytes, QSize fitTarget, QSize *storedSize, DecodeStatus *why)
{
    return detail::decodeWhole(detail::streamPng, bytes, fitTarget, true, storedSize, why);
}

QImage decodeJpeg(Bytes bytes, QSize fitTarget, QSize *storedSize, DecodeStatus *why)
{
    // The DCT's own output, as stored (not turned by its EXIF orientation).
    return detail::decodeWhole(detail::streamJpeg, bytes, fitTarget, false, storedSize, why);
}

QImage decodeHeif(Bytes bytes, QSize fitTarget, QSize *storedSize, DecodeStatus *why)
{
    return detail::decodeWhole(detail::streamHeif, bytes, fitTarget, true, storedSize, why);
}

namespace {

detail::StreamDecoder stillDecoder(Format format)
{
    // Icon shares a decoder with Cursor, and Pcx8 shares one with Pcx1. A GIF takes the still
    // decoder. None gives nullptr, which callers treat as not a picture.
    switch (format) {
    case Format::Bmp:
        return detail::streamBmp;
    case Format::Jpeg:
        return detail::streamJpeg;
    case Format::Icon:
    case Format::Cursor:
        return detail::streamIcon;
    case Format::Gif:
        return detail::streamGifStill;
    case Format::Pcx8:
    case Format::Pcx1:
        return detail::streamPcx;
    case Format::Png:
        return detail::streamPng;
    case Format::Webp:
        return detail::streamWebp;
    case Format::Heif:
        return detail::streamHeif;
    case Format::None:
        break;
    }
    return nullptr;
}

// Whether a JPEG's EXIF orientation turns it a quarter, without decoding.
int orientationOf(Format format, Bytes bytes) { return format == Format::Jpeg ? jpegOrientation(bytes) : 1; }

// An animation that can play, or nothing: GIFs and WebPs of two or more
// frames on a canvas of at most kMaxPlayablePixels. tooLarge says when
// there are frames but the canvas is too large to play them.
struct Playable {
    std::shared_ptr<const GifAnimation> gif;
    std::shared_ptr<const WebpAnimation> webp;
    bool tooLarge = false;
};

// borrow: a WebP's frames are read from bytes instead of a copy of them, so
// the bytes must outlive its players.
Playable playableAnimation(Format format, Bytes bytes, bool borrow = false)
{
    Playable playable;
    if (format == Format::Gif) {
        // Fewer than two counted frames means a still, so the Playable goes back empty with
        // tooLarge false.
        if (detail::countGifFrames(bytes, 2) < 2)
            return playable;
        const QSize screen(binary::le16(bytes, 6), binary::le16(bytes, 8));
        // A screen of 0 takes the first frame's extent; the decoder says.
        if (std::int64_t(screen.width()) * screen.height() > kMaxPlayablePixels) {
            playable.tooLarge = true;
            return playable;
        }
        auto animation = decodeGif(bytes);
        // Checked again on the decoded screen, since a header side of 0 passed above at product 0.
        // A failed or one-frame decode leaves nothing set.
        if (animation && std::int64_t(animation->screen.width()) * animation->screen.height() > kMaxPlayablePixels)
            playable.tooLarge = true;
        else if (animation && animation->frames.size() > 1)
            playable.gif = std::move(animation);
    } else if (format == Format::Webp) {
        detail::WebpListing listing = detail::listWebpAnimation(bytes, nullptr);
        if (!listing.animation || listing.frames < 2)
            return playable;
        const QSize canvas = listing.animation->canvas;
        if (std::int64_t(canvas.width()) * canvas.height() > kMaxPlayablePixels) {
            playable.tooLarge = true;
            return playable;
        }
        // Borrowing keeps only a view of the caller's span. Otherwise the bytes are copied into
        // data, so the animation no longer depends on the span.
        if (borrow)
            listing.animation->borrowed = bytes;
        else
            listing.animation->data.assign(bytes.begin(), bytes.end());
        playable.webp = std::move(listing.animation);
    }
    return playable;
}

} // namespace

DecodedPicture decodePicture(Bytes bytes, QSize fitTarget, const std::atomic<bool> *stop)
{
    DecodedPicture picture;
    picture.format = sniffFormat(bytes);
    picture.limits = decodeLimits(picture.format);
    const detail::StreamDecoder decoder = stillDecoder(picture.format);
    if (!decoder) {
        picture.status = DecodeStatus::NotThisFormat;
        return picture;
    }
    // A quarter-turned JPEG decodes against the turned box, so the fit sees
    // the picture as the camera was held.
    const detail::Orientation shown = detail::exifOrientation(orientationOf(picture.format, bytes));
    DecodeStatus status = DecodeStatus::NotThisFormat;
    detail::StreamInfo info;
    QImage still =
        detail::decodeWhole(decoder, bytes, detail::oriented(shown, fitTarget), true, nullptr, &status, &info, stop);
    if (stop && stop->load(std::memory_order_relaxed)) {
        picture.status = DecodeStatus::Damaged; // never shown
        return picture;
    }
    // Set before the null check, so a refused picture still reports the size it declared, turned
    // like the still.
    picture.declaredSize = detail::oriented(shown, info.declared);
    if (still.isNull()) {
        // A null still that came with Ok is reported as Damaged, so status is Ok only when still
        // holds pixels.
        picture.status = status == DecodeStatus::Ok ? DecodeStatus::Damaged : status;
        return picture;
    }
    // The still and its stored size are turned with the same orientation, so placing by storedSize
    // matches the still's shape.
    picture.still = detail::oriented(shown, still);
    picture.storedSize = detail::oriented(shown, info.stored);
    picture.partial = info.partial;
    if (picture.format == Format::Icon || picture.format == Format::Cursor)
        picture.still = picture.still.convertToFormat(QImage::Format_ARGB32);
    // Reached only once the first frame has decoded. A WebP's bytes are copied rather than
    // borrowed, so the returned picture does not depend on the caller's span.
    if (picture.format == Format::Gif || picture.format == Format::Webp) {
        Playable playable = playableAnimation(picture.format, bytes);
        picture.animation = std::move(playable.gif);
        picture.webpAnimation = std::move(playable.webp);
        picture.tooLargeToPlay = playable.tooLarge;
    }
    picture.status = DecodeStatus::Ok;
    return picture;
}

std::unique_ptr<FrameSource> streamAnimation(Bytes bytes)
{
    const Format format = sniffFormat(bytes);
    // A GIF is streamed frame by frame here, not decoded whole. A missing player is refused, and
    // so is one whose canvas exceeds kMaxPlayablePixels.
    if (format == Format::Gif) {
        std::unique_ptr<FrameSource> frames = detail::streamGif(bytes);
        if (!frames || std::int64_t(frames->size().width()) * frames->size().height() > kMaxPlayablePixels)
            return nullptr;
        return frames;
    }
    if (format == Format::Webp) {
        // Borrowed, not copied, so the WebP reads its frames from the caller's bytes while it
        // plays.
        const Playable playable = playableAnimation(format, bytes, true);
        return playable.webp ? playWebp(playable.webp) : nullptr;
    }
    return nullptr;
}

FramedPicture framedPicture(Bytes bytes, const Framing &framing, int side, std::size_t frame)
{
    FramedPicture framed;
    framed.format = sniffFormat(bytes);
    framed.limits = decodeLimits(framed.format);
    const detail::StreamDecoder decoder = stillDecoder(framed.format);
    // With no decoder or a non-positive side, the default FramedPicture is returned with only
    // format and limits set.
    if (!decoder || side <= 0)
        return framed;

    // An animation that cannot play, or whose composition comes back null, falls through to the
    // still path below.
    if (framed.format == Format::Gif || framed.format == Format::Webp) {
        const Playable playable = playableAnimation(framed.format, bytes);
        framed.tooLargeToPlay = playable.tooLarge;
        std::unique_ptr<FrameSource> frames =
            playable.gif ? playGif(playable.gif) : playable.webp ? playWebp(playable.webp) : nullptr;
        if (frames) {
            // Composed in order from the first, then framed as the player frames them.
            QImage composed;
            // A frame past the end is clamped to the last, so frame 10 of 4 frames composes 0 to
            // 3. Every frame up to it is composed because frames go in order.
            const std::size_t last = std::min(frame, frames->frameCount() - 1);
            for (std::size_t i = 0; i <= last; ++i)
                composed = frames->compose(i);
            if (!composed.isNull()) {
                const QSize size = frames->size();
                const FramedRects rects = frameRects(size, side, framing);
                framed.pictureSize = size;
                framed.declaredSize = size;
                // Status is Ok even when the rectangles are empty and no image is drawn.
                framed.status = DecodeStatus::Ok;
                framed.target = rects.target;
                if (!rects.isEmpty())
                    framed.image = drawFramed(orientForFraming(composed, limitFraming(size, framing)),
                                              turnedSize(size, limitFraming(size, framing).rotation), rects,
                                              Qt::SmoothTransformation);
                return framed;
            }
        }
    }

    detail::FramedTarget target(framing, side);
    detail::StreamInfo info;
    const DecodeStatus status = decoder(bytes, target, info);
    // The declared size and partial are filled before the status check, so a refusal still carries
    // them. The declared size is turned by the orientation the decoder found.
    framed.declaredSize = detail::oriented(detail::exifOrientation(info.orientation), info.declared);
    framed.partial = info.partial;
    if (status != DecodeStatus::Ok) {
        framed.status = status;
        return framed;
    }
    framed.pictureSize = target.shownSize();
    framed.target = target.target();
    framed.image = target.take();
    // A null image is an error only when there was somewhere to draw it. An empty target with no
    // image stays Ok.
    if (framed.image.isNull() && !framed.target.isEmpty()) {
        // Its memory could not be had.
        framed.status = DecodeStatus::TooLarge;
        return framed;
    }
    if (!keepsTransparency(framed.format) && framed.image.hasAlphaChannel())
        framed.image = framed.image.convertToFormat(QImage::Format_RGB32);
    framed.status = DecodeStatus::Ok;
    return framed;
}

} // namespace tilvane::decode
