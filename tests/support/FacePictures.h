#pragma once
// Pictures with faces for the tests and benchmarks, composed at run time from
// the public-domain portrait in ../shared/testimages/faces (512 × 512, its
// face's centre at about (225, 125), the box about 100 wide): the portrait
// drawn at known places over a background with something in it for the
// detector to reject, stored turned so that the square shows it upright.

#include "decode/Framing.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace tilvane::test {

// The portrait, read once from path.
QImage facePortrait(const QString &path);
// The portrait's face when the portrait is drawn into at.
QRectF portraitFace(const QRect &at);
// A gradient with soft blobs and fine grain, the same every run.
QImage faceBackground(QSize size);
// The background with the portrait drawn at each place.
QImage composedFaces(const QImage &portrait, QSize size, const QList<QRect> &places);

QByteArray encodedImage(const QImage &image, const char *format, int quality = 92);
// A JPEG's bytes with an EXIF block saying how it is turned (1, 3, 6 or 8).
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation);
// The file whose picture, as the square shows it (EXIF orientation, then the
// framing's turn and mirror), is shown.
QByteArray storedAsShown(const QImage &shown, int orientation, const decode::Framing &framing, const char *format);

} // namespace tilvane::test
