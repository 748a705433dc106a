#pragma once
// `--frame face|none` and the batch's column `frame`: a composition framed on
// the largest face of its picture, by the same rule as the window's 对准人脸
// (fill, the face about 45 % of the side, its centre across the middle and
// 45 % from the top, as near as 8 × fill allows; the turn and mirror kept).

#include "render/Composition.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <future>
#include <optional>

namespace tilvane::cli {

class RenderOptions;

enum class FrameRule { None, Face };

QCommandLineOption frameOption();

// "face" or "none" (case and spaces aside); UsageError naming where otherwise.
FrameRule frameRuleFrom(const QString &value, const QString &where);
// --frame as given (None when it is not); face together with --fit, --fill,
// --zoom or --centre is a UsageError, since face decides those.
FrameRule frameRuleFrom(const QCommandLineParser &parser, const RenderOptions &options);

// UsageError naming the packages to install when faces cannot be looked for.
void requireFaceFinding();

enum class FaceOutcome { Framed, NoFace, NoPicture };
// Frames composition on the largest face of its picture as the square shows
// it. NoFace: there is none, and the picture is filled, centred. NoPicture:
// no picture, or bytes that do not decode (left to the render to refuse);
// the framing is untouched. UsageError when faces cannot be looked for.
FaceOutcome frameOnLargestFace(render::Composition &composition);

// The note for a picture with no face: "no face found in photo.jpg: ...".
QString noFaceNote(const QString &pictureShown);

// A batch row's framing on its face, found on a thread of its own so that
// the row before can render meanwhile.
struct RowFraming {
    decode::Framing framing;
    QString note;    // no face: said with the row, which is made all the same
    QString failure; // faces cannot be looked for: the row fails
};
// Starts the search when the row's cell in the column frame says face (a
// cell left empty, or no such column: the batch's rule); an invalid future
// when it says none. UsageError (the row fails) for a bad cell.
std::future<RowFraming> frameBatchRow(const render::Composition &composition, FrameRule batchRule,
                                      const std::optional<QString> &cell, const QString &pictureShown);

} // namespace tilvane::cli
