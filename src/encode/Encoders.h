#pragma once
// The avatar's file formats. Each encoder takes an image and gives the whole
// file's bytes, or nothing when the image is null or the library refuses.

#include "core/ExportSettings.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tilvane {

// PNG through libspng: RGBA when the image has an alpha channel, else RGB.
QByteArray encodePng(const QImage &image);
// JPEG through libjpeg-turbo: no chroma subsampling, so coloured text keeps
// its edges; alpha is dropped (callers fill it first).
QByteArray encodeJpeg(const QImage &image, int quality = 92);
// WebP through libwebp, lossless or lossy at quality; alpha kept.
QByteArray encodeWebp(const QImage &image, bool lossless, int quality = 90);

// The format's own encoder with the settings avatars get: WebP lossless for
// round and small avatars (up to 512), lossy above; BMP as 24 bits.
QByteArray encodeAvatar(const QImage &image, ImageFormat format, bool round);

bool formatHasAlpha(ImageFormat format);
QString formatExtension(ImageFormat format); // "png", "jpg", "webp", "bmp"
QString formatName(ImageFormat format);      // "PNG", "JPEG", "WebP", "BMP"
// From a file name's ending (.png .jpg .jpeg .webp .bmp, any case); false when none fits.
bool formatFromFileName(const QString &name, ImageFormat *format);

} // namespace tilvane
