#pragma once
// Animated avatars: GIF, animated WebP, APNG and MP4 (H.264), written from
// frames composed one at a time. The encoders live in a module of our own
// (tilvane_animation.so, with FFmpeg and libwebpmux behind it) opened on the
// first animated export, so start-up never loads those libraries; without the
// module or its libraries, animatedEncodingAvailable says why and names the
// Debian packages to install.
//
// Memory stays a few frames at the export size whatever the animation's
// length: frames are asked for, prepared and handed to the encoder one at a
// time, and the producer is walked again where a format needs a second look
// (the GIF's colours, the MP4's byte limit) rather than kept.

#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace tilvane {

enum class AnimatedFormat { Gif, Webp, Apng, Mp4 };

struct AnimatedFormatInfo {
    AnimatedFormat format;
    const char *key;       // "gif", "webp", "apng", "mp4": the command line's --format
    const char *extension; // "gif", "webp", "png", "mp4": APNG is written as .png
    const char *name;      // "GIF", "WebP", "APNG", "MP4"
    bool transparency;     // round corners can be transparent (GIF: one bit, no soft edge)
    bool alpha;            // the soft edge kept in alpha (WebP, APNG)
};

// The four formats in the order above.
const std::array<AnimatedFormatInfo, 4> &animatedFormats();
const AnimatedFormatInfo &animatedFormatInfo(AnimatedFormat format);
// From a key ("gif", "webp", "apng", "mp4", any case); nothing for another word.
std::optional<AnimatedFormat> animatedFormatFromKey(const QString &key);

// Bounds of one export unless raised: frames past either are left out.
inline constexpr int kDefaultMaxAnimationFrames = 1000;
inline constexpr int kDefaultMaxAnimationSeconds = 60;
inline constexpr int kMinAnimationSide = 16;
inline constexpr int kMaxAnimationSide = 2048;

struct AnimatedOptions {
    AnimatedFormat format = AnimatedFormat::Gif;
    int side = 512;                    // MP4 rounds an odd side up to even
    bool round = false;
    // MP4's corners (it has no alpha) and the colour a round GIF's edge is
    // blended over (GIF has no partial transparency).
    QRgb background = qRgb(255, 255, 255);
    int loopCount = 0;                 // plays; 0 without end; MP4 has none
    bool lossless = false;             // WebP
    // 0 to 100. WebP: libwebp's quality. MP4: a constant rate factor of
    // 51 - 0.35 x quality (80 gives x264's usual 23). GIF and APNG are
    // lossless once the colours are chosen and ignore it.
    int quality = 80;
    // The file's size at most. MP4 chooses its bitrate for it and encodes
    // again (at most twice) when over; the other formats fail when over.
    std::optional<qint64> maxBytes;
    // Frames starting at or after this are left out and the last one kept is
    // cut to end there; unset: kDefaultMaxAnimationSeconds.
    std::optional<int> maxSeconds;
    int maxFrames = kDefaultMaxAnimationFrames;
};

// "视频头像 (≤ 10 秒, 800 × 800, ≤ 2 MB)": square MP4 for messengers, the first
// ten seconds, at most 2,000,000 bytes.
extern const char *const kMessengerVideoPresetName;
AnimatedOptions messengerVideoOptions();

// The frames to encode, made by the caller at the export size, already
// composed (texts included; ARGB32 premultiplied when round, its corners
// transparent) with the delays the window plays. Walked once, in order,
// per pass; restart goes back to the first frame.
class FrameProducer {
public:
    virtual ~FrameProducer() = default;
    // How many frames a walk gives (before the export's bounds).
    virtual int frameCount() const = 0;
    // Back to the first frame; false when that cannot be done.
    virtual bool restart() = 0;
    // The next frame and how long it shows, in milliseconds; false after the
    // last one, or on a failure (then error() says why).
    virtual bool next(QImage &frame, int &delayMs) = 0;
    // Why the last next() or restart() failed; empty when it did not.
    virtual QString error() const { return {}; }
    // The sum of every frame's delay when known without a walk: the MP4's
    // byte limit then chooses its first bitrate from it (otherwise from the
    // frame count times the first frame's delay).
    virtual std::optional<qint64> totalMs() const { return std::nullopt; }
};

enum class EncodeOutcome {
    Ok,
    Cancelled,   // progress said stop
    Failed,      // see EncodeResult::failure
    LimitNotMet, // over maxBytes after the tries allowed
};

enum class EncodeFailure {
    None,
    Unavailable,  // the module or its libraries are missing
    BadOptions,   // a side, quality or bound out of range
    NoFrames,     // the producer gave none
    Producer,     // the producer failed (its error() in detail)
    CannotWrite,  // the folder or the file (detail says which and why)
    Encoder,      // the library refused (its words in detail)
};

struct EncodeResult {
    EncodeOutcome outcome = EncodeOutcome::Failed;
    EncodeFailure failure = EncodeFailure::None;
    QString detail;          // the system's or the library's words, for a log
    int frames = 0;          // frames given to the encoder (WebP merges one equal to the one before into its delay)
    qint64 durationMs = 0;   // the animation's length in the file
    qint64 bytes = 0;        // the file's size (the last try's when over the limit)
    QSize size;              // the file's picture size
    bool trimmed = false;    // frames left out by the frame or time bound
    int attempts = 0;        // encodes made (MP4 tries again for its byte limit)

    bool ok() const { return outcome == EncodeOutcome::Ok; }
    // What happened, in words: simplified Chinese (the window's) or English.
    QString reason(bool chinese = true) const;
};

// Called after each frame a pass hands to the encoder: frames done out of the
// total (which counts every pass: a GIF walks twice, each MP4 retry once more,
// so the total may grow); return false to cancel.
using AnimationProgress = std::function<bool(int done, int total)>;

// Writes the animation to path atomically: a temporary file beside it that
// replaces path only when complete, so a failure or a cancel leaves no file
// behind and an existing file of that name as it was. Safe to call from any
// thread; the progress callback runs on the caller's thread.
EncodeResult encodeAnimation(FrameProducer &producer, const AnimatedOptions &options, const QString &path,
                             const AnimationProgress &progress = {});

// Whether the module and its libraries could be loaded; when not, whyNot
// gets a sentence in Chinese naming the Debian packages to install. The
// first call opens the module, which loads FFmpeg and the hundred-odd
// libraries it needs (a few hundred milliseconds on a busy machine): make it
// off the GUI thread. Later calls answer at once.
bool animatedEncodingAvailable(QString *whyNot = nullptr);
// The Debian packages the animated formats need.
QStringList animatedEncodingPackages();
// The module's libraries and versions ("libavcodec 59.37.100, ..."), or empty.
QString animatedEncodingLibraries();

// Where the module is looked for: beside the program (the build folder), then
// the install's <libdir>/tilvane, lib/tilvane and lib/<multiarch>/tilvane next
// to the program's folder. The environment variable TILVANE_MODULE_DIR, when
// set, replaces the list (the tests point it at a folder without the module).
QStringList animationModuleFolders();
// The same list for a program in programFolder, without the variable.
QStringList animationModuleFolders(const QString &programFolder);

} // namespace tilvane
