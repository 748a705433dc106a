#pragma once
// `tilvane render --batch`: one avatar per CSV row, each row's columns on top
// of the composition the other options made.

#include "core/ExportSettings.h"
#include "render/Composition.h"

#include <QString>

namespace tilvane::cli {

// Every row made: kDone; a row failed: kWorkFailed (the others still made).
// Throws UsageError when the file, its header, the format or the folder is
// unusable, before any avatar is written. A row is named by its name column,
// else its first text, else firstText (what --text1 gave).
int renderBatch(const render::Composition &base, const QString &firstText, ExportSettings settings, const QString &csvPath,
                const QString &outDirName, const QString &formatName);

// A file name from a row's name: no folders, no characters file systems
// refuse, never empty, never hidden.
QString safeFileName(const QString &name);

} // namespace tilvane::cli
