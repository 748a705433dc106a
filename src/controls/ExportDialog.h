#pragma once
// The export dialog: the avatar's size (102, 256, 512, 1024 or any 16..2048),
// its shape (square or round) and its file format.

#include "core/ExportSettings.h"

#include <optional>

class QWidget;

namespace tilvane {

// Modal; nullopt on Cancel.
std::optional<ExportSettings> showExportDialog(QWidget *owner, const ExportSettings &initial);

} // namespace tilvane
