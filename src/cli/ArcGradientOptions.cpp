/*
 * Builds the --arcN and --gradient options, turns their text into render::TextArc and
 * render::BackgroundGradient values, and sets those on a composition, either from a parsed command
 * line or from a batch row's cells. Both paths go through arcValue and gradientValue, so an option
 * and a column accept the same text and fail with a UsageError that names where the value came
 * from. arcColumn gives the option and the batch column the same name, so the option list and the
 * column list follow names::kTextSlots in step.
 */
#include "cli/ArcGradientOptions.h"

#include "cli/RenderOptions.h"
#include "core/ControlNames.h"
#include "core/Texts.h"

namespace tilvane::cli {
namespace {

// Slot numbers shown to users start at 1: slot 0 is "arc1" and slot 1 is "arc2". Options and
// columns both use this name.
QString arcColumn(std::size_t slot) { return QStringLiteral("arc%1").arg(slot + 1); }
const QString kGradientColumn = QStringLiteral("gradient");

} // namespace

std::vector<QCommandLineOption> arcOptions()
{
    std::vector<QCommandLineOption> options;
    // Only the first slot's option carries the full explanation of off, top and bottom. Later
    // slots get a short line, so the help does not repeat it.
    for (std::size_t i = 0; i < names::kTextSlots.size(); ++i) {
        const QString n = QString::number(i + 1);
        options.emplace_back(arcColumn(i),
                             i == 0 ? text("文字%1 沿圆排列：off 不沿圆（默认），top 上弧（沿圆顺时针读），"
                                           "bottom 下弧（字头朝上，逆时针读）；圆心是方框中心，半径到文字的位置。",
                                           "Set text %1 along the circle: off (the default), top (read clockwise "
                                           "over the centre) or bottom (upright, read anticlockwise under it); the "
                                           "circle is about the square's centre, through the text's place.")
                                          .arg(n)
                                    : text("文字%1 沿圆排列。", "Set text %1 along the circle.").arg(n),
                             QStringLiteral("off|top|bottom"));
    }
    return options;
}

QCommandLineOption gradientOption()
{
    return QCommandLineOption(kGradientColumn,
                              text("背景渐变，从背景色到颜色 C2：只给颜色是从上到下的线性渐变；C2,角度 是该角度的线性渐变"
                                   "（0 到 359，0 从左到右，90 从上到下，顺时针）；C2,radial 从中心到四角；none 不渐变。",
                                   "A background gradient from the background colour to C2: a colour alone is linear "
                                   "top to bottom; C2,ANGLE linear at ANGLE (0 to 359: 0 left to right, 90 top to "
                                   "bottom, clockwise); C2,radial from the centre to the corners; none for none."),
                              QStringLiteral("C2[,ANGLE|radial]|none"));
}

render::TextArc arcValue(const QString &value, const QString &option)
{
    // The value is trimmed before matching, but the error message quotes it as given, so the user
    // sees their own text.
    if (const auto arc = render::textArcFromOption(value.trimmed()))
        return *arc;
    throw UsageError{text("%1 只能是 off、top 或 bottom，而不是“%2”", "%1 takes off, top or bottom, not \"%2\"").arg(option, value)};
}

render::BackgroundGradient gradientValue(const QString &value, const QString &option)
{
    const QString trimmed = value.trimmed();
    // "none" in any case gives a default-constructed gradient and skips the colour parsing below.
    if (trimmed.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return {};
    const QStringList parts = trimmed.split(QLatin1Char(','));
    // A value that is empty after trimming splits into one empty part and is refused here. So is
    // any value with more than one comma, such as "red,45,x".
    if (parts.size() > 2 || parts[0].trimmed().isEmpty())
        throw UsageError{text("%1 需要“颜色[,角度|radial]”或 none，而不是“%2”", "%1 takes C2[,ANGLE|radial] or none, not \"%2\"")
                             .arg(option, value)};
    render::BackgroundGradient gradient;
    gradient.kind = render::BackgroundGradient::Kind::Linear;
    gradient.second = colourOption(parts[0].trimmed(), option);
    // A colour alone keeps Linear at 90, which is top to bottom. For example, "#fff" gives Linear,
    // 90, and "#fff,45" gives Linear, 45.
    gradient.angle = 90;
    if (parts.size() == 2) {
        const QString how = parts[1].trimmed();
        if (how.compare(QLatin1String("radial"), Qt::CaseInsensitive) == 0) {
            gradient.kind = render::BackgroundGradient::Kind::Radial;
            // A radial gradient has no direction, so its angle is reset to 0.
            gradient.angle = 0;
        } else {
            bool ok = false;
            const int angle = how.toInt(&ok);
            // toInt refuses text like "45.5" or "ten", and the range check refuses 360 and
            // negative angles. The message quotes the untrimmed part.
            if (!ok || angle < 0 || angle > 359)
                throw UsageError{text("%1 的角度需要 0 到 359 之间的整数或 radial，而不是“%2”",
                                      "%1: the angle takes a whole number from 0 to 359 or radial, not \"%2\"")
                                     .arg(option, parts[1])};
            gradient.angle = angle;
        }
    }
    return gradient;
}

void applyArcAndGradientOptions(const QCommandLineParser &parser, const std::vector<QCommandLineOption> &arcs,
                                const QCommandLineOption &gradient, render::Composition &composition)
{
    // The loop stops at whichever is shorter, the options or the composition's texts. An option
    // for a slot the composition lacks is ignored.
    for (std::size_t i = 0; i < arcs.size() && i < composition.texts.size(); ++i)
        if (parser.isSet(arcs[i]))
            composition.texts[i].arc = arcValue(parser.value(arcs[i]), QStringLiteral("--") + arcs[i].names().first());
    if (parser.isSet(gradient))
        composition.gradient = gradientValue(parser.value(gradient), QStringLiteral("--") + gradient.names().first());
}

QStringList arcAndGradientColumns()
{
    QStringList columns;
    for (std::size_t i = 0; i < names::kTextSlots.size(); ++i)
        columns << arcColumn(i);
    columns << kGradientColumn;
    return columns;
}

void applyArcAndGradientCells(const std::function<std::optional<QString>(const QString &column)> &cell,
                              render::Composition &composition)
{
    // An empty or blank cell, or a missing column, leaves the composition's arc as it was. The
    // base composition's setting therefore carries through to the row.
    for (std::size_t i = 0; i < composition.texts.size(); ++i)
        if (const auto v = cell(arcColumn(i)); v && !v->trimmed().isEmpty())
            composition.texts[i].arc = arcValue(*v, arcColumn(i));
    // Errors name the column ("gradient") rather than an option, so a row's failure points at its
    // cell.
    if (const auto v = cell(kGradientColumn); v && !v->trimmed().isEmpty())
        composition.gradient = gradientValue(*v, kGradientColumn);
}

} // namespace tilvane::cli
