#include "core/ColourNames.h"

#include "core/Colour.h"
#include "core/Palette.h"

namespace tilvane {
namespace {

// English names of the palette, in its order.
constexpr const char *kEnglishNames[kPaletteSize] = {
    "black",      "navy",      "dark green",  "teal",       "maroon",     "purple",      "olive",
    "light grey", "grey",      "blue",        "green",      "cyan",       "red",         "magenta",
    "yellow",     "white",     "blue grey",   "royal blue", "lime",       "sea green",   "brown",
    "pink",       "khaki",     "silver",      "violet",     "sky blue",   "grey green",  "steel blue",
    "orange",     "rose",      "light pink",  "dark grey",
};

QString folded(const QString &text)
{
    QString out;
    for (const QChar c : text.trimmed())
        if (c != QLatin1Char(' ') && c != QLatin1Char('-') && c != QLatin1Char('_'))
            out += c.toLower();
    return out;
}

} // namespace

std::optional<std::uint32_t> parseColourName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() == 7 && trimmed.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint rgb = trimmed.mid(1).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        return colourRef(int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF);
    }
    const QString key = folded(trimmed);
    if (key.isEmpty())
        return std::nullopt;
    const auto &palette = colourPalette();
    for (int i = 0; i < kPaletteSize; ++i) {
        if (key == QString::fromUtf8(palette[size_t(i)].name) || key == folded(QString::fromLatin1(kEnglishNames[i])))
            return palette[size_t(i)].colour;
    }
    // The two spellings people use interchangeably.
    if (key == QLatin1String("gray"))
        return colourRef(128, 128, 128);
    return std::nullopt;
}

} // namespace tilvane
