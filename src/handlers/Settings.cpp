/*
 * Reads and writes the program's per-user settings in one INI file, opening a fresh QSettings for
 * each call. Values read back are checked: the export size is clamped, and an enum number out of
 * range leaves the ExportSettings default. The recent project list is deduplicated, filtered to
 * existing files and capped on read, and kept newest first and capped on write.
 */
#include "handlers/Settings.h"

#include <QFileInfo>
#include <QSettings>

namespace tilvane::settings {
namespace {

// ~/.config/tilvane/tilvane.conf (XDG_CONFIG_HOME honoured).
QSettings store() { return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tilvane"), QStringLiteral("tilvane")); }

} // namespace

std::optional<ExportSettings> exportSettings()
{
    QSettings s = store();
    // Without a saved size the whole export group counts as never saved, whatever other keys
    // exist.
    if (!s.contains(QStringLiteral("export/size")))
        return std::nullopt;
    ExportSettings settings;
    // Kept within [kMinSize, kMaxSize]; a value that is no number reads as 0 before clamping.
    settings.size = std::clamp(s.value(QStringLiteral("export/size")).toInt(), ExportSettings::kMinSize, ExportSettings::kMaxSize);
    settings.round = s.value(QStringLiteral("export/round")).toBool();
    const int format = s.value(QStringLiteral("export/format")).toInt();
    // An out-of-range number keeps the default format; the same holds for animation below.
    if (format >= int(ImageFormat::Png) && format <= int(ImageFormat::Bmp))
        settings.format = ImageFormat(format);
    const int animation = s.value(QStringLiteral("export/animation")).toInt();
    if (animation >= int(AnimatedExport::None) && animation <= int(AnimatedExport::Mp4))
        settings.animation = AnimatedExport(animation);
    settings.lossless = s.value(QStringLiteral("export/lossless")).toBool();
    settings.messengerPreset = s.value(QStringLiteral("export/messenger")).toBool();
    return settings;
}

void setExportSettings(const ExportSettings &settings)
{
    QSettings s = store();
    s.setValue(QStringLiteral("export/size"), settings.size);
    s.setValue(QStringLiteral("export/round"), settings.round);
    s.setValue(QStringLiteral("export/format"), int(settings.format));
    s.setValue(QStringLiteral("export/animation"), int(settings.animation));
    s.setValue(QStringLiteral("export/lossless"), settings.lossless);
    s.setValue(QStringLiteral("export/messenger"), settings.messengerPreset);
}

QString pictureFolder() { return store().value(QStringLiteral("pictures/folder")).toString(); }

void setPictureFolder(const QString &folder) { store().setValue(QStringLiteral("pictures/folder"), folder); }

QStringList recentProjects()
{
    QStringList recent;
    // Filtered on read only: missing files, duplicates and entries past kMaxRecentProjects are
    // skipped while the stored list stays as it is.
    for (const QString &path : store().value(QStringLiteral("projects/recent")).toStringList())
        if (QFileInfo(path).isFile() && !recent.contains(path) && recent.size() < kMaxRecentProjects)
            recent << path;
    return recent;
}

void addRecentProject(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Moves the path to the front: [b, a, c] with a added becomes [a, b, c], then the list is
    // trimmed to kMaxRecentProjects.
    QStringList recent = store().value(QStringLiteral("projects/recent")).toStringList();
    recent.removeAll(absolute);
    recent.prepend(absolute);
    while (recent.size() > kMaxRecentProjects)
        recent.removeLast();
    store().setValue(QStringLiteral("projects/recent"), recent);
}

} // namespace tilvane::settings
