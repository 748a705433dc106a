#include "render/Avatar.h"

#include "core/Binary.h"
#include "core/Colour.h"
#include "decode/Framed.h"
#include "decode/Picture.h"
#include "render/ArcText.h"
#include "render/OverlayText.h"

#include <QGuiApplication>
#include <QPalette>

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tilvane::render {
namespace {

// The picture as the canvas frames it, for a canvas of side pixels: one
// call that decodes only the part in view, at the resolution it is shown at,
// and resamples it once (the same function the canvas's pixels come from).
decode::DecodeStatus drawPicture(QPainter &painter, const Composition &composition, int side, std::size_t frame)
{
    if (composition.pictureBytes.isEmpty())
        return decode::DecodeStatus::Ok;
    const decode::FramedPicture framed =
        decode::framedPicture(bytesOf(composition.pictureBytes), composition.framing, side, frame);
    if (!framed.image.isNull())
        painter.drawImage(framed.target.topLeft(), framed.image);
    return framed.status;
}

} // namespace

QColor backgroundColourOf(const Composition &composition)
{
    return backgroundToQColor(composition.background, QGuiApplication::palette());
}

QImage renderAvatar(const Composition &composition, int size, Shape shape, std::size_t frame,
                    decode::DecodeStatus *pictureStatus)
{
    const int side = std::clamp(size, kMinAvatarSide, kMaxAvatarSide);
    QImage square(side, side, QImage::Format_RGB32);
    square.setDevicePixelRatio(1.0);
    paintBackground(square, backgroundColourOf(composition), composition.gradient);
    {
        QPainter painter(&square);
        const decode::DecodeStatus status = drawPicture(painter, composition, side, frame);
        if (pictureStatus)
            *pictureStatus = status;
        const QRect canvas(0, 0, kCanvasSide, kCanvasSide);
        const double s = double(side) / kCanvasSide;
        for (const TextLayer &text : composition.texts) {
            const bool arc = text.arc != TextArc::Off;
            const QRect visible = text.rect.intersected(canvas);
            if ((visible.isEmpty() && !arc) || text.caption.isEmpty())
                continue;
            painter.save();
            // Canvas coordinates throughout: the text is laid out as on the
            // canvas and drawn as vectors at the target size.
            if (side != kCanvasSide)
                painter.scale(s, s);
            if (arc) {
                // Along the circle the text leaves its label: only the square bounds it.
                painter.setClipRect(canvas);
                drawArcText(painter, text);
            } else {
                painter.setClipRect(visible);
                painter.translate(text.rect.topLeft());
                drawOverlayText(painter, text);
            }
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
