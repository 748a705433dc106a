#include "render/Gradient.h"

#include "core/Colour.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tilvane::render {
namespace {

// Ordered dithering along the gradient: a pixel's threshold follows its
// distance along the gradient (across the rings of a radial one), rising
// through sixteen steps every sixteen pixels, so a colour that lies between
// two levels mixes them within sixteen pixels wherever the colour changes and
// no band shows even at 2048 (the steps are one level high, far below what
// the eye sees). Pixels of one colour get one threshold, and the levels change
// at most twice in sixteen pixels: a PNG stays as small as an undithered
// gradient's, where a two-dimensional tile of thresholds makes every row new
// and the file two to three times as large and as slow to write.
struct Ramp {
    float first[3];
    float span[3];

    Ramp(const QColor &from, const QColor &to)
        : first{float(from.red()), float(from.green()), float(from.blue())},
          span{float(to.red() - from.red()), float(to.green() - from.green()), float(to.blue() - from.blue())}
    {
    }

    // The colour at distance d (0 at the first colour, in pixels) along the
    // gradient, perPixel being a pixel's share of the whole length, each
    // channel rounded up or down by the pixel's threshold. Pixel centres lie
    // inside the gradient, so t stays within 0..1 but for rounding, which
    // the threshold's margin (1/32) and the integer clamps absorb.
    QRgb at(float d, float perPixel) const
    {
        const float t = d * perPixel;
        const float limit = float(int(d) & 15) * (1.0f / 16) + 1.0f / 32;
        const auto channel = [&](int i) {
            const int value = int(first[i] + span[i] * t + limit);
            return unsigned(value < 0 ? 0 : value > 255 ? 255 : value);
        };
        return 0xFF000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
    }
};

void paintLinear(QImage &image, const Ramp &ramp, int angle)
{
    const int w = image.width(), h = image.height();
    const double radians = ((angle % 360 + 360) % 360) * std::numbers::pi / 180;
    const double dx = std::cos(radians), dy = std::sin(radians);
    // The gradient line runs through the centre; its ends are where the lines
    // at right angles to it through the corners cross it, so that the first
    // and the last colour fall exactly on two corners (or, at a multiple of
    // 90 degrees, on two edges).
    const double length = std::max(1e-9, w * std::abs(dx) + h * std::abs(dy));
    const float perPixel = float(1 / length);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // How far along the line the pixel's centre lies, 0 at its start.
        const float row = float(length / 2 + (y + 0.5 - h / 2.0) * dy + (0.5 - w / 2.0) * dx);
        const float step = float(dx);
        for (int x = 0; x < w; ++x)
            line[x] = ramp.at(row + step * float(x), perPixel);
    }
}

void paintRadial(QImage &image, const Ramp &ramp)
{
    const int w = image.width(), h = image.height();
    // From the centre to the farthest corners.
    const float perPixel = float(2 / std::max(1e-9, std::hypot(w, h)));
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const float dy = float(y) + 0.5f - float(h) / 2;
        for (int x = 0; x < w; ++x) {
            const float dx = float(x) + 0.5f - float(w) / 2;
            line[x] = ramp.at(std::sqrt(dx * dx + dy * dy), perPixel);
        }
    }
}

bool holdsOpaqueRgb(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
           || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

void paintBackground(QImage &square, const QColor &first, const BackgroundGradient &gradient)
{
    if (square.isNull())
        return;
    if (gradient.kind == BackgroundGradient::Kind::None) {
        square.fill(first);
        return;
    }
    if (!holdsOpaqueRgb(square.format())) {
        QImage rgb(square.size(), QImage::Format_RGB32);
        paintBackground(rgb, first, gradient);
        QPainter painter(&square);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, rgb);
        return;
    }
    const Ramp ramp(first.toRgb(), toQColor(gradient.second));
    if (gradient.kind == BackgroundGradient::Kind::Radial)
        paintRadial(square, ramp);
    else
        paintLinear(square, ramp, gradient.angle);
}

QImage backgroundImage(int side, const QColor &first, const BackgroundGradient &gradient)
{
    side = std::clamp(side, 1, 2048);
    QImage image(side, side, QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    paintBackground(image, first, gradient);
    return image;
}

} // namespace tilvane::render
