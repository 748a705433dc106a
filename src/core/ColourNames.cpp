/*
 * Turns typed colour text into stored 0x00BBGGRR values, turns values back into #RRGGBB, and
 * builds the help listing of accepted names. parseColourName tries four sources in a fixed order:
 * hex first, then exact palette names from colourPalette(), then the font dialog's names, then CSS
 * names after folding. colourNameListing walks the same sources in the same order. It skips
 * font-dialog names the palette already gives, so no name is listed twice with the palette's
 * colour hidden. Only the CSS lookup ignores case and separators; the other names must match byte
 * for byte in UTF-8.
 */
#include "core/ColourNames.h"

#include "core/Colour.h"

#include <QStringList>
#include <array>
#include <cctype>

namespace tilvane {
namespace {

// Each value is built with colourRef, so red sits in the low byte. The size comes from
// kFontDialogColourCount, and names here are matched exactly, never folded.
constexpr std::array<NamedColour, kFontDialogColourCount> kFontDialogColours{{
    {"黑色", colourRef(0, 0, 0)},       {"褐红色", colourRef(128, 0, 0)},   {"绿色", colourRef(0, 128, 0)},
    {"橄榄色", colourRef(128, 128, 0)}, {"深蓝色", colourRef(0, 0, 128)},   {"紫色", colourRef(128, 0, 128)},
    {"深青色", colourRef(0, 128, 128)}, {"灰色", colourRef(128, 128, 128)}, {"银色", colourRef(192, 192, 192)},
    {"红色", colourRef(255, 0, 0)},     {"酸橙色", colourRef(0, 255, 0)},   {"黄色", colourRef(255, 255, 0)},
    {"蓝色", colourRef(0, 0, 255)},     {"紫红色", colourRef(255, 0, 255)}, {"水绿色", colourRef(0, 255, 255)},
    {"白色", colourRef(255, 255, 255)},
}};

// Every name is lowercase ASCII with no separators, the form folded() produces, so lookup compares
// folded input directly. Spelling pairs such as gray and grey, aqua and cyan, or fuchsia and
// magenta hold equal values.
constexpr std::array<NamedColour, kCssColourCount> kCssColours{{
    {"aliceblue", colourRef(240, 248, 255)},
    {"antiquewhite", colourRef(250, 235, 215)},
    {"aqua", colourRef(0, 255, 255)},
    {"aquamarine", colourRef(127, 255, 212)},
    {"azure", colourRef(240, 255, 255)},
    {"beige", colourRef(245, 245, 220)},
    {"bisque", colourRef(255, 228, 196)},
    {"black", colourRef(0, 0, 0)},
    {"blanchedalmond", colourRef(255, 235, 205)},
    {"blue", colourRef(0, 0, 255)},
    {"blueviolet", colourRef(138, 43, 226)},
    {"brown", colourRef(165, 42, 42)},
    {"burlywood", colourRef(222, 184, 135)},
    {"cadetblue", colourRef(95, 158, 160)},
    {"chartreuse", colourRef(127, 255, 0)},
    {"chocolate", colourRef(210, 105, 30)},
    {"coral", colourRef(255, 127, 80)},
    {"cornflowerblue", colourRef(100, 149, 237)},
    {"cornsilk", colourRef(255, 248, 220)},
    {"crimson", colourRef(220, 20, 60)},
    {"cyan", colourRef(0, 255, 255)},
    {"darkblue", colourRef(0, 0, 139)},
    {"darkcyan", colourRef(0, 139, 139)},
    {"darkgoldenrod", colourRef(184, 134, 11)},
    {"darkgray", colourRef(169, 169, 169)},
    {"darkgreen", colourRef(0, 100, 0)},
    {"darkgrey", colourRef(169, 169, 169)},
    {"darkkhaki", colourRef(189, 183, 107)},
    {"darkmagenta", colourRef(139, 0, 139)},
    {"darkolivegreen", colourRef(85, 107, 47)},
    {"darkorange", colourRef(255, 140, 0)},
    {"darkorchid", colourRef(153, 50, 204)},
    {"darkred", colourRef(139, 0, 0)},
    {"darksalmon", colourRef(233, 150, 122)},
    {"darkseagreen", colourRef(143, 188, 143)},
    {"darkslateblue", colourRef(72, 61, 139)},
    {"darkslategray", colourRef(47, 79, 79)},
    {"darkslategrey", colourRef(47, 79, 79)},
    {"darkturquoise", colourRef(0, 206, 209)},
    {"darkviolet", colourRef(148, 0, 211)},
    {"deeppink", colourRef(255, 20, 147)},
    {"deepskyblue", colourRef(0, 191, 255)},
    {"dimgray", colourRef(105, 105, 105)},
    {"dimgrey", colourRef(105, 105, 105)},
    {"dodgerblue", colourRef(30, 144, 255)},
    {"firebrick", colourRef(178, 34, 34)},
    {"floralwhite", colourRef(255, 250, 240)},
    {"forestgreen", colourRef(34, 139, 34)},
    {"fuchsia", colourRef(255, 0, 255)},
    {"gainsboro", colourRef(220, 220, 220)},
    {"ghostwhite", colourRef(248, 248, 255)},
    {"gold", colourRef(255, 215, 0)},
    {"goldenrod", colourRef(218, 165, 32)},
    {"gray", colourRef(128, 128, 128)},
    {"grey", colourRef(128, 128, 128)},
    {"green", colourRef(0, 128, 0)},
    {"greenyellow", colourRef(173, 255, 47)},
    {"honeydew", colourRef(240, 255, 240)},
    {"hotpink", colourRef(255, 105, 180)},
    {"indianred", colourRef(205, 92, 92)},
    {"indigo", colourRef(75, 0, 130)},
    {"ivory", colourRef(255, 255, 240)},
    {"khaki", colourRef(240, 230, 140)},
    {"lavender", colourRef(230, 230, 250)},
    {"lavenderblush", colourRef(255, 240, 245)},
    {"lawngreen", colourRef(124, 252, 0)},
    {"lemonchiffon", colourRef(255, 250, 205)},
    {"lightblue", colourRef(173, 216, 230)},
    {"lightcoral", colourRef(240, 128, 128)},
    {"lightcyan", colourRef(224, 255, 255)},
    {"lightgoldenrodyellow", colourRef(250, 250, 210)},
    {"lightgray", colourRef(211, 211, 211)},
    {"lightgreen", colourRef(144, 238, 144)},
    {"lightgrey", colourRef(211, 211, 211)},
    {"lightpink", colourRef(255, 182, 193)},
    {"lightsalmon", colourRef(255, 160, 122)},
    {"lightseagreen", colourRef(32, 178, 170)},
    {"lightskyblue", colourRef(135, 206, 250)},
    {"lightslategray", colourRef(119, 136, 153)},
    {"lightslategrey", colourRef(119, 136, 153)},
    {"lightsteelblue", colourRef(176, 196, 222)},
    {"lightyellow", colourRef(255, 255, 224)},
    {"lime", colourRef(0, 255, 0)},
    {"limegreen", colourRef(50, 205, 50)},
    {"linen", colourRef(250, 240, 230)},
    {"magenta", colourRef(255, 0, 255)},
    {"maroon", colourRef(128, 0, 0)},
    {"mediumaquamarine", colourRef(102, 205, 170)},
    {"mediumblue", colourRef(0, 0, 205)},
    {"mediumorchid", colourRef(186, 85, 211)},
    {"mediumpurple", colourRef(147, 112, 219)},
    {"mediumseagreen", colourRef(60, 179, 113)},
    {"mediumslateblue", colourRef(123, 104, 238)},
    {"mediumspringgreen", colourRef(0, 250, 154)},
    {"mediumturquoise", colourRef(72, 209, 204)},
    {"mediumvioletred", colourRef(199, 21, 133)},
    {"midnightblue", colourRef(25, 25, 112)},
    {"mintcream", colourRef(245, 255, 250)},
    {"mistyrose", colourRef(255, 228, 225)},
    {"moccasin", colourRef(255, 228, 181)},
    {"navajowhite", colourRef(255, 222, 173)},
    {"navy", colourRef(0, 0, 128)},
    {"oldlace", colourRef(253, 245, 230)},
    {"olive", colourRef(128, 128, 0)},
    {"olivedrab", colourRef(107, 142, 35)},
    {"orange", colourRef(255, 165, 0)},
    {"orangered", colourRef(255, 69, 0)},
    {"orchid", colourRef(218, 112, 214)},
    {"palegoldenrod", colourRef(238, 232, 170)},
    {"palegreen", colourRef(152, 251, 152)},
    {"paleturquoise", colourRef(175, 238, 238)},
    {"palevioletred", colourRef(219, 112, 147)},
    {"papayawhip", colourRef(255, 239, 213)},
    {"peachpuff", colourRef(255, 218, 185)},
    {"peru", colourRef(205, 133, 63)},
    {"pink", colourRef(255, 192, 203)},
    {"plum", colourRef(221, 160, 221)},
    {"powderblue", colourRef(176, 224, 230)},
    {"purple", colourRef(128, 0, 128)},
    {"red", colourRef(255, 0, 0)},
    {"rosybrown", colourRef(188, 143, 143)},
    {"royalblue", colourRef(65, 105, 225)},
    {"saddlebrown", colourRef(139, 69, 19)},
    {"salmon", colourRef(250, 128, 114)},
    {"sandybrown", colourRef(244, 164, 96)},
    {"seagreen", colourRef(46, 139, 87)},
    {"seashell", colourRef(255, 245, 238)},
    {"sienna", colourRef(160, 82, 45)},
    {"silver", colourRef(192, 192, 192)},
    {"skyblue", colourRef(135, 206, 235)},
    {"slateblue", colourRef(106, 90, 205)},
    {"slategray", colourRef(112, 128, 144)},
    {"slategrey", colourRef(112, 128, 144)},
    {"snow", colourRef(255, 250, 250)},
    {"springgreen", colourRef(0, 255, 127)},
    {"steelblue", colourRef(70, 130, 180)},
    {"tan", colourRef(210, 180, 140)},
    {"teal", colourRef(0, 128, 128)},
    {"thistle", colourRef(216, 191, 216)},
    {"tomato", colourRef(255, 99, 71)},
    {"turquoise", colourRef(64, 224, 208)},
    {"violet", colourRef(238, 130, 238)},
    {"wheat", colourRef(245, 222, 179)},
    {"white", colourRef(255, 255, 255)},
    {"whitesmoke", colourRef(245, 245, 245)},
    {"yellow", colourRef(255, 255, 0)},
    {"yellowgreen", colourRef(154, 205, 50)},
}};

// Case, spaces, hyphens and underscores do not matter: "Light Sea-Green"
// is lightseagreen.
QString folded(const QString &text)
{
    // Only the ends are trimmed of all whitespace. Inside the text only spaces, hyphens and
    // underscores are removed, so an inner tab is kept and the name fails to match.
    QString out;
    for (const QChar c : text.trimmed())
        if (c != QLatin1Char(' ') && c != QLatin1Char('-') && c != QLatin1Char('_'))
            out += c.toLower();
    return out;
}

std::optional<std::uint32_t> hexColour(const QString &text)
{
    // The length counts the '#', so only 3 or 6 digits pass. "#12345" and "#1234" are rejected.
    if (!text.startsWith(QLatin1Char('#')) || (text.size() != 4 && text.size() != 7))
        return std::nullopt;
    const QString digits = text.mid(1);
    // A character outside Latin-1 converts to 0, which isxdigit refuses. The 0x7F test also rules
    // out non-ASCII Latin-1 letters.
    for (const QChar c : digits)
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7F)
            return std::nullopt;
    // At most six hex digits are read, which always fit in a uint, so the conversion never
    // overflows.
    const uint value = digits.toUInt(nullptr, 16);
    if (digits.size() == 3) {
        // Each digit doubled: #f80 is #ff8800.
        const auto twice = [](uint nibble) { return int(nibble * 17); };
        return colourRef(twice(value >> 8 & 0xF), twice(value >> 4 & 0xF), twice(value & 0xF));
    }
    // The digits read red, green, blue from the left: "#1E90FF" has red 0x1E in bits 16..23 of
    // value. colourRef stores it as 0xFF901E.
    return colourRef(int(value >> 16) & 0xFF, int(value >> 8) & 0xFF, int(value) & 0xFF);
}

// The font dialog's names that the palette does not already give.
bool inPalette(const char *name)
{
    // A linear search with qstrcmp; the listing calls it once per font-dialog entry.
    for (const NamedColour &entry : colourPalette())
        if (qstrcmp(entry.name, name) == 0)
            return true;
    return false;
}

} // namespace

std::span<const NamedColour> fontDialogColours() { return kFontDialogColours; }

std::span<const NamedColour> cssColours() { return kCssColours; }

QString colourHex(std::uint32_t colour)
{
    // Red comes from the low byte first, so the text reads #RRGGBB. 0x00FF901E gives "#1E90FF".
    // The top byte is never printed, so the button-face marker shows as "#000000".
    return QStringLiteral("#%1%2%3")
        .arg(colour & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(colour >> 8 & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(colour >> 16 & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Folding applies here too, so " Trans-Parent " counts as transparent.
bool isTransparentName(const QString &text) { return folded(text) == QLatin1String("transparent"); }

std::optional<std::uint32_t> parseColourName(const QString &text)
{
    // Outer whitespace goes before any test, so " #f80 " still parses as hex.
    const QString trimmed = text.trimmed();
    // Hex is decided by the leading '#' alone: a malformed hex string returns nullopt without
    // trying the names.
    if (trimmed.startsWith(QLatin1Char('#')))
        return hexColour(trimmed);
    if (trimmed.isEmpty())
        return std::nullopt;
    // The palette and font-dialog names are compared in UTF-8 as typed, with no folding.
    const QByteArray utf8 = trimmed.toUtf8();
    // The palette first: its name means the colour the picker shows under it.
    for (const NamedColour &entry : colourPalette())
        if (utf8 == entry.name)
            return entry.colour;
    for (const NamedColour &entry : kFontDialogColours)
        if (utf8 == entry.name)
            return entry.colour;
    // Folded text becomes Latin-1 only for comparison with the ASCII CSS names.
    const QByteArray key = folded(trimmed).toLatin1();
    for (const NamedColour &entry : kCssColours)
        if (key == entry.name)
            return entry.colour;
    // An unknown name and empty input both give nullopt.
    return std::nullopt;
}

// The chinese flag picks only the heading language; the colour names are shown as stored.
QString colourNameListing(bool chinese)
{
    QStringList lines;
    const auto heading = [&](const char *zh, const char *en) {
        // Every heading after the first is preceded by a blank line.
        if (!lines.isEmpty())
            lines << QString();
        lines << QString::fromUtf8(chinese ? zh : en);
    };
    const auto entry = [&](const NamedColour &colour) {
        // Each entry is two spaces, the hex code, two spaces and the name, e.g. "  #1E90FF
        // dodgerblue".
        lines << QStringLiteral("  %1  %2").arg(colourHex(colour.colour), QString::fromUtf8(colour.name));
    };
    heading("颜色选择器的调色板：", "Chinese names of the colour picker's palette:");
    for (const NamedColour &colour : colourPalette())
        entry(colour);
    heading("字体对话框里的其他颜色：", "Chinese names of the font dialog's other colours:");
    // Only font-dialog names missing from the palette are listed, matching what parseColourName
    // can actually reach.
    for (const NamedColour &colour : kFontDialogColours)
        if (!inPalette(colour.name))
            entry(colour);
    heading("CSS 的英文颜色名（不分大小写）：", "CSS colour names (any case):");
    for (const NamedColour &colour : kCssColours)
        entry(colour);
    heading("或者 #RRGGBB、#RGB。", "Or #RRGGBB, #RGB.");
    // The joined text ends with a newline after its last line.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace tilvane
