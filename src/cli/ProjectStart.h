#pragma once
// `tilvane render --project P.tilvane`: the project a render (or a batch)
// starts from, in place of the window's defaults; every other option then
// changes the project's value.

#include "render/Composition.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace tilvane::cli {

QCommandLineOption projectOption();

// The project named by the option, opened; else the window's defaults with
// no texts.
// Throws UsageError (cli/RenderOptions.h) naming the file and its fault when
// the project cannot be opened.
render::Composition startComposition(const QCommandLineParser &parser, const QCommandLineOption &project);

} // namespace tilvane::cli
