#pragma once
// How a transparent label draws its caption: the one drawing the canvas, the
// export renderer and the command line share, so each gives the same pixels.

#include "render/Composition.h"

#include <QFont>
#include <QString>

class QPainter;

namespace tilvane::render {

// The font the window's controls draw with when a text has no font record
// of its own: the platform's default GUI font, made from its description as
// any record is. Set once where the platform is known (start-up, the command
// line); until then the clean CJK face the window's layout was made for.
void setDefaultGuiFontRecord(const FontRecord &record);
FontRecord defaultGuiFontRecord();
QFont defaultGuiFont();

// The flags and font the caption is laid out with.
int layoutFlags(const TextLayer &layer);
// The font a text draws with: its record made into a font, else the default
// GUI font (or, for a label of the window, the font it was given).
QFont drawingFontOf(const TextLayer &layer);
QFont drawingFontOf(const TextLayer &layer, const QFont &defaultFont);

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
void drawOverlayText(QPainter &painter, const TextLayer &layer);
// The same for a label that draws without a record in a font of its own.
void drawOverlayText(QPainter &painter, const TextLayer &layer, const QFont &defaultFont);

} // namespace tilvane::render
