#pragma once
// The program's font dialog: faces a font record can hold, styles, sizes,
// strike-out, underline and the text colour, with a sample.

#include "core/FontChoice.h"

#include <optional>

class QWidget;

namespace tilvane {

// Modal; nullopt on Cancel. dpiY converts between points and pixel heights.
std::optional<FontDialogChoice> showFontDialog(QWidget *owner, const FontDialogRequest &initial, int dpiY);

} // namespace tilvane
