// Telling the format by the first bytes, and the limits every decoder shares.

#include "decode/Picture.h"

#include "core/Binary.h"

#include <algorithm>

namespace tilvane::decode {

using namespace binary;

bool withinLimits(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension
        && width * height <= kMaxPixels;
}

DecodeStatus sizeStatus(std::int64_t width, std::int64_t height)
{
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
    if (b.size() < 6)
        return Format::None;
    if (b[0] == 'B' && b[1] == 'M')
        return Format::Bmp;
    if (b[0] == 0xFF && b[1] == 0xD8)
        return Format::Jpeg;
    if (le16(b, 0) == 0 && le16(b, 2) == 1 && le16(b, 4) > 0)
        return Format::Icon;
    if (le16(b, 0) == 0 && le16(b, 2) == 2 && le16(b, 4) > 0)
        return Format::Cursor;
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' && (b[4] == '7' || b[4] == '9') && b[5] == 'a')
        return Format::Gif;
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

DecodedPicture decodePicture(Bytes bytes, QSize fitTarget)
{
    DecodedPicture picture;
    DecodeStatus status = DecodeStatus::NotThisFormat;
    switch (sniffFormat(bytes)) {
    case Format::None:
        break;
    case Format::Bmp:
        picture.still = decodeBmp(bytes, &status);
        break;
    case Format::Jpeg: {
        // Turned before placement, so the fit sees the picture as the camera
        // was held; a quarter turn decodes against the turned box.
        const int orientation = jpegOrientation(bytes);
        const bool turns = orientationTurns(orientation);
        picture.still = decodeJpeg(bytes, turns ? fitTarget.transposed() : fitTarget, &picture.storedSize, &status);
        if (!picture.still.isNull() && orientation != 1) {
            picture.still = applyOrientation(picture.still, orientation);
            if (turns)
                picture.storedSize.transpose();
        }
        break;
    }
    case Format::Icon:
    case Format::Cursor:
        picture.still = decodeIconOrCursor(bytes, &status);
        break;
    case Format::Gif:
        if (auto animation = decodeGif(bytes, &status)) {
            GifComposer composer(animation);
            picture.still = composer.compose(0).copy();
            // The screen was checked against the limits: only memory can fail.
            if (picture.still.isNull())
                status = DecodeStatus::TooLarge;
            else if (animation->frames.size() > 1)
                picture.animation = std::move(animation);
        }
        break;
    case Format::Pcx8:
    case Format::Pcx1:
        picture.still = decodePcx(bytes, &status);
        break;
    case Format::Png:
        picture.still = decodePng(bytes, fitTarget, &picture.storedSize, &status);
        break;
    case Format::Webp:
        if (auto animation = decodeWebpAnimation(bytes, &status, &picture.still)) {
            picture.storedSize = animation->canvas;
            if (picture.still.isNull())
                status = DecodeStatus::TooLarge;
            else if (animation->delaysMs.size() > 1)
                picture.webpAnimation = std::move(animation);
        } else if (status == DecodeStatus::NotThisFormat) {
            // Not animated: a still, which libwebp shrinks as it decodes.
            picture.still = decodeWebp(bytes, fitTarget, &picture.storedSize, &status);
        }
        break;
    case Format::Heif:
        picture.still = decodeHeif(bytes, fitTarget, &picture.storedSize, &status);
        break;
    }
    if (picture.still.isNull()) {
        DecodedPicture none;
        none.status = status == DecodeStatus::Ok ? DecodeStatus::Damaged : status;
        return none;
    }
    if (!picture.storedSize.isValid())
        picture.storedSize = picture.still.size();
    picture.status = DecodeStatus::Ok;
    return picture;
}

} // namespace tilvane::decode
