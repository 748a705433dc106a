#pragma once
// composition.json: the composition in readable form. Colours as #RRGGBB,
// the font as the record's fields (its face as text), places in canvas
// pixels, the framing's values, effects by their names; the picture by the
// entry that holds its bytes.

#include "document/ProjectProblem.h"
#include "render/Composition.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace tilvane::document {

// The format this program writes and the newest it reads.
inline constexpr int kProjectFormat = 1;

// The text of composition.json; pictureEntry names the entry holding the
// picture's bytes (empty: no picture).
QByteArray compositionJson(const render::Composition &composition, const QString &pictureEntry);

// Everything but the picture's bytes, each value checked; *pictureEntry gets
// the entry to read them from (empty: no picture). Fields it does not know
// are ignored. On a fault, nullopt and problem's fault, subject and value.
std::optional<render::Composition> compositionFromJson(const QByteArray &json, QString *pictureEntry,
                                                       ProjectProblem *problem);

} // namespace tilvane::document
