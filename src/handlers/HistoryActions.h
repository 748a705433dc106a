#pragma once
// Undo and redo: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y wherever the focus is (the
// edit boxes give up their own undo, so there is one history), and the
// canvas menu's 撤销 and 重做 naming the step.

class QMenu;

namespace tilvane {

class MainWindow;

void installHistoryActions(MainWindow &window);
void addHistoryMenuEntries(MainWindow &window, QMenu &menu);

} // namespace tilvane
