#pragma once
// Project files (.tilvane): a composition kept to be opened and edited again.
//
// A project is a ZIP archive: first the entry `mimetype`, stored, holding
// application/x-tilvane (so the desktop tells it by its first bytes); then
// `composition.json` (the composition in readable form, see ProjectJson.h);
// the picture's exact bytes as an entry of their own, stored; and
// `thumbnail.png`, the avatar at 256 pixels for file managers.
//
// Nothing here touches a widget, and both directions may run on any thread
// (recovery saves on a worker with a copy of the composition).

#include "document/ProjectJson.h"
#include "document/ProjectProblem.h"
#include "render/Composition.h"

#include <QImage>
#include <QString>
#include <cstdint>

namespace tilvane::document {

inline constexpr char kProjectMimeType[] = "application/x-tilvane";
inline constexpr char kProjectSuffix[] = "tilvane";
inline constexpr int kProjectThumbnailSide = 256;
// The largest picture a project holds; a larger one is refused both ways.
inline constexpr std::int64_t kMaxProjectPictureBytes = 256ll << 20;

struct OpenedProject {
    render::Composition composition; // the saved composition, exactly; empty on a problem
    ProjectProblem problem;
    bool ok() const { return problem.ok(); }
};

// The composition saved in the file at path, every value checked. A file that
// is no project, damaged, of a newer format, holding values out of range or
// entries larger than a project's limits is refused with the reason, having
// inflated no more than those limits.
OpenedProject openProject(const QString &path);

struct ProjectSaveOptions {
    // The 256-pixel thumbnail for file managers. It costs a render (with the
    // picture decoded again); a save no file manager shows, recovery's, can
    // leave it out: opening never needs it.
    bool thumbnail = true;
    // Flushed to the disk before it replaces the old file. Without, the file
    // is still replaced whole for every reader and across a crash of the
    // program, not across a power cut: for recovery's frequent saves.
    bool flush = true;
};

// Writes composition to path completely or not at all (a new file beside,
// onto the disk, then renamed over the old one). ok() when saved. A new file
// gets 0666 less the umask; a file replaced keeps its mode.
ProjectProblem saveProject(const QString &path, const render::Composition &composition,
                           const ProjectSaveOptions &options = {});

struct ProjectThumbnail {
    QImage image; // as stored, null on a problem
    ProjectProblem problem;
};

// Only the stored thumbnail, without reading the rest: for the thumbnailer.
// MissingEntry or DamagedEntry (subject "thumbnail.png") when the project has
// none that decodes; the project's own problems as openProject gives them.
ProjectThumbnail readProjectThumbnail(const QString &path);

} // namespace tilvane::document
