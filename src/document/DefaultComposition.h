#pragma once
// What a new composition is: the canvas and its overlays as the window
// definition sets them up, so the command line needs no window for its
// defaults and the window starts from the same value.

#include "core/WindowDefinition.h"
#include "render/Composition.h"

namespace tilvane::document {

// A transparent label of the definition as a text layer: its caption (the
// label kind's own when none is given), colour, font, effect, alignment,
// wrapping and place, each limited as a label limits it.
render::TextLayer labelLayer(const ControlDefinition &label);

// The canvas's background and one text per text slot, from its overlay.
// A slot whose overlay the definition lacks gets an empty text.
render::Composition defaultComposition(const WindowDefinition &definition);
// The same from the definition compiled into the program (parsed once).
const render::Composition &defaultComposition();

} // namespace tilvane::document
