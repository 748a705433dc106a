#include "render/Avatar.h"

#include "core/Binary.h"
#include "decode/Picture.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tilvane::render {
namespace {

// The picture as the canvas would place it, for a canvas of side pixels:
// decoded once for that size, placed by its stored size at 102 and scaled.
void drawPicture(QPainter &painter, const Composition &composition, int side)
{
    if (composition.pictureBytes.isEmpty())
        return;
    const QSize box(side, side);
    decode::DecodedPicture picture = decode::decodePicture(bytesOf(composition.pictureBytes), box);
    if (picture.isNull())
        return;
    QImage source;
    QRect placement;
    if (auto frames = decode::playAnimation(picture)) {
        // Frames are composed in order, so the one on screen is reached from the first.
        const std::size_t last = std::min(composition.animationFrame, frames->frameCount() - 1);
        for (std::size_t i = 0; i <= last; ++i)
            source = frames->compose(i);
        source = source.copy();
        placement = decode::fitPlacement(frames->size(), QSize(kCanvasSide, kCanvasSide));
    } else {
        source = std::move(picture.still);
        if (!decode::keepsTransparency(decode::sniffFormat(bytesOf(composition.pictureBytes)))
            && source.hasAlphaChannel())
            source = source.convertToFormat(QImage::Format_RGB32);
        placement = decode::fitPlacement(picture.storedSize, QSize(kCanvasSide, kCanvasSide));
    }
    if (placement.isEmpty())
        return;
    // Edges rounded one by one, so neighbouring rectangles would still meet.
    const double s = double(side) / kCanvasSide;
    const QPoint topLeft(int(std::lround(placement.left() * s)), int(std::lround(placement.top() * s)));
    const QPoint end(int(std::lround((placement.left() + placement.width()) * s)),
                     int(std::lround((placement.top() + placement.height()) * s)));
    const QSize size(std::max(1, end.x() - topLeft.x()), std::max(1, end.y() - topLeft.y()));
    painter.drawImage(topLeft, decode::scaleForPlacement(source, size, Qt::SmoothTransformation));
}

} // namespace

QImage renderAvatar(const Composition &composition, int size, Shape shape)
{
    const int side = std::clamp(size, kMinAvatarSide, kMaxAvatarSide);
    QImage square(side, side, QImage::Format_RGB32);
    square.setDevicePixelRatio(1.0);
    square.fill(composition.background);
    {
        QPainter painter(&square);
        drawPicture(painter, composition, side);
        const QRect canvas(0, 0, kCanvasSide, kCanvasSide);
        const double s = double(side) / kCanvasSide;
        for (const OverlayLook &look : composition.overlays) {
            const QRect visible = look.rect.intersected(canvas);
            if (visible.isEmpty() || look.caption.isEmpty())
                continue;
            painter.save();
            // Canvas coordinates throughout: the text is laid out as on the
            // canvas and drawn as vectors at the target size.
            if (side != kCanvasSide)
                painter.scale(s, s);
            painter.setClipRect(visible);
            painter.translate(look.rect.topLeft());
            drawOverlayText(painter, look);
            painter.restore();
        }
    }
    if (shape == Shape::Square)
        return square;

    QImage round(side, side, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(0, 0, side, side));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.drawImage(0, 0, square);
    return round;
}

QImage flattenOnto(const QImage &avatar, const QColor &background)
{
    QImage flat(avatar.size(), QImage::Format_RGB32);
    flat.fill(background);
    QPainter painter(&flat);
    painter.drawImage(0, 0, avatar);
    return flat;
}

} // namespace tilvane::render
