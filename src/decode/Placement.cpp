#include "decode/Picture.h"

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

} // namespace tilvane::decode
