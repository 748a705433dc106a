#pragma once
// A text set along the circle centred on the square's centre, drawn in the
// canvas's own coordinates (0..102, under the painter's scale for other
// sizes) from the same look as the straight drawing.
//
// The circle's radius is the distance from the square's centre to the text's
// anchor: the centre of the caption's box (its advance × its line height) as
// it would be set straight, on one line, at its place in its label, so that
// typing does not make the arc jump. Angles run clockwise from 12 o'clock; the
// caption is centred on the anchor's angle. Top: glyphs stand upright away
// from the centre, read clockwise, their baseline on the circle. Bottom: they
// stand upright towards the centre (the top of the square), read
// anticlockwise, their ascent line on the circle. Each glyph (a whole emoji
// sequence, a letter with its marks, a ligature) is turned about its own
// centre to the tangent and advanced by its advance (kerning and letter
// spacing kept) measured along the circle. A caption longer than the circle
// runs on around it; a radius under the line's height is taken as that height.

#include "render/OverlayText.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <memory>
#include <vector>

class QPainter;

namespace tilvane::render {

// One glyph of an arc text where it is drawn, in canvas pixels.
struct ArcGlyph {
    qsizetype textStart = 0;  // in the caption as set on one line (mnemonics resolved)
    qsizetype textLength = 0;
    QPointF centre;           // its box's centre (advance × line height)
    qreal angle = 0;          // of its centre, degrees clockwise from 12 o'clock (beyond 360
                              // where the caption winds round the circle again)
    qreal turn = 0;           // how far it is turned, degrees clockwise, -180..180
    qreal advance = 0;        // along the circle
    bool emoji = false;       // drawn in colour from the emoji font
};

struct ArcPlacement {
    QPointF anchor;           // the straight box's centre
    qreal radius = 0;         // of the circle: the baseline's (Top) or the ascent line's (Bottom)
    qreal angle = 0;          // the anchor's, degrees clockwise from 12 o'clock
    qreal ascent = 0;         // the line's
    qreal descent = 0;
    qreal advance = 0;        // the whole caption's, along the circle
    std::vector<ArcGlyph> glyphs; // in reading order
};

// Where each glyph goes; empty when the caption is empty or the look is not
// on an arc.
ArcPlacement arcPlacement(const TextLayer &look);

// Draws the look along its circle (Top when its arc is Off), with the
// effect's copy offset as drawOverlayText offsets it, the outline stroked at
// the scale it is drawn, underline and strike-out as arcs, emoji in colour.
// The painter's transform maps canvas pixels to the device; nothing is
// clipped here. At 102 the pixels depend only on the look and the painter's
// transform, so the canvas and the renderer agree.
void drawArcText(QPainter &painter, const TextLayer &look);

// Everything drawArcText draws on the canvas at 102 (copy and outline
// included), in canvas pixels; it may reach beyond the square.
QRect arcTextBounds(const TextLayer &look);

// The drawing at 102 on a transparent 102 × 102 image, for the drag hit-test:
// a pixel of the canvas is ink when its alpha is not 0.
QImage arcTextInk(const TextLayer &look);

// One look laid out once, for a view that asks for its bounds, draws it and
// hit-tests it until the look changes: laying an arc out (shaping, a colour
// emoji's picture decoded for its advance) is most of its cost, and the
// canvas asks for all three on a key typed. The same pixels as the functions
// above. Holds fonts: keep it no longer than the application.
class PreparedArc {
public:
    explicit PreparedArc(const TextLayer &look);
    ~PreparedArc();
    PreparedArc(const PreparedArc &) = delete;
    PreparedArc &operator=(const PreparedArc &) = delete;

    const TextLayer &look() const { return look_; }
    QRect bounds() const;               // arcTextBounds
    void draw(QPainter &painter) const; // drawArcText
    QImage ink() const;                 // arcTextInk

private:
    struct Layout;
    TextLayer look_;
    std::unique_ptr<Layout> layout_;
};

} // namespace tilvane::render
