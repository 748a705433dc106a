/*
 * Builds a complete 24-bit bottom-up BMP in memory from a QImage, dropping alpha.
 */
#include "encode/BmpEncoder.h"

#include "core/Binary.h"

namespace tilvane {

using binary::storeLe16;
using binary::storeLe32;

QByteArray encodeBmp24(const QImage &source)
{
    if (source.isNull())
        return {};
    // RGB32 lets each pixel be read as one QRgb.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const qint64 width = image.width();
    const qint64 height = image.height();
    // Width 5 gives (120 + 31) / 32 × 4 = 16 bytes: 15 for pixels and 1 for padding.
    const qint64 stride = bmpRowStride(width);
    const qint64 imageSize = stride * height;
    const qint64 fileSize = 54 + imageSize;
    // The header's size field must fit, and so must QByteArray's int size.
    if (fileSize > 0x7FFFFFFF)
        return {};

    // Zero-filled, so row padding and the unset header fields stay 0.
    QByteArray out(int(fileSize), '\0');
    char *p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    storeLe32(p + 2, quint32(fileSize));
    // 54 is the 14-byte file header plus the 40-byte info header.
    storeLe32(p + 10, 54);
    storeLe32(p + 14, 40);
    storeLe32(p + 18, quint32(width));
    storeLe32(p + 22, quint32(height)); // positive: bottom row first
    storeLe16(p + 26, 1);
    storeLe16(p + 28, 24);
    storeLe32(p + 30, 0);
    storeLe32(p + 34, quint32(imageSize));
    // Resolutions and colour counts stay 0.

    for (qint64 row = 0; row < height; ++row) {
        // File row 0 is the image's bottom row.
        const auto *src = reinterpret_cast<const QRgb *>(image.constScanLine(int(height - 1 - row)));
        char *dst = p + 54 + row * stride;
        for (qint64 x = 0; x < width; ++x) {
            dst[3 * x] = char(qBlue(src[x]));
            dst[3 * x + 1] = char(qGreen(src[x]));
            dst[3 * x + 2] = char(qRed(src[x]));
        }
    }
    return out;
}

} // namespace tilvane
