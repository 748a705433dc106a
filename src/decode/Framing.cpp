#include "decode/Framing.h"

#include "decode/Picture.h"
#include "decode/Resample.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace tilvane::decode {
namespace {

constexpr double kSide = kFramingSide;
// Far beyond any real placement; keeps rounding within int.
constexpr double kMaxCoordinate = 1.0e9;

int normalRotation(int rotation) { return ((rotation / 90) % 4 + 4) % 4 * 90; }

// The picture laid out at 102: the start's rectangle, the zoom's range, and
// where the framing puts it before and after the pan limits.
struct Layout {
    QRectF base;
    QSizeF exact; // the base's size before any rounding
    double minZoom = 1.0;
    double maxZoom = 1.0;

    // The picture's size at zoom: the defined placement at 1, otherwise
    // scaled from the exact size, so a zoomed picture keeps its proportions.
    QSizeF sizeAt(double zoom) const { return zoom == 1.0 ? base.size() : exact * zoom; }
};

Layout layoutFor(QSize turned, FramingStart start)
{
    Layout layout;
    const double w = turned.width();
    const double h = turned.height();
    const double fitScale = std::min({1.0, kSide / w, kSide / h});
    const double fillScale = std::max(kSide / w, kSide / h);
    if (start == FramingStart::Fit) {
        // The defined placement, its one-pixel rounding included.
        layout.base = QRectF(fitPlacement(turned, QSize(kFramingSide, kFramingSide)));
        layout.exact = QSizeF(w * fitScale, h * fitScale);
        layout.minZoom = 1.0;
        layout.maxZoom = kMaxFillZoom * fillScale / fitScale;
    } else {
        const QSizeF size(w * fillScale, h * fillScale);
        layout.base = QRectF(QPointF((kSide - size.width()) / 2, (kSide - size.height()) / 2), size);
        layout.exact = size;
        layout.minZoom = fitScale / fillScale;
        layout.maxZoom = kMaxFillZoom;
    }
    return layout;
}

// One axis's edge kept so that a picture larger than the square leaves no gap
// and a smaller one stays inside.
double limitEdge(double edge, double size)
{
    return size >= kSide ? std::clamp(edge, kSide - size, 0.0) : std::clamp(edge, 0.0, kSide - size);
}

bool usable(QSize picture) { return picture.width() > 0 && picture.height() > 0; }

// On a shallow screen rows and columns are dropped, since blended colours
// would only dither: Qt's nearest pixels, from the part shown.
QImage drawFramedFast(const QImage &oriented, QSize turned, const FramedRects &rects)
{
    if (rects.target == rects.placed)
        return scaleForPlacement(oriented, rects.placed.size(), Qt::FastTransformation);
    const double rx = double(oriented.width()) / turned.width();
    const double ry = double(oriented.height()) / turned.height();
    const QRectF source(rects.source.x() * rx, rects.source.y() * ry, rects.source.width() * rx,
                        rects.source.height() * ry);
    QImage out(rects.target.size(),
               oriented.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(rects.target.size())), oriented, source);
    return out;
}

} // namespace

QSize turnedSize(QSize picture, int rotation)
{
    return normalRotation(rotation) % 180 ? picture.transposed() : picture;
}

QImage orientForFraming(const QImage &image, const Framing &framing)
{
    const int rotation = normalRotation(framing.rotation);
    QImage oriented = rotation ? image.transformed(QTransform().rotate(rotation)) : image;
    return framing.mirror ? oriented.mirrored(true, false) : oriented;
}

Framing limitFraming(QSize picture, const Framing &framing)
{
    Framing limited = framing;
    limited.rotation = normalRotation(framing.rotation);
    if (!usable(picture))
        return limited;
    const QSize turned = turnedSize(picture, limited.rotation);
    const Layout layout = layoutFor(turned, limited.start);
    if (!std::isfinite(limited.zoom))
        limited.zoom = 1.0;
    limited.zoom = std::clamp(limited.zoom, layout.minZoom, layout.maxZoom);
    if (!std::isfinite(limited.centreX))
        limited.centreX = 0.5;
    if (!std::isfinite(limited.centreY))
        limited.centreY = 0.5;
    const double width = layout.sizeAt(limited.zoom).width();
    const double height = layout.sizeAt(limited.zoom).height();
    const QPointF anchor = layout.base.center();
    const double left = anchor.x() - limited.centreX * width;
    const double top = anchor.y() - limited.centreY * height;
    // Only a position the limits moved is written back, so a framing within
    // them comes back bit for bit.
    if (const double kept = limitEdge(left, width); kept != left)
        limited.centreX = (anchor.x() - kept) / width;
    if (const double kept = limitEdge(top, height); kept != top)
        limited.centreY = (anchor.y() - kept) / height;
    return limited;
}

FramedRects frameRects(QSize picture, int side, const Framing &requested)
{
    FramedRects rects;
    if (!usable(picture) || side <= 0)
        return rects;
    const Framing framing = limitFraming(picture, requested);
    const QSize turned = turnedSize(picture, framing.rotation);
    const Layout layout = layoutFor(turned, framing.start);
    const double width = layout.sizeAt(framing.zoom).width();
    const double height = layout.sizeAt(framing.zoom).height();
    const QPointF anchor = layout.base.center();
    const double left = anchor.x() - framing.centreX * width;
    const double top = anchor.y() - framing.centreY * height;

    // Edges rounded one by one, so neighbouring rectangles would still meet.
    const double k = double(side) / kSide;
    const auto at = [k](double v) {
        return int(std::lround(std::clamp(v * k, -kMaxCoordinate, kMaxCoordinate)));
    };
    const int x0 = at(left);
    const int y0 = at(top);
    const int x1 = at(left + width);
    const int y1 = at(top + height);
    rects.placed = QRect(x0, y0, x1 - x0, y1 - y0);
    if (rects.placed.isEmpty())
        return rects;
    rects.target = rects.placed.intersected(QRect(0, 0, side, side));
    if (rects.target.isEmpty())
        return rects;
    const double sx = double(turned.width()) / rects.placed.width();
    const double sy = double(turned.height()) / rects.placed.height();
    rects.source = QRectF((rects.target.x() - rects.placed.x()) * sx, (rects.target.y() - rects.placed.y()) * sy,
                          rects.target.width() * sx, rects.target.height() * sy);
    return rects;
}

Framing zoomFraming(QSize picture, const Framing &framing, double factor, QPointF at)
{
    const Framing from = limitFraming(picture, framing);
    if (!usable(picture) || !(factor > 0) || !std::isfinite(factor))
        return from;
    const Layout layout = layoutFor(turnedSize(picture, from.rotation), from.start);
    const QPointF anchor = layout.base.center();
    const double width = layout.sizeAt(from.zoom).width();
    const double height = layout.sizeAt(from.zoom).height();
    // The picture point under `at`, as fractions.
    const double u = (at.x() - (anchor.x() - from.centreX * width)) / width;
    const double v = (at.y() - (anchor.y() - from.centreY * height)) / height;
    Framing to = from;
    to.zoom = std::clamp(from.zoom * factor, layout.minZoom, layout.maxZoom);
    if (to.zoom == from.zoom)
        return from;
    const double newWidth = layout.sizeAt(to.zoom).width();
    const double newHeight = layout.sizeAt(to.zoom).height();
    to.centreX = (anchor.x() - (at.x() - u * newWidth)) / newWidth;
    to.centreY = (anchor.y() - (at.y() - v * newHeight)) / newHeight;
    return limitFraming(picture, to);
}

Framing panFraming(QSize picture, const Framing &framing, QPointF delta)
{
    const Framing from = limitFraming(picture, framing);
    if (!usable(picture) || delta.isNull())
        return from;
    const Layout layout = layoutFor(turnedSize(picture, from.rotation), from.start);
    Framing to = from;
    to.centreX -= delta.x() / layout.sizeAt(from.zoom).width();
    to.centreY -= delta.y() / layout.sizeAt(from.zoom).height();
    return limitFraming(picture, to);
}

Framing turnFraming(const Framing &framing, bool clockwise)
{
    Framing turned = framing;
    // Turning what is shown: under a mirror the stored turn goes the other way.
    const int step = (clockwise != framing.mirror) ? 90 : -90;
    turned.rotation = normalRotation(framing.rotation + step + 360);
    if (clockwise) {
        turned.centreX = 1.0 - framing.centreY;
        turned.centreY = framing.centreX;
    } else {
        turned.centreX = framing.centreY;
        turned.centreY = 1.0 - framing.centreX;
    }
    return turned;
}

Framing mirrorFraming(const Framing &framing)
{
    Framing mirrored = framing;
    mirrored.mirror = !framing.mirror;
    mirrored.centreX = 1.0 - framing.centreX;
    return mirrored;
}

QImage drawFramed(const QImage &oriented, QSize turned, const FramedRects &rects, Qt::TransformationMode mode)
{
    if (oriented.isNull() || rects.isEmpty() || !usable(turned))
        return {};
    if (mode == Qt::FastTransformation)
        return drawFramedFast(oriented, turned, rects);
    // The one resampling: area averaging where the picture is shrunk,
    // blending where it is enlarged, the same pixels as a picture streamed
    // into the square (framedPicture).
    const detail::AxisWeights x = detail::axisWeights(oriented.width(), rects.placed.width(),
                                                      rects.target.x() - rects.placed.x(), rects.target.width());
    const detail::AxisWeights y = detail::axisWeights(oriented.height(), rects.placed.height(),
                                                      rects.target.y() - rects.placed.y(), rects.target.height());
    const bool alpha = oriented.hasAlphaChannel();
    const QImage framed = detail::resampleImage(oriented, QPoint(0, 0), x, y, alpha);
    return alpha ? framed.convertToFormat(QImage::Format_ARGB32_Premultiplied) : framed;
}

namespace {

// The target pixels [from, to) of an axis that read any cell in [low, high].
std::pair<int, int> readersOf(const detail::AxisWeights &axis, int low, int high)
{
    int from = axis.count(), to = 0;
    for (int t = 0; t < axis.count(); ++t) {
        const int first = axis.first[std::size_t(t)];
        if (first <= high && first + axis.length[std::size_t(t)] - 1 >= low) {
            from = std::min(from, t);
            to = t + 1;
        }
    }
    return {from, to};
}

} // namespace

bool redrawFramed(const QImage &oriented, QSize turned, const FramedRects &rects, QRect changed, QImage &framed)
{
    // Only a picture at the turned size itself: the weights read its pixels.
    if (oriented.isNull() || rects.isEmpty() || oriented.size() != turned || framed.size() != rects.target.size())
        return false;
    const bool alpha = oriented.hasAlphaChannel();
    if (framed.format() != (alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32))
        return false;
    changed &= QRect(QPoint(0, 0), turned);
    if (changed.isEmpty())
        return true;
    const int startX = rects.target.x() - rects.placed.x(), startY = rects.target.y() - rects.placed.y();
    const detail::AxisWeights x = detail::axisWeights(turned.width(), rects.placed.width(), startX, rects.target.width());
    const detail::AxisWeights y =
        detail::axisWeights(turned.height(), rects.placed.height(), startY, rects.target.height());
    const auto [left, right] = readersOf(x, changed.left(), changed.right());
    const auto [top, bottom] = readersOf(y, changed.top(), changed.bottom());
    if (left >= right || top >= bottom)
        return true;
    // A target pixel's weights depend on its place alone, so those of the
    // part are the whole's.
    const QImage part = detail::resampleImage(
        oriented, QPoint(0, 0), detail::axisWeights(turned.width(), rects.placed.width(), startX + left, right - left),
        detail::axisWeights(turned.height(), rects.placed.height(), startY + top, bottom - top), alpha);
    if (part.isNull())
        return false;
    const QImage made = alpha ? part.convertToFormat(QImage::Format_ARGB32_Premultiplied) : part;
    for (int v = 0; v < made.height(); ++v)
        std::memcpy(reinterpret_cast<QRgb *>(framed.scanLine(top + v)) + left, made.constScanLine(v),
                    std::size_t(made.width()) * 4);
    return true;
}

QSize neededDecodeSize(QSize picture, const Framing &framing, const FramedRects &rects)
{
    if (!usable(picture) || rects.placed.isEmpty())
        return {};
    QSize needed = turnedSize(rects.placed.size(), framing.rotation);
    return needed.boundedTo(picture);
}

bool coversNeeded(QSize have, QSize needed)
{
    return have.width() + 1 >= needed.width() && have.height() + 1 >= needed.height();
}

QSize decodeBoxFor(QSize needed, QSize picture)
{
    return (QSizeF(needed) * 1.25).toSize().boundedTo(picture).expandedTo(needed);
}

} // namespace tilvane::decode
