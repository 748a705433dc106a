#pragma once
// Whether a text is set straight or along the circle, with its names: the
// menu's and those of the command line and the batch columns.

#include <QString>
#include <QStringView>
#include <optional>

namespace tilvane::render {

enum class TextArc { Off, Top, Bottom };

struct TextArcName {
    TextArc arc;
    const char *label;  // UTF-8, as the menu shows it
    const char *option; // as the command line and the batch columns take it
};

inline constexpr TextArcName kTextArcNames[] = {
    {TextArc::Off, "关", "off"},
    {TextArc::Top, "上弧", "top"},
    {TextArc::Bottom, "下弧", "bottom"},
};

inline const TextArcName &textArcName(TextArc arc)
{
    for (const TextArcName &name : kTextArcNames)
        if (name.arc == arc)
            return name;
    return kTextArcNames[0];
}

inline QString textArcLabel(TextArc arc) { return QString::fromUtf8(textArcName(arc).label); }
inline QString textArcOption(TextArc arc) { return QString::fromLatin1(textArcName(arc).option); }

// "off", "top" or "bottom", in any case; anything else is nullopt.
inline std::optional<TextArc> textArcFromOption(QStringView option)
{
    for (const TextArcName &name : kTextArcNames)
        if (option.compare(QLatin1StringView(name.option), Qt::CaseInsensitive) == 0)
            return name.arc;
    return std::nullopt;
}

} // namespace tilvane::render
