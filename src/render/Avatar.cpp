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

// The texts in slot order, as vectors under a scale of side / 102.
void drawTexts(QPainter &painter, const Composition &composition, int side)
{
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

QImage backgroundSquare(const Composition &composition, int side)
{
    QImage square(side, side, QImage::Format_RGB32);
    square.setDevicePixelRatio(1.0);
    paintBackground(square, backgroundColourOf(composition), composition.gradient);
    return square;
}

// The inscribed circle of the square, its edge antialiased; the corners transparent.
QImage shaped(const QImage &square, Shape shape)
{
    if (shape == Shape::Square)
        return square;
    const int side = square.width();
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

} // namespace

QColor backgroundColourOf(const Composition &composition)
{
    return backgroundToQColor(composition.background, QGuiApplication::palette());
}

QImage renderAvatar(const Composition &composition, int size, Shape shape, std::size_t frame,
                    decode::DecodeStatus *pictureStatus)
{
    const int side = std::clamp(size, kMinAvatarSide, kMaxAvatarSide);
    QImage square = backgroundSquare(composition, side);
    {
        QPainter painter(&square);
        const decode::DecodeStatus status = drawPicture(painter, composition, side, frame);
        if (pictureStatus)
            *pictureStatus = status;
        drawTexts(painter, composition, side);
    }
    return shaped(square, shape);
}

AvatarLayers::AvatarLayers(const Composition &composition, int size, Shape shape)
    : composition_(composition), side_(std::clamp(size, kMinAvatarSide, kMaxAvatarSide)), shape_(shape),
      background_(backgroundSquare(composition, side_))
{
    // The texts on a clear layer of their own, drawn once: over is
    // associative, so laying it on each frame gives what drawing them there
    // gives, to a level of rounding.
    texts_ = QImage(side_, side_, QImage::Format_ARGB32_Premultiplied);
    texts_.setDevicePixelRatio(1.0);
    texts_.fill(Qt::transparent);
    QPainter painter(&texts_);
    drawTexts(painter, composition_, side_);
}

QImage AvatarLayers::over(const QImage &composed, QSize storedSize, QRect changed)
{
    QImage square = background_.copy();
    {
        QPainter painter(&square);
        // The frame framed for the square, placed by its stored size.
        const QSize size = storedSize.isValid() ? storedSize : composed.size();
        const decode::FramedRects rects = decode::frameRects(size, side_, composition_.framing);
        if (!rects.isEmpty() && !composed.isNull()) {
            // Limited as framedPicture limits it, so an exported frame matches the canvas's.
            const decode::Framing framing = decode::limitFraming(size, composition_.framing);
            // Unturned and unmirrored, the frame is its own oriented picture,
            // so the last one framed needs only what changed made again.
            const bool asComposed = framing.rotation == 0 && !framing.mirror;
            if (!asComposed || changed.isNull() || framed_.isNull()
                || !decode::redrawFramed(composed, size, rects, changed, framed_))
                framed_ = decode::drawFramed(decode::orientForFraming(composed, framing),
                                             decode::turnedSize(size, framing.rotation), rects,
                                             Qt::SmoothTransformation);
            painter.drawImage(rects.target.topLeft(), framed_);
        } else {
            framed_ = QImage();
        }
        painter.drawImage(0, 0, texts_);
    }
    return shaped(square, shape_);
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
