/*
 * Builds face-detection inputs from the portrait: a noisy background that is the same on every
 * run, the portrait scaled into given rectangles on it, and the result encoded to bytes.
 * storedAsShown can also store the picture turned and mirrored, with an EXIF orientation block, so
 * that a viewer applying those steps sees the composed picture again.
 */
#include "FacePictures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTransform>

#include <algorithm>

namespace tilvane::test {
namespace {

// Degrees clockwise that EXIF orientations 3, 6 and 8 ask for when shown.
int exifTurn(int orientation)
{
    // Any other value, 1 and the mirrored orientations included, gives no turn.
    switch (orientation) {
    case 3:
        return 180;
    case 6:
        return 90;
    case 8:
        return 270;
    default:
        return 0;
    }
}

QImage turned(const QImage &image, int degrees)
{
    // A multiple of 360 returns the image untouched; negative angles turn the other way.
    return degrees % 360 ? image.transformed(QTransform().rotate(degrees)) : image;
}

} // namespace

QImage facePortrait(const QString &path)
{
    // Converted to RGB32, the same format that faceBackground's images use.
    QImage read = QImage(path).convertToFormat(QImage::Format_RGB32);
    read.setColorSpace(QColorSpace()); // its profile only makes libpng complain when copies are written
    return read;
}

QRectF portraitFace(const QRect &at)
{
    // Scales the portrait's 512-pixel face box by the drawn width: at (100, 100, 256, 256), k is
    // 0.5 and the face is (187.5, 137.5, 50, 50). The height is assumed to equal the width.
    const double k = at.width() / 512.0;
    return QRectF(at.x() + (225 - 50) * k, at.y() + (125 - 50) * k, 100 * k, 100 * k);
}

QImage faceBackground(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(96, 120, 150));
    gradient.setColorAt(1, QColor(170, 160, 120));
    painter.fillRect(image.rect(), gradient);
    // A fixed seed, so the blobs and the grain come out the same on every run.
    QRandomGenerator random(29);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor(random.bounded(256), random.bounded(256), random.bounded(256), 60));
        const int r = 20 + random.bounded(std::max(21, size.width() / 8));
        painter.drawEllipse(QPoint(random.bounded(size.width()), random.bounded(size.height())), r, r);
    }
    painter.end();
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Grain from −8 to +8, the same for all three channels of a pixel, clamped to 0–255.
            const int d = random.bounded(17) - 8;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                          std::clamp(qBlue(c) + d, 0, 255));
        }
    }
    return image;
}

QImage composedFaces(const QImage &portrait, QSize size, const QList<QRect> &places)
{
    QImage image = faceBackground(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Places are drawn in order, so a later place covers an earlier one where they overlap.
    for (const QRect &at : places)
        painter.drawImage(at, portrait);
    return image;
}

QByteArray encodedImage(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    tiff.append(QByteArray("\0\x01\x01\x12\0\x03\0\0\0\x01", 10)); // one entry: Orientation, SHORT, 1
    tiff.append(char(0)).append(char(orientation)).append(QByteArray(2, '\0'));
    tiff.append(QByteArray(4, '\0')); // no next directory
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((app1.size() + 2) >> 8)).append(char((app1.size() + 2) & 0xFF));
    // The APP1 segment goes straight after the first two bytes, which are the start marker. Its
    // length field counts its own two bytes, hence size + 2.
    return jpeg.left(2) + segment + app1 + jpeg.mid(2);
}

QByteArray storedAsShown(const QImage &shown, int orientation, const decode::Framing &framing, const char *format)
{
    // Undoes the display steps in reverse: first the mirror, which is its own inverse, then the
    // framing's turn, then the EXIF turn. Applying EXIF, turn and mirror in that order gives back
    // shown.
    QImage stored = framing.mirror ? shown.mirrored(true, false) : shown;
    stored = turned(stored, -framing.rotation);
    stored = turned(stored, -exifTurn(orientation));
    const QByteArray bytes = encodedImage(stored, format);
    // An orientation of 1 or less adds no EXIF block.
    return orientation > 1 ? withExifOrientation(bytes, orientation) : bytes;
}

} // namespace tilvane::test
