#include "render/Avatar.h"

#include "core/Binary.h"
#include "decode/Framed.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tilvane::render {
namespace {

// The picture as the canvas frames it, for a canvas of side pixels: one
// call that decodes only the part in view, at the resolution it is shown at,
// and resamples it once (the same function the canvas's pixels come from).
void drawPicture(QPainter &painter, const Composition &composition, int side)
{
    if (composition.pictureBytes.isEmpty())
        return;
    const decode::FramedPicture framed = decode::framedPicture(bytesOf(composition.pictureBytes), composition.framing,
                                                               side, composition.animationFrame);
    if (!framed.image.isNull())
        painter.drawImage(framed.target.topLeft(), framed.image);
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
