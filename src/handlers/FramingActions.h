#pragma once
// Framing the canvas's picture from the keyboard and the canvas menu (zoom,
// fit, fill, turns, mirror), and what a text drag on the canvas does to the
// radio buttons that say which text the arrows move.

class QMenu;

namespace tilvane {

class MainWindow;

// Window-wide shortcuts, and the canvas's drag signals tied to the radio buttons.
void installFramingActions(MainWindow &window);
// The framing entries of the canvas menu, disabled without a picture.
void addFramingMenuEntries(MainWindow &window, QMenu &menu);

} // namespace tilvane
