#pragma once
// The program's own command line: `tilvane [PICTURE]`, --help and --version.
// (`tilvane render` is the command line's, src/cli.)

#include "app/MainWindow.h"

#include <functional>

namespace tilvane {

// Exit status of a command line that cannot be used.
inline constexpr int kCommandLineError = 2;

// What the program adds to its built window: its menus, shortcuts and drops,
// and the picture the command line named (an absolute path, or empty).
using WindowSetUp = std::function<void(MainWindow &window, const QString &picture)>;

// The whole life of the window program, from main(): --help and --version are
// answered before Qt starts (no display needed); otherwise the window runs.
int runWindowCommand(int argc, char **argv, const HandlerTable &handlers, WindowSetUp setUp);

} // namespace tilvane
