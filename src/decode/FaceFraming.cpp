// The picture searched for faces, and the framing that puts a face where an
// avatar wants it: pure arithmetic on the framing of src/decode/Framing.

#include "decode/Faces.h"

#include <algorithm>
#include <cmath>

namespace tilvane::decode {

namespace {

constexpr double kSide = kFramingSide;

bool usable(QSize size) { return size.width() > 0 && size.height() > 0; }

// The box decodePicture is asked for. libjpeg picks the smallest DCT scale
// whose output covers the fitted size, so half the search side gives a JPEG
// of between half and the whole search side (a 6000 × 4000 photo at 1/8, 750
// × 500, at a fraction of the cost of the next scale up; one of more than
// 8192 pixels comes larger and is shrunk after); the detector looks
// for faces of 1/20 of the short side or more, which that leaves at 25
// pixels or more (its window is 20). Other formats are shrunk to the box itself.
QSize decodeBoxFor(Bytes bytes)
{
    const int side = sniffFormat(bytes) == Format::Jpeg ? kFaceSearchSide / 2 : kFaceSearchSide;
    return QSize(side, side);
}

} // namespace

QImage faceSearchImage(Bytes bytes, const Framing &framing, QSize *picture)
{
    if (picture)
        *picture = QSize();
    const DecodedPicture decoded = decodePicture(bytes, decodeBoxFor(bytes));
    if (decoded.isNull())
        return {};
    if (picture)
        *picture = decoded.storedSize;
    return faceSearchImage(decoded.still, framing);
}

QImage faceSearchImage(const QImage &decoded, const Framing &framing)
{
    if (decoded.isNull())
        return {};
    QImage still = decoded;
    if (std::max(still.width(), still.height()) > kFaceSearchSide)
        still = still.scaled(kFaceSearchSide, kFaceSearchSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return orientForFraming(still, framing);
}

bool enoughForFaceSearch(QSize decodedSize, QSize storedSize)
{
    constexpr int kShortSide = 400; // the module's 20-pixel window × its 1/20 of the short side
    if (!usable(decodedSize) || !usable(storedSize))
        return false;
    return std::min(decodedSize.width(), decodedSize.height()) >= kShortSide
        || (decodedSize.width() >= storedSize.width() && decodedSize.height() >= storedSize.height());
}

QRectF faceFractions(const QRectF &box, QSize image)
{
    if (!usable(image))
        return {};
    return QRectF(box.x() / image.width(), box.y() / image.height(), box.width() / image.width(),
                  box.height() / image.height());
}

Framing framingOnFace(QSize picture, const Framing &current, const QRectF &face)
{
    Framing framed;
    framed.rotation = current.rotation;
    framed.mirror = current.mirror;
    framed.start = FramingStart::Fill;
    const bool finite = std::isfinite(face.x()) && std::isfinite(face.y()) && std::isfinite(face.width())
        && std::isfinite(face.height());
    if (!usable(picture) || !finite || face.isEmpty())
        return limitFraming(picture, framed);

    const QSize turned = turnedSize(picture, current.rotation);
    const double fillScale = std::max(kSide / turned.width(), kSide / turned.height());
    // The box's larger side in the turned picture's pixels.
    const double facePixels = std::max(face.width() * turned.width(), face.height() * turned.height());
    framed.zoom = std::clamp(kFaceShareOfSide * kSide / (facePixels * fillScale), 1.0, kMaxFillZoom);
    // The square's centre is kSide × (0.5 − kFaceCentreFromTop) below the
    // face's centre; in fractions of the picture as scaled at this zoom.
    const double shownHeight = turned.height() * fillScale * framed.zoom;
    framed.centreX = face.center().x();
    framed.centreY = face.center().y() + kSide * (0.5 - kFaceCentreFromTop) / shownHeight;
    return limitFraming(picture, framed);
}

} // namespace tilvane::decode
