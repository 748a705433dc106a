#pragma once
// The application's icon, drawn rather than shipped: a square avatar with a
// line of text. The window, the launcher's PNGs and tilvane.svg show it.

#include <QImage>

namespace tilvane {

QImage drawApplicationIcon(int size);

} // namespace tilvane
