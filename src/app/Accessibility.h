#pragma once
// What a screen reader announces for the window's controls: a Chinese name
// and, where it helps, a description of what the control does. The captions
// on screen stay as they are; only what is spoken is added.

#include <QString>
#include <cstdint>

namespace tilvane {

class MainWindow;

// Names and describes every control of the window, gives the drawn controls
// (labels, links, frames, the canvas) the roles a reader expects, and keeps
// each colour picker's name on the colour it now shows.
void describeForScreenReaders(MainWindow &window);

// A colour as it is spoken: its palette name ("红色"), or, for any other
// colour, its red, green and blue values.
QString spokenColourName(std::uint32_t colour);

} // namespace tilvane
