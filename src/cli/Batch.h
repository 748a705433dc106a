#pragma once
// `tilvane render --batch`: one avatar per CSV row, each row's columns on top
// of the composition the other options made.

#include "cli/AnimationOutput.h"
#include "cli/FaceFrame.h"
#include "core/ExportSettings.h"
#include "render/Composition.h"

#include <QString>

namespace tilvane::cli {

struct BatchRequest {
    QString csvPath;
    QString outDir;
    OutputKind kind = *outputKindNamed(QStringLiteral("png"));
    // An animated row's picture is written as its animation when kind says so.
    AnimationRequest animation;
    QString encoding; // empty: UTF-8 when the file is valid UTF-8, else GB18030
    FrameRule frame = FrameRule::None; // a row's column frame says otherwise
};

// Every row made: kDone; a row failed: kWorkFailed (the others still made).
// Throws UsageError when the file, its encoding, its header, the format or
// the folder is unusable, before any avatar is written. A row is named by
// its name column, else its first text (the column, else what --text1
// gave), else "avatar". Rows are read and rendered one at a time.
int renderBatch(const render::Composition &base, ExportSettings settings, const BatchRequest &request);

// A file name from a row's name: no folders, no characters file systems
// refuse, never empty, never hidden; cut at a character's end to at most
// maxBytes bytes of UTF-8.
QString safeFileName(const QString &name, qsizetype maxBytes);
// text cut at the end of a character (a whole emoji, a letter with its
// accents) so that it takes at most maxBytes bytes of UTF-8.
QString cutToBytes(const QString &text, qsizetype maxBytes);

} // namespace tilvane::cli
