/*
 * Readies decoded pixels for drawing and playback: scaleForPlacement converts to the painter's
 * format and stretches exactly to a size already chosen, keepsTransparency lists the formats that
 * keep their alpha, and copyPixelsInto refreshes an image in place between animation frames.
 */
#include "decode/Picture.h"

#include <algorithm>
#include <cstring>

namespace tilvane::decode {

QImage scaleForPlacement(const QImage &picture, QSize size, Qt::TransformationMode mode)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    // Premultiplied (or opaque) pixels are what the painter blits fastest.
    const QImage source = picture.convertToFormat(
        picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (source.size() == size)
        return source;
    return source.scaled(size, Qt::IgnoreAspectRatio, mode);
}

bool keepsTransparency(Format format)
{
    switch (format) {
    case Format::Icon:
    case Format::Cursor:
    case Format::Png:
    case Format::Webp:
    case Format::Heif:
        return true;
    default:
        return false;
    }
}

void copyPixelsInto(QImage &to, const QImage &from)
{
    // Writing in place needs the same size and format and an unshared buffer. Otherwise a deep
    // copy replaces to, and any other holder's pixels stay as they were.
    if (to.size() != from.size() || to.format() != from.format() || !to.isDetached()) {
        to = from.copy();
        return;
    }
    const qsizetype rowBytes = std::min(to.bytesPerLine(), from.bytesPerLine());
    for (int y = 0; y < from.height(); ++y)
        std::memcpy(to.scanLine(y), from.constScanLine(y), std::size_t(rowBytes));
}

} // namespace tilvane::decode
