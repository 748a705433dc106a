#pragma once
// The avatar's file formats. Each encoder takes an image and gives the whole
// file's bytes, or nothing when the image is null or the library refuses.

#include "core/ExportSettings.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>
#include <span>

namespace tilvane {

// PNG through libspng: a palette (with its alpha where any colour is
// translucent) when the image has at most 256 colours, else RGBA when it has an
// alpha channel, else RGB.
QByteArray encodePng(const QImage &image);
// JPEG through libjpeg-turbo: no chroma subsampling, so coloured text keeps
// its edges; alpha is dropped (callers fill it first).
QByteArray encodeJpeg(const QImage &image, int quality = 92);
// WebP through libwebp, lossless or lossy at quality; alpha kept.
QByteArray encodeWebp(const QImage &image, bool lossless, int quality = 90);

// The avatar's file formats, once: the export dialog lists them, the command
// line names them, and each says how an avatar is encoded in it.
struct OutputFormat {
    ImageFormat format;
    const char *extension;      // the usual ending: "png", "jpg", "webp", "bmp"
    const char *otherExtension; // another ending of the same format ("jpeg"), or nullptr
    const char *name;           // "PNG", "JPEG", "WebP", "BMP"
    const char *description;    // as the export dialog lists it
    bool alpha;                 // keeps a round avatar's transparent corners
    QByteArray (*encode)(const QImage &image, bool round);
};
std::span<const OutputFormat> outputFormats();
const OutputFormat &outputFormat(ImageFormat format);

// The format's own encoder with the settings avatars get: WebP lossless for
// round and small avatars (up to 512), lossy above; BMP as 24 bits.
QByteArray encodeAvatar(const QImage &image, ImageFormat format, bool round);

bool formatHasAlpha(ImageFormat format);
QString formatExtension(ImageFormat format);
QString formatName(ImageFormat format);
// Every ending, for messages: ".png .jpg .jpeg .webp .bmp".
QString formatExtensionList();
// A format by an ending or a --format value (any case); nullopt when none fits.
std::optional<ImageFormat> formatNamed(const QString &name);
// From a file name's ending; false when none fits.
bool formatFromFileName(const QString &name, ImageFormat *format);

} // namespace tilvane
