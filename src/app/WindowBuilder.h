#pragma once

#include "app/MainWindow.h"
#include "core/WindowDefinition.h"

#include <memory>

namespace tilvane {

class Platform;

// Creates every control in definition order, attaches it to its parent,
// stacks siblings (first listed on top) and binds the events. Returns
// nullptr, with the reason in *error, when the window cannot be built.
std::unique_ptr<MainWindow> buildMainWindow(const WindowDefinition &definition, Platform &platform,
                                            const HandlerTable &handlers, QString *error = nullptr);

// Centres the window on its screen (its frame, once the window manager has
// drawn one), shows it and gives the focus to its last tab stop.
void showMainWindow(MainWindow &window);

} // namespace tilvane
