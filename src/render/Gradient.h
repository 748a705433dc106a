#pragma once
// The square's background as a gradient from the canvas's background colour
// to a second colour: linear at an angle, as CSS's linear-gradient places it
// on a square box, or radial from the centre to the corners. Dithered, so
// that a gentle gradient shows no bands at any export size.

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace tilvane::render {

struct BackgroundGradient {
    enum class Kind { None, Linear, Radial };
    Kind kind = Kind::None;
    std::uint32_t second = 0; // 0x00BBGGRR; the first colour is the canvas's background
    int angle = 0;            // linear, 0..359 degrees: 0 left to right, 90 top to bottom (clockwise)

    bool operator==(const BackgroundGradient &) const = default;
};

struct GradientKindName {
    BackgroundGradient::Kind kind;
    const char *label;  // UTF-8, as the dialog shows it
    const char *option; // as the command line and the batch column take it
};

inline constexpr GradientKindName kGradientKindNames[] = {
    {BackgroundGradient::Kind::None, "无", "none"},
    {BackgroundGradient::Kind::Linear, "线性", "linear"},
    {BackgroundGradient::Kind::Radial, "径向", "radial"},
};

inline const GradientKindName &gradientKindName(BackgroundGradient::Kind kind)
{
    for (const GradientKindName &name : kGradientKindNames)
        if (name.kind == kind)
            return name;
    return kGradientKindNames[0];
}

inline QString gradientKindLabel(BackgroundGradient::Kind kind)
{
    return QString::fromUtf8(gradientKindName(kind).label);
}
inline QString gradientKindOption(BackgroundGradient::Kind kind)
{
    return QString::fromLatin1(gradientKindName(kind).option);
}

// "none", "linear" or "radial", in any case; anything else is nullopt.
inline std::optional<BackgroundGradient::Kind> gradientKindFromOption(QStringView option)
{
    for (const GradientKindName &name : kGradientKindNames)
        if (option.compare(QLatin1StringView(name.option), Qt::CaseInsensitive) == 0)
            return name.kind;
    return std::nullopt;
}

// Paints the whole of square (a square image of 32-bit pixels, any side)
// with the background: the first colour alone without a gradient (exactly
// QImage::fill), else the gradient, opaque. The pixels depend only on the
// side, the colours and the gradient, so the canvas at 102 and the renderer
// at 102 agree. An angle outside 0..359 is taken modulo 360.
void paintBackground(QImage &square, const QColor &first, const BackgroundGradient &gradient);

// The same as a new side × side RGB32 image (side clamped to 1..2048).
QImage backgroundImage(int side, const QColor &first, const BackgroundGradient &gradient);

} // namespace tilvane::render
