#pragma once
// The export dialog: the avatar's size (102, 256, 512, 1024 or any 16..2048),
// its shape (square or round) and its file format. With an animated picture
// it offers beside the still formats (the frame on screen) the animated ones
// and the messenger preset, disabled with the packages named while the
// animation module cannot be had.

#include "core/ExportSettings.h"

#include <optional>

class QWidget;

namespace tilvane {

// Modal; nullopt on Cancel.
std::optional<ExportSettings> showExportDialog(QWidget *owner, const ExportSettings &initial, bool animated);

} // namespace tilvane
