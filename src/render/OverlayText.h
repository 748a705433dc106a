#pragma once
// How a transparent label draws its caption: the one drawing the canvas, the
// export renderer and the command line share, so each gives the same pixels.

#include "render/TextArc.h"

#include <QByteArray>
#include <QFont>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

class QPainter;

namespace tilvane::render {

struct OverlayLook {
    QString caption;
    std::uint32_t colour = 0;                // 0x00BBGGRR
    std::optional<QByteArray> fontRecord;    // nullopt or a wrong length: baseFont
    QFont baseFont;                          // the control's own font (the default GUI font)
    int effect = 0;                          // 0 none, 1 white copy at (+1, +1), 2 raised, 3 shadow at (+2, +2)
    bool outline = false;                    // a line around every glyph, under its fill
    std::uint32_t outlineColour = 0xFFFFFF;  // 0x00BBGGRR
    int hAlign = 0;                          // 0 left, 1 centre, 2 right
    int vAlign = 1;                          // 0 top, 1 centre, 2 bottom (single line only)
    int wordWrap = 0;                        // 1: wrapped from the top
    QRect rect;                              // where the label lies, in canvas coordinates
    TextArc arc = TextArc::Off;              // along the circle: drawn by drawArcText instead

    bool operator==(const OverlayLook &) const = default;
};

// The flags and font the caption is laid out with.
int layoutFlags(const OverlayLook &look);
QFont drawingFontOf(const OverlayLook &look);

// How far the outline reaches beyond a glyph's edge, in pixels of an avatar
// of side pixels: one on the canvas, ten at 1024.
int outlineReach(int side);

// The family colour emoji are drawn from, and whether it is installed; without
// it emoji draw from the caption's font as any other character.
QString colourEmojiFamily();
bool hasColourEmojiFont();

// Draws the caption in the label's own coordinates (0, 0 at its top-left):
// only the glyphs, so what lies below shows through. The painter's transform
// scales it to any size as vectors, offsets of the effects and the outline's
// width included. Emoji sequences show in colour from the emoji font.
void drawOverlayText(QPainter &painter, const OverlayLook &look);

} // namespace tilvane::render
