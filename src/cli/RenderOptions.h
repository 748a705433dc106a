#pragma once
// The options of `tilvane render` and what they make: a composition (from
// the window's own defaults), the size and shape, and where the avatars go.

#include "cli/AnimationOutput.h"
#include "core/ExportSettings.h"
#include "render/Composition.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <cstdint>
#include <vector>

namespace tilvane::cli {

// Exit statuses: every avatar made; a failure while working (a write or an
// encode after the checks, a batch row); a usage error (a bad option, a
// missing picture or output folder), reported before anything is written.
inline constexpr int kDone = 0;
inline constexpr int kWorkFailed = 1;
inline constexpr int kUsageError = 2;

// A usage or set-up error, in one line; the process ends with kUsageError.
struct UsageError {
    QString message;
};

// A failure while working, in one line; the process ends with kWorkFailed.
struct WorkFailure {
    QString message;
};

class RenderOptions {
public:
    RenderOptions();
    void addTo(QCommandLineParser &parser) const;

    QCommandLineOption help;
    // One of each per text slot, in slot order.
    std::vector<QCommandLineOption> texts, colours, fonts, places, effects, outlines;
    QCommandLineOption background, picture;
    QCommandLineOption fit, fill, zoom, centre, rotate, mirror;
    QCommandLineOption size, shape, output, batch, outDir, format, encoding, colourNames;
    QCommandLineOption project;
    // Texts along the circle (one per slot) and the background gradient.
    std::vector<QCommandLineOption> arcs;
    QCommandLineOption gradient;
    AnimationOptions animation;
    QCommandLineOption frame; // cli/FaceFrame.h
    // Every option, in the order the help lists them.
    std::vector<QCommandLineOption> all() const;
};

// Colours, numbers and places as the options take them; each throws
// UsageError naming option and value when it cannot be read.
std::uint32_t colourOption(const QString &value, const QString &option);
int intOption(const QString &value, const QString &option, int low, int high);

// The composition the options ask for: the project given with --project,
// else the window's defaults with no texts (a text not given is not drawn:
// the window's start captions are its own); then every option given. A
// picture is read from its file (UsageError when it is missing or unreadable).
render::Composition compositionFrom(const QCommandLineParser &parser, const RenderOptions &options);
// The picture file's bytes (a regular file of at most QtPlatform's limit);
// the reason, naming shownName, in a UsageError when it cannot be read.
QByteArray readPictureFile(const QString &path, const QString &shownName);

// Size and shape (format and output are the caller's).
ExportSettings exportSettingsFrom(const QCommandLineParser &parser, const RenderOptions &options);

} // namespace tilvane::cli
