#pragma once
// The command line's texts along the circle and background gradient:
// --arc1/--arc2 off|top|bottom, --gradient C2[,ANGLE|radial] or none, and the
// batch columns arc1, arc2 and gradient that take the same values.

#include "render/Composition.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace tilvane::cli {

// One --arcN per text slot, in slot order.
std::vector<QCommandLineOption> arcOptions();
QCommandLineOption gradientOption();

// "off", "top" or "bottom" (any case); UsageError naming option otherwise.
render::TextArc arcValue(const QString &value, const QString &option);
// "none"; or a colour, linear at 90° (top to bottom); "C2,ANGLE" linear at
// ANGLE (0..359, 0 left to right, clockwise); "C2,radial". UsageError naming
// option otherwise.
render::BackgroundGradient gradientValue(const QString &value, const QString &option);

// Sets what the options given ask for on composition.
void applyArcAndGradientOptions(const QCommandLineParser &parser, const std::vector<QCommandLineOption> &arcs,
                                const QCommandLineOption &gradient, render::Composition &composition);

// The batch columns: arc1, arc2 (one per text slot), gradient.
QStringList arcAndGradientColumns();
// A row's cells on composition; an empty or missing cell keeps the value.
// cell gives a column's text, nullopt when the file has no such column.
void applyArcAndGradientCells(const std::function<std::optional<QString>(const QString &column)> &cell,
                              render::Composition &composition);

} // namespace tilvane::cli
