#pragma once
// What the program remembers across runs (the user's settings file): the
// export dialog's choices, the folder of the last picture chosen, the
// projects opened or saved last.

#include "core/ExportSettings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tilvane::settings {

std::optional<ExportSettings> exportSettings();
void setExportSettings(const ExportSettings &settings);

// The folder the last picture was chosen in; empty before any.
QString pictureFolder();
void setPictureFolder(const QString &folder);

// The projects opened or saved last, the newest first, at most kMaxRecent,
// without those that are gone.
inline constexpr int kMaxRecentProjects = 8;
QStringList recentProjects();
void addRecentProject(const QString &path);

} // namespace tilvane::settings
