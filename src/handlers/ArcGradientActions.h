#pragma once
// Texts along the circle and the background gradient, from the canvas menu:
// each text's "沿圆排列" submenu in its effects submenu, and 背景渐变..., a
// dialog whose choices the canvas shows live and which is one edit on OK.

class QMenu;

namespace tilvane {

class GradientDialog;
class MainWindow;

// 关 / 上弧 / 下弧 for text slot, checkable, at the end of its effects submenu.
void addArcMenu(MainWindow &window, QMenu &effects, int slot);
// 背景渐变... opening the gradient dialog.
void addGradientMenuEntry(MainWindow &window, QMenu &menu);
// Opens the gradient dialog over the window and returns at once: the canvas
// previews each choice (no edit); OK makes the choice one edit ("背景渐变"),
// Cancel leaves the document as it was. A dialog already open is raised.
GradientDialog *chooseBackgroundGradient(MainWindow &window);

} // namespace tilvane
