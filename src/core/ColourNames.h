#pragma once
// Every colour name the program knows, in one place: the colour picker's
// palette (core/Palette.h), the font dialog's list, and CSS Level 3's English
// names. The command line reads a name through all three, the font dialog
// shows its list from here.

#include "core/Palette.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

namespace tilvane {

inline constexpr int kFontDialogColourCount = 16;
inline constexpr int kCssColourCount = 147;

// The font dialog's colours, in the order its list shows them.
std::span<const NamedColour> fontDialogColours();
// CSS Level 3's named colours with their CSS values, lower case as CSS
// spells them, both spellings of grey; not `transparent`.
std::span<const NamedColour> cssColours();

// 0x00BBGGRR, or nullopt when the text is no colour we know. A Chinese name
// is the palette's colour of that name, else the font dialog's; an English
// name is CSS's (matched without regard to case, spaces, hyphens or
// underscores); #RRGGBB and #RGB are read as CSS reads them.
std::optional<std::uint32_t> parseColourName(const QString &text);

// True for the one CSS keyword that names no colour an avatar can have.
bool isTransparentName(const QString &text);

// Every name parseColourName takes, grouped as it looks them up, one per
// line with its #RRGGBB: what `tilvane render --colours` prints.
QString colourNameListing(bool chinese);

// "#RRGGBB" of a 0x00BBGGRR colour.
QString colourHex(std::uint32_t colour);

} // namespace tilvane
