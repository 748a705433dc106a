#pragma once
// Projects in the window: 打开项目... (Ctrl+O: a project, or a picture told by
// its content), 保存项目..., 最近的项目, and recovery: the window's
// composition kept on the disk as it changes, restored after an abnormal end
// and offered as 恢复上次的头像 after a normal one.

#include <QString>

class QMenu;

namespace tilvane {

class MainWindow;

// Ctrl+O.
void installProjectActions(MainWindow &window);
// 打开项目..., 保存项目..., 最近的项目, 恢复上次的头像.
void addProjectMenuEntries(MainWindow &window, QMenu &menu);

// Whether the file is a project, told by its first bytes.
bool isProjectFile(const QString &path);
// Opens the project at path (off the GUI thread) and makes it the window's
// composition, one undoable step; a file that is no usable project changes
// nothing and a message box says what is wrong with it.
void openProjectFile(MainWindow &window, const QString &path);
// A project or a picture, as its content says.
void openProjectOrPicture(MainWindow &window, const QString &path);
// The save dialog (titled 保存项目), then the project written off the GUI thread.
void saveProjectAs(MainWindow &window);

// Starts the window's recovery. After an abnormal end (no window of it
// running) the composition it left is restored at once, with a note,
// unless the program was started with a picture or project (argumentGiven):
// then, as after a normal end, 恢复上次的头像 offers it.
void installRecovery(MainWindow &window, bool argumentGiven);
// What 恢复上次的头像 does: one undoable step; false when there is nothing to bring back.
bool restoreLastComposition(MainWindow &window);

} // namespace tilvane
