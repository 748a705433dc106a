#pragma once
// The composition: everything an avatar is drawn from, as one plain value.
// The window shows it, its handlers edit it through the document, the command
// line builds it from options, and the renderer draws it at any size.

#include "core/FontRecord.h"
#include "decode/Framing.h"
#include "render/Gradient.h"
#include "render/TextArc.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tilvane::render {

// What is drawn under a text besides the text itself.
enum class TextEffect { None, WhiteCopy, Raised, Shadow };

struct TextEffectName {
    TextEffect effect;
    const char *chinese; // as the menus name it
    const char *english; // as the command line's help names it in English
};

// Every effect once, in the order of their numbers 0..3.
inline constexpr std::array<TextEffectName, 4> kTextEffects{{
    {TextEffect::None, "无效果", "none"},
    {TextEffect::WhiteCopy, "白色描影", "white copy"},
    {TextEffect::Raised, "立体", "raised"},
    {TextEffect::Shadow, "阴影", "shadow"},
}};

// A stored effect number, limited to 0..3 as a label limits it.
inline TextEffect textEffectFromNumber(int number)
{
    return kTextEffects[std::size_t(number < 0 ? 0 : number > 3 ? 3 : number)].effect;
}
inline int numberOf(TextEffect effect) { return int(effect); }

// One text of the avatar, or any transparent label: its caption, how it is
// drawn, and where its rectangle lies in canvas pixels (the size sets where
// the caption wraps).
struct TextLayer {
    QString caption;
    std::uint32_t colour = 0;                // 0x00BBGGRR
    std::optional<FontRecord> font;          // nullopt: the default GUI font
    QRect rect;                              // place and size, in canvas coordinates
    TextEffect effect = TextEffect::None;
    bool outline = false;                    // a line around every glyph, under its fill
    std::uint32_t outlineColour = 0xFFFFFF;  // 0x00BBGGRR
    // How the label lays its caption out; set by the window definition.
    int hAlign = 0;                          // 0 left, 1 centre, 2 right
    int vAlign = 1;                          // 0 top, 1 centre, 2 bottom (single line only)
    bool wordWrap = false;                   // wrapped at the rectangle's width, from the top
    TextArc arc = TextArc::Off;              // set along the circle (by drawArcText) instead of straight

    bool operator==(const TextLayer &) const = default;
};

struct Composition {
    std::uint32_t background = 0x00808080;   // 0x00BBGGRR; 0xFF000000: the button face
    QByteArray pictureBytes;                 // the file's bytes, shared; empty: no picture
    QString pictureName;                     // the file it came from; empty when pasted
    decode::Framing framing;                 // how the picture is framed in the square
    BackgroundGradient gradient;             // from background to a second colour, under the picture
    std::vector<TextLayer> texts;            // in text-slot order, the lowest first

    bool hasPicture() const { return !pictureBytes.isEmpty(); }
    bool operator==(const Composition &other) const
    {
        // Shared bytes compare by their pointer first: steps of an undo
        // history share one picture.
        const bool samePicture = pictureBytes.constData() == other.pictureBytes.constData()
                                     ? pictureBytes.size() == other.pictureBytes.size()
                                     : pictureBytes == other.pictureBytes;
        return background == other.background && samePicture && pictureName == other.pictureName
            && framing == other.framing && gradient == other.gradient && texts == other.texts;
    }
};

} // namespace tilvane::render
