#pragma once
// The canvas's context menu, built afresh each time it opens so its entries'
// states follow the clipboard and the canvas.

class QMenu;
class QWidget;

namespace tilvane {

class MainWindow;

QMenu *buildCanvasMenu(MainWindow &window, QWidget *parent);

} // namespace tilvane
