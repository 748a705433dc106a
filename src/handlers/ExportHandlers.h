#pragma once
// The canvas menu's avatar actions: export at any size, copy, round preview.

#include "app/MainWindow.h"
#include "core/ExportSettings.h"

#include <QImage>

namespace tilvane {

// The avatar as the export settings ask for it, from the window's settings.
QImage renderExport(MainWindow &window, const ExportSettings &settings);
// The export dialog's last confirmed choices (the defaults before any).
ExportSettings lastExportSettings();
// The size and shape a copy takes: the last export's, else 512 and square.
ExportSettings copySettings();
// "512 × 512 头像", "512 × 512 圆形头像": what a copy with settings holds.
QString copiedAvatarName(const ExportSettings &settings);

// The export dialog, then a save-file dialog starting on the desktop; the file
// is written beside any old one and renamed over it; a failure is reported
// in a box naming the path and the reason. An animation chosen for an
// animated picture goes to exportAnimation (handlers/AnimatedExport.h).
void exportAvatar(MainWindow &window);
// The avatar onto the clipboard: image data at the size last exported (512
// before any export), as PNG bytes too, and as a PNG file for programs that
// paste files.
void copyAvatar(MainWindow &window);
void toggleRoundPreview(MainWindow &window);

} // namespace tilvane
