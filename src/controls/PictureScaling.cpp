/*
 * Forwards canvas placement to the decoder's fitting and picks the scaling mode from the primary
 * screen's colour depth.
 */
#include "controls/PictureScaling.h"

#include "decode/Picture.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace tilvane {

QRect fitPlacement(QSize picture, QSize area) { return decode::fitPlacement(picture, area); }

Qt::TransformationMode scalingModeForScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen, 24 bits is assumed, so smooth scaling.
    const int depth = screen ? screen->depth() : 24;
    return depth > 16 ? Qt::SmoothTransformation : Qt::FastTransformation;
}


} // namespace tilvane
