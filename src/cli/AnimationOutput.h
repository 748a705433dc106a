#pragma once
// `tilvane render` and animated pictures: the options that choose between
// the animation and a still frame and bound the animation, what kind of file
// an output is (--format, else its ending), and the animated files written
// through the window's renderer (render::AnimationFrames) and encoders.

#include "core/ExportSettings.h"
#include "encode/AnimatedEncoder.h"
#include "render/Composition.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <optional>
#include <vector>

namespace tilvane::cli {

class RenderOptions;

struct AnimationOptions {
    AnimationOptions();
    QCommandLineOption still, stillFrame, maxSeconds, maxBytes, maxFrames, lossless, preset;
    // In the order the help lists them.
    std::vector<QCommandLineOption> all() const;
};

// What the options ask of an animated picture, checked before anything is
// written (a bad value is a UsageError naming it).
struct AnimationRequest {
    std::optional<int> stillFrame; // from 1: --still gives 1
    std::optional<int> maxSeconds;
    std::optional<qint64> maxBytes;
    int maxFrames = kDefaultMaxAnimationFrames;
    bool lossless = false;
    bool messenger = false;        // --preset messenger
    bool boundsGiven = false;      // --max-seconds, --max-bytes or --max-frames
};
// Also gives settings the preset's size and shape where --size and --shape
// did not choose them.
AnimationRequest animationRequestFrom(const QCommandLineParser &parser, const RenderOptions &options,
                                      ExportSettings &settings);

// The kind of file an output is.
struct OutputKind {
    // The still's format: of a still picture, or of the frame asked for.
    ImageFormat still = ImageFormat::Png;
    // Through the animated encoders: always (gif, apng, mp4: a still picture
    // makes a one-frame file or a one-second video), or, for webp, when the
    // picture is animated and no still frame is asked for.
    std::optional<AnimatedFormat> animated;
    bool alwaysAnimated = false;
    QString extension; // the ending a batch gives its files: "png" for APNG
};
// From a --format value or a file's ending: png, jpg, jpeg, bmp, webp, gif,
// apng, mp4 (any case); nullopt for another.
std::optional<OutputKind> outputKindNamed(const QString &name);
// Every --format value, for messages: "png, jpg, webp, bmp, gif, apng, mp4".
QString outputKindList();
// The kind of -o's file: --format when given, else the file's ending (PNG
// for standard output); the messenger preset needs MP4. UsageError when it
// cannot be told or does not fit the request.
OutputKind outputKindFor(const QString &output, const std::optional<QString> &format, const AnimationRequest &request);
// The same for a batch's --format (default png).
OutputKind batchOutputKind(const std::optional<QString> &format, const AnimationRequest &request);

// Writes composition's animation to path (or to standard output) when kind
// and the picture call for the animated encoders, and returns true; false
// when the file is a still, which the caller writes. Throws UsageError for a
// picture that cannot be shown or a frame it does not have, WorkFailure when
// the encoding fails (no file is left then, and an old one stays whole).
bool writeAnimated(const render::Composition &composition, const ExportSettings &settings, const OutputKind &kind,
                   const AnimationRequest &request, const QString &path, bool toStdout, const QString &pictureShown);

// The frame a still is drawn from (0 unless asked for); UsageError when the
// picture has fewer frames than asked.
std::size_t stillFrameIndex(const render::Composition &composition, const AnimationRequest &request,
                            const QString &pictureShown);
// A still's bytes in its format; a WebP asked to be lossless is.
QByteArray encodeStill(const QImage &image, ImageFormat format, bool round, bool lossless);

} // namespace tilvane::cli
