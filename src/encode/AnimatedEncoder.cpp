/*
 * Encodes an animation that a FrameProducer yields into a GIF, WebP, APNG or MP4 file through a
 * separately loaded encoding module, and explains failures in Chinese or English. encodeAnimation
 * checks the options, loads the module, and makes a hidden temporary file beside the target. A
 * Walker then walks the producer within the frame and time bounds and prepares each frame to the
 * format's pixel layout. It hands each frame to a ModuleEncoder, first in an analysis pass when
 * the format asks for one, and through Mp4Frames for MP4. An MP4 over its byte limit is encoded
 * again at a lower bitrate. Only a finished file within its limit is renamed over the target;
 * every other path leaves the target untouched.
 */
#include "encode/AnimatedEncoder.h"
#include "encode/CpuState.h"

#include "encode/AnimationModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tilvane {

namespace {

// One row per format, in the order animatedFormats() hands them out; animatedFormatInfo falls back
// to the first row.
constexpr std::array<AnimatedFormatInfo, 4> kFormats = {{
    {AnimatedFormat::Gif, "gif", "gif", "GIF", true, false},
    {AnimatedFormat::Webp, "webp", "webp", "WebP", true, true},
    {AnimatedFormat::Apng, "apng", "png", "APNG", true, true},
    {AnimatedFormat::Mp4, "mp4", "mp4", "MP4", false, false},
}};

// Libraries the module is linked with, as Debian 12 packages them; libx264
// comes with libavcodec59.
const char *const kPackages[] = {"libavcodec59", "libavformat59", "libavutil57", "libswscale6", "libwebpmux3"};

// An MP4 over its byte limit is encoded again at most this many times.
constexpr int kMaxRetries = 2;
// The first bitrate leaves room for the container and the rate control's
// overshoot; a retry scales the last one by limit / size and this.
constexpr double kFirstBitrateShare = 0.9;
// With a file 20% over the limit, the next rate is the last one times 1/1.2 times 0.95, about 79%
// of it.
constexpr double kRetryShare = 0.95;
// The floor of settings.max_bitrate in bits per second; a try that is over the limit at this rate
// ends with LimitNotMet.
constexpr qint64 kMinBitrate = 1000;
// A still (one frame) makes a video this long.
constexpr int kStillVideoMs = 1000;

// Maps the format to the module's code; the return after the switch only serves values outside the
// enum and gives GIF.
int formatCode(AnimatedFormat format)
{
    switch (format) {
    case AnimatedFormat::Gif:
        return TILVANE_ANIM_GIF;
    case AnimatedFormat::Webp:
        return TILVANE_ANIM_WEBP;
    case AnimatedFormat::Apng:
        return TILVANE_ANIM_APNG;
    case AnimatedFormat::Mp4:
        return TILVANE_ANIM_MP4;
    }
    return TILVANE_ANIM_GIF;
}

// How a composed frame becomes the straight RGBA a format takes.
enum class Preparation {
    SoftAlpha, // round WebP and APNG: alpha kept
    CutAlpha,  // round GIF: over the background, transparent below half alpha
    Opaque,    // MP4 and every square avatar: over the background
};

// Only round MP4 exports stay opaque among the round ones, since the video gets settings.alpha 0
// either way.
Preparation preparationFor(const AnimatedOptions &options)
{
    if (!options.round || options.format == AnimatedFormat::Mp4)
        return Preparation::Opaque;
    return options.format == AnimatedFormat::Gif ? Preparation::CutAlpha : Preparation::SoftAlpha;
}

// out is reused between calls and is reallocated only when its size or format differs, so a walk
// reuses one buffer. Frames of another size are stretched to side × side, ignoring their aspect
// ratio.
void prepare(const QImage &frame, Preparation how, QRgb background, int side, QImage &out)
{
    QImage source = frame;
    if (source.size() != QSize(side, side))
        source = source.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    switch (how) {
    case Preparation::SoftAlpha:
        out = source.convertToFormat(QImage::Format_RGBA8888);
        return;
    case Preparation::Opaque:
        // With no alpha channel there is nothing to composite, so a plain conversion is enough.
        if (!source.hasAlphaChannel()) {
            out = source.convertToFormat(QImage::Format_RGBX8888);
            return;
        }
        if (out.size() != source.size() || out.format() != QImage::Format_RGBX8888)
            out = QImage(source.size(), QImage::Format_RGBX8888);
        out.fill(QColor::fromRgb(background));
        {
            QPainter painter(&out);
            painter.drawImage(0, 0, source);
        }
        return;
    case Preparation::CutAlpha: {
        // Premultiplied pixels let the loop add the background share straight to the colour
        // channels.
        const QImage premultiplied = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (out.size() != source.size() || out.format() != QImage::Format_RGBA8888)
            out = QImage(source.size(), QImage::Format_RGBA8888);
        const int br = qRed(background), bg = qGreen(background), bb = qBlue(background);
        for (int y = 0; y < side; ++y) {
            const QRgb *in = reinterpret_cast<const QRgb *>(premultiplied.constScanLine(y));
            uchar *o = out.scanLine(y);
            for (int x = 0; x < side; ++x, o += 4) {
                const QRgb p = in[x];
                const int a = qAlpha(p);
                // Pixels below half alpha become fully transparent black; all others become fully
                // opaque.
                if (a < 128) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                // Premultiplied colour plus the background for the rest.
                const int rest = 255 - a;
                // For alpha 200, premultiplied red 150 and background red 255: rest is 55, (255 ×
                // 55 + 127) / 255 is 55, and the output red is 205.
                o[0] = uchar(std::min(255, qRed(p) + (br * rest + 127) / 255));
                o[1] = uchar(std::min(255, qGreen(p) + (bg * rest + 127) / 255));
                o[2] = uchar(std::min(255, qBlue(p) + (bb * rest + 127) / 255));
                o[3] = 255;
            }
        }
        return;
    }
    }
}

// The permissions a new file gets: 0666 less the process's umask, read
// where no other thread can be changing it.
QFileDevice::Permissions newFilePermissions()
{
    // 022 is used when /proc/self/status cannot be read or has no readable Umask line.
    int mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The line reads like "Umask:\t0022"; after the six-character prefix the value is
                // parsed as octal, so 0022 gives 18, that is 022.
                const int value = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok)
                    mask = value;
            }
    }
    // For umask 027: 0666 & ~027 is 0640, so owner read and write and group read.
    const int mode = 0666 & ~mask;
    QFileDevice::Permissions permissions;
    if (mode & 0400)
        permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0040)
        permissions |= QFileDevice::ReadGroup;
    if (mode & 0020)
        permissions |= QFileDevice::WriteGroup;
    if (mode & 0004)
        permissions |= QFileDevice::ReadOther;
    if (mode & 0002)
        permissions |= QFileDevice::WriteOther;
    return permissions;
}

// Every failure goes through here, so callers only supply the failure kind and its detail.
EncodeResult failed(EncodeFailure failure, const QString &detail)
{
    EncodeResult result;
    result.outcome = EncodeOutcome::Failed;
    result.failure = failure;
    result.detail = detail;
    return result;
}

// How far one export goes: frames, and milliseconds of animation.
struct Bounds {
    // Validated to be at least 1 by encodeAnimation.
    int maxFrames;
    qint64 limitMs;
};

// What a walk hands the encoder: frames in order with their times.
struct TimedFrame {
    // Points at the Walker's own prepared image, which the next frame overwrites; a sink that
    // keeps a frame must copy it.
    const QImage *pixels;
    qint64 startMs;
    int durationMs;
};

// Walks one producer any number of times, once per pass, and keeps the progress count and the
// trimmed flag across all walks.
class Walker {
public:
    Walker(FrameProducer &producer, const AnimatedOptions &options, int side, const AnimationProgress &progress)
        : producer_(producer), how_(preparationFor(options)), background_(options.background), side_(side),
          progress_(progress)
    {
        bounds_.maxFrames = options.maxFrames;
        // maxSeconds, when given, is at least 1, so limitMs is then at least 1000 ms.
        bounds_.limitMs = qint64(options.maxSeconds.value_or(kDefaultMaxAnimationSeconds)) * 1000;
        planned_ = std::min(producer.frameCount(), bounds_.maxFrames);
    }

    int planned() const { return planned_; }
    qint64 limitMs() const { return bounds_.limitMs; }
    // Raises the progress total by the frames a coming pass will walk; progress reports done_
    // against this total.
    void addToTotal(int frames) { total_ += frames; }
    bool trimmed() const { return trimmed_; }

    // Walks the producer once within the bounds; sink(frame) for each.
    // Nothing on success, else the result to return.
    template <class Sink> std::optional<EncodeResult> walk(Sink &&sink, int &frames)
    {
        frames = 0;
        // Each walk starts the producer again, so the analysis pass and every retry see the same
        // frames from the first.
        if (!producer_.restart())
            return failed(EncodeFailure::Producer, producer_.error());
        qint64 now = 0;
        QImage image;
        int delay = 0;
        // Stops at the frame bound or once the accumulated time reaches the time bound; a producer
        // that ends early ends the walk without error when it reports no error.
        while (frames < bounds_.maxFrames && now < bounds_.limitMs) {
            if (!producer_.next(image, delay)) {
                if (!producer_.error().isEmpty())
                    return failed(EncodeFailure::Producer, producer_.error());
                break;
            }
            if (image.isNull())
                return failed(EncodeFailure::Producer, QStringLiteral("frame %1 is empty").arg(frames + 1));
            // Negative delays count as 0; a frame crossing the time bound is cut to end exactly at
            // it, and the export is marked trimmed.
            int duration = std::max(0, delay);
            if (now + duration > bounds_.limitMs) {
                duration = int(bounds_.limitMs - now);
                trimmed_ = true;
            }
            prepare(image, how_, background_, side_, prepared_);
            if (prepared_.isNull())
                return failed(EncodeFailure::Producer, QStringLiteral("out of memory preparing frame %1").arg(frames + 1));
            // The frame was drawn by Qt on this thread: the encoders' own
            // pixel code starts in the clean state.
            leaveAvxState();
            // A sink's result ends the walk at once and becomes encodeAnimation's result.
            if (auto stop = sink(TimedFrame{&prepared_, now, duration}))
                return stop;
            now += duration;
            ++frames;
            ++done_;
            // The total never falls below done_, so the progress value never exceeds its total; a
            // false return from progress cancels.
            if (progress_ && !progress_(done_, std::max(total_, done_))) {
                EncodeResult cancelled;
                cancelled.outcome = EncodeOutcome::Cancelled;
                return cancelled;
            }
        }
        // The producer's error, possibly empty, is kept as the detail.
        if (frames == 0)
            return failed(EncodeFailure::NoFrames, producer_.error());
        // Fewer frames than the producer has means a bound cut the animation short.
        if (frames < producer_.frameCount())
            trimmed_ = true;
        return std::nullopt;
    }

private:
    FrameProducer &producer_;
    Preparation how_;
    QRgb background_;
    int side_;
    const AnimationProgress &progress_;
    Bounds bounds_{};
    int planned_ = 0;
    int total_ = 0;
    int done_ = 0;
    bool trimmed_ = false;
    QImage prepared_;
};

// One encoder of the module, destroyed on every path.
class ModuleEncoder {
public:
    // Owns at most one module encoder, which the destructor destroys on every path, including
    // early returns from encodeAnimation.
    ModuleEncoder(const tilvane_animation_api &api) : api_(api) {}
    ~ModuleEncoder()
    {
        if (encoder_)
            api_.destroy(encoder_);
    }
    bool create(const tilvane_anim_settings &settings, const QString &path)
    {
        // On failure the module's message is left in error_, from which error() reads it.
        encoder_ = api_.create(&settings, QFile::encodeName(path).constData(), error_, sizeof error_);
        return encoder_ != nullptr;
    }
    // Points into the image's pixels rather than copying them, with the image's own row stride.
    static tilvane_anim_frame frameOf(const TimedFrame &frame)
    {
        tilvane_anim_frame f{};
        f.rgba = frame.pixels->constBits();
        f.stride = int32_t(frame.pixels->bytesPerLine());
        f.start_ms = frame.startMs;
        f.duration_ms = frame.durationMs;
        return f;
    }
    bool analyse(const TimedFrame &frame)
    {
        const tilvane_anim_frame f = frameOf(frame);
        return api_.analyse(encoder_, &f, error_, sizeof error_) != 0;
    }
    bool add(const TimedFrame &frame)
    {
        const tilvane_anim_frame f = frameOf(frame);
        return api_.add(encoder_, &f, error_, sizeof error_) != 0;
    }
    bool finish() { return api_.finish(encoder_, error_, sizeof error_) != 0; }
    QString error() const { return QString::fromUtf8(error_); }

private:
    const tilvane_animation_api &api_;
    tilvane_anim_encoder *encoder_ = nullptr;
    // Shared by every call, so error() holds the message of the last call that wrote one.
    char error_[512] = {};
};

// MP4 frames: none of no length (a video cannot show them), and a still, or
// an animation whose every delay is 0, shown for a second.
class Mp4Frames {
public:
    // Holds back one frame so that a frame's fate is decided only once its duration is known to be
    // positive.
    explicit Mp4Frames(ModuleEncoder &encoder) : encoder_(encoder) {}

    // Flushing the held frame first means a frame of no length is dropped by being replaced.
    std::optional<EncodeResult> take(const TimedFrame &frame)
    {
        if (auto stop = flush())
            return stop;
        // A copy, since the Walker overwrites the pixels the frame points at.
        held_ = frame.pixels->copy();
        heldDuration_ = frame.durationMs;
        ++given_;
        return std::nullopt;
    }

    std::optional<EncodeResult> end()
    {
        // A single frame becomes a one-second video even if it had its own length; so does a last
        // frame of no length when no frame was added before it.
        if (given_ == 1 || (added_ == 0 && heldDuration_ == 0))
            heldDuration_ = kStillVideoMs;
        return flush();
    }

    int added() const { return added_; }
    qint64 durationMs() const { return durationMs_; }

private:
    std::optional<EncodeResult> flush()
    {
        // Nothing is held, or the held frame has no length and is dropped.
        if (held_.isNull() || heldDuration_ <= 0)
            return std::nullopt;
        // Frames of no length before this one took no time, so this one
        // starts where the last one shown ended.
        const TimedFrame frame{&held_, durationMs_, heldDuration_};
        // Timed from the shown frames' total, not the walk's start time. For delays 100, 0, 200
        // the frames sent start at 0 and 100, and the zero-length frame is dropped.
        if (!encoder_.add(frame))
            return failed(EncodeFailure::Encoder, encoder_.error());
        durationMs_ += heldDuration_;
        ++added_;
        held_ = QImage();
        return std::nullopt;
    }

    ModuleEncoder &encoder_;
    QImage held_;
    int heldDuration_ = 0;
    int given_ = 0, added_ = 0;
    qint64 durationMs_ = 0;
};

} // namespace

// The whole format table, in the order of kFormats.
const std::array<AnimatedFormatInfo, 4> &animatedFormats() { return kFormats; }

const AnimatedFormatInfo &animatedFormatInfo(AnimatedFormat format)
{
    for (const AnimatedFormatInfo &info : kFormats)
        if (info.format == format)
            return info;
    // An unknown value gets the GIF row.
    return kFormats[0];
}

// Compares case-insensitively with each row's key; nullopt when no key matches.
std::optional<AnimatedFormat> animatedFormatFromKey(const QString &key)
{
    for (const AnimatedFormatInfo &info : kFormats)
        if (key.compare(QLatin1String(info.key), Qt::CaseInsensitive) == 0)
            return info.format;
    return std::nullopt;
}

// The label of the preset that messengerVideoOptions makes.
const char *const kMessengerVideoPresetName = "视频头像 (≤ 10 秒, 800 × 800, ≤ 2 MB)";

// An MP4 preset: an 800-pixel square, at most 10 seconds and 2,000,000 bytes; all other options
// keep AnimatedOptions' defaults.
AnimatedOptions messengerVideoOptions()
{
    AnimatedOptions options;
    options.format = AnimatedFormat::Mp4;
    options.side = 800;
    options.round = false;
    options.maxSeconds = 10;
    options.maxBytes = 2000000;
    return options;
}

QStringList animatedEncodingPackages()
{
    QStringList packages;
    for (const char *package : kPackages)
        packages << QString::fromLatin1(package);
    return packages;
}

// Builds the message from the outcome first, and from the failure only for Failed; an Ok result
// gives an empty string.
QString EncodeResult::reason(bool chinese) const
{
    const auto pick = [chinese](const QString &zh, const QString &en) { return chinese ? zh : en; };
    // The package list is built on every call, though only the Unavailable message uses it.
    const QString packages = animatedEncodingPackages().join(chinese ? QStringLiteral("、") : QStringLiteral(", "));
    QString text;
    switch (outcome) {
    case EncodeOutcome::Ok:
        return {};
    case EncodeOutcome::Cancelled:
        return pick(QStringLiteral("已取消，没有写入文件。"), QStringLiteral("Cancelled; no file was written."));
    case EncodeOutcome::LimitNotMet:
        return pick(QStringLiteral("无法把文件压到限制以内（最后一次 %1 字节），没有写入文件。").arg(bytes),
                    QStringLiteral("The file could not be kept within the limit (last try %1 bytes); no file was written.")
                        .arg(bytes));
    case EncodeOutcome::Failed:
        break;
    }
    switch (failure) {
    case EncodeFailure::Unavailable:
        text = pick(QStringLiteral("导出动画需要 FFmpeg 和 libwebpmux，请安装：%1。").arg(packages),
                    QStringLiteral("Animated export needs FFmpeg and libwebpmux; install %1.").arg(packages));
        break;
    case EncodeFailure::BadOptions:
        text = pick(QStringLiteral("导出设置超出范围。"), QStringLiteral("An export setting is out of range."));
        break;
    case EncodeFailure::NoFrames:
        text = pick(QStringLiteral("动画没有可以导出的帧。"), QStringLiteral("The animation has no frame to export."));
        break;
    case EncodeFailure::Producer:
        text = pick(QStringLiteral("无法生成动画的帧。"), QStringLiteral("The animation's frames could not be made."));
        break;
    case EncodeFailure::CannotWrite:
        text = pick(QStringLiteral("无法写入文件。"), QStringLiteral("The file could not be written."));
        break;
    case EncodeFailure::Encoder:
    // An unset failure kind gets the same words as an encoder failure.
    case EncodeFailure::None:
        text = pick(QStringLiteral("编码失败。"), QStringLiteral("Encoding failed."));
        break;
    }
    // The detail is untranslated text, appended in full-width brackets for Chinese and in plain
    // ones for English.
    if (!detail.isEmpty())
        text += pick(QStringLiteral("（%1）"), QStringLiteral(" (%1)")).arg(detail);
    return text;
}

// whyNot always receives the Chinese wording.
bool animatedEncodingAvailable(QString *whyNot)
{
    const detail::AnimationModule module = detail::animationModuleFrom(animationModuleFolders());
    if (module.api)
        return true;
    if (whyNot) {
        EncodeResult result = failed(EncodeFailure::Unavailable, module.problem);
        *whyNot = result.reason(true);
    }
    return false;
}

QString animatedEncodingLibraries()
{
    const detail::AnimationModule module = detail::animationModuleFrom(animationModuleFolders());
    // Empty when the module cannot be loaded.
    return module.api ? QString::fromUtf8(module.api->libraries()) : QString();
}

EncodeResult encodeAnimation(FrameProducer &producer, const AnimatedOptions &options, const QString &path,
                             const AnimationProgress &progress)
{
    // Every option is checked before the module is loaded or the producer is touched, so a bad
    // option never starts a walk.
    if (options.side < kMinAnimationSide || options.side > kMaxAnimationSide)
        return failed(EncodeFailure::BadOptions, QStringLiteral("side %1 is not within %2 to %3")
                                                     .arg(options.side).arg(kMinAnimationSide).arg(kMaxAnimationSide));
    if (options.quality < 0 || options.quality > 100)
        return failed(EncodeFailure::BadOptions, QStringLiteral("quality %1 is not within 0 to 100").arg(options.quality));
    if (options.maxFrames < 1 || (options.maxSeconds && *options.maxSeconds < 1) || (options.maxBytes && *options.maxBytes < 1)
        || options.loopCount < 0 || options.loopCount > 65535)
        return failed(EncodeFailure::BadOptions, QStringLiteral("a bound or the loop count is out of range"));

    const detail::AnimationModule module = detail::animationModuleFrom(animationModuleFolders());
    if (!module.api)
        return failed(EncodeFailure::Unavailable, module.problem);
    const tilvane_animation_api &api = *module.api;
    // Asked before anything is written, so an empty producer creates no temporary file.
    if (producer.frameCount() <= 0)
        return failed(EncodeFailure::NoFrames, {});

    // The target, through a symbolic link to what it names; the temporary
    // file goes beside it, so the rename that replaces it is atomic.
    QFileInfo target(path);
    if (target.isSymLink())
        target = QFileInfo(target.symLinkTarget());
    const QString targetPath = target.absoluteFilePath();
    const QDir folder = target.absoluteDir();
    if (!folder.exists())
        return failed(EncodeFailure::CannotWrite, QStringLiteral("%1: no such folder").arg(folder.absolutePath()));
    if (target.isDir())
        return failed(EncodeFailure::CannotWrite, QStringLiteral("%1 is a folder").arg(targetPath));
    // A hidden name such as ".out.gif.Ab12Cd.part" beside the target; the QTemporaryFile removes
    // it on every early return, since auto-removal stays on until the rename.
    QTemporaryFile temporary(folder.absoluteFilePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    if (!temporary.open())
        return failed(EncodeFailure::CannotWrite, QStringLiteral("%1: %2").arg(folder.absolutePath(), temporary.errorString()));
    // Closed at once: the module writes the file again by its path.
    temporary.close();
    const QString temporaryPath = temporary.fileName();

    const bool mp4 = options.format == AnimatedFormat::Mp4;
    // MP4 sides are rounded up to even, so 801 becomes 802; the result reports this side.
    const int side = mp4 ? options.side + (options.side & 1) : options.side;
    tilvane_anim_settings settings{};
    settings.format = formatCode(options.format);
    settings.width = side;
    settings.height = side;
    settings.alpha = preparationFor(options) == Preparation::Opaque ? 0 : 1;
    settings.loop_count = options.loopCount;
    settings.lossless = options.lossless ? 1 : 0;
    settings.quality = options.quality;
    // When the module asks for analysis, every attempt walks the producer twice, and the first
    // progress total counts both walks.
    const bool analyses = api.needs_analysis(settings.format) != 0;

    Walker walker(producer, options, side, progress);
    walker.addToTotal(walker.planned() * (analyses ? 2 : 1));

    // MP4 under a byte limit: a bitrate for the limit over the animation's
    // length. A producer that cannot tell its length beforehand gets it
    // estimated from the first frame's delay times the frames, within the
    // time bound; each retry starts from the last try's bitrate.
    const std::optional<qint64> knownMs = producer.totalMs();
    double bitrate = 0;
    // Runs once, on the first frame of the first attempt. For 2,000,000 bytes over 10,000 ms:
    // 2,000,000 × 8 × 1000 / 10,000 × 0.9 gives 1,440,000 bit/s. 250 frames over those 10,000 ms
    // give frame_rate_x1000 25,000.
    const auto chooseRate = [&](int firstDelayMs) {
        const qint64 lengthMs = std::clamp<qint64>(
            knownMs.value_or(qint64(walker.planned()) * std::max(firstDelayMs, 1)), kStillVideoMs, walker.limitMs());
        // Without a byte limit, or for other formats, bitrate stays 0 and no rate cap is set,
        // though a frame rate is still chosen.
        if (mp4 && options.maxBytes)
            bitrate = double(*options.maxBytes) * 8.0 * 1000.0 / double(lengthMs) * kFirstBitrateShare;
        settings.frame_rate_x1000 =
            int(std::clamp<qint64>(qint64(walker.planned()) * 1000 * 1000 / lengthMs, 1, 240000));
    };

    EncodeResult result;
    for (int attempt = 1;; ++attempt) {
        // A fresh encoder per attempt; it writes the temporary path again from the start.
        ModuleEncoder encoder(api);
        // Made at the first frame, whose delay the first try's rate may need.
        bool created = false;
        // Creates the encoder lazily at the first frame of whichever walk comes first in this
        // attempt; later attempts keep the bitrate the retry chose.
        const auto create = [&](const TimedFrame &first) -> std::optional<EncodeResult> {
            if (created)
                return std::nullopt;
            if (attempt == 1)
                chooseRate(first.durationMs);
            // Not below x264's unit of 1 kbit/s, where its rate cap would be off.
            settings.max_bitrate = bitrate > 0 ? std::max<qint64>(qint64(bitrate), kMinBitrate) : 0;
            if (!encoder.create(settings, temporaryPath))
                return failed(EncodeFailure::Encoder, encoder.error());
            created = true;
            return std::nullopt;
        };
        int frames = 0;
        if (analyses) {
            auto analyse = [&](const TimedFrame &frame) -> std::optional<EncodeResult> {
                if (auto stop = create(frame))
                    return stop;
                if (!encoder.analyse(frame))
                    return failed(EncodeFailure::Encoder, encoder.error());
                return std::nullopt;
            };
            // A stop from the analysis walk, including cancellation, ends the export with the
            // temporary file removed.
            if (auto stop = walker.walk(analyse, frames))
                return *stop;
        }
        Mp4Frames mp4Frames(encoder);
        qint64 durationMs = 0;
        int written = 0;
        auto add = [&](const TimedFrame &frame) -> std::optional<EncodeResult> {
            if (auto stop = create(frame))
                return stop;
            if (mp4)
                return mp4Frames.take(frame);
            if (!encoder.add(frame))
                return failed(EncodeFailure::Encoder, encoder.error());
            // The end of the last frame added, which is the animation's length for non-MP4
            // formats.
            durationMs = frame.startMs + frame.durationMs;
            ++written;
            return std::nullopt;
        };
        if (auto stop = walker.walk(add, frames))
            return *stop;
        if (mp4) {
            if (auto stop = mp4Frames.end())
                return *stop;
            // For MP4 the counts come from Mp4Frames, which dropped frames of no length.
            written = mp4Frames.added();
            durationMs = mp4Frames.durationMs();
        }
        if (!encoder.finish())
            return failed(EncodeFailure::Encoder, encoder.error());

        result.attempts = attempt;
        result.frames = written;
        result.durationMs = durationMs;
        result.size = QSize(side, side);
        result.trimmed = walker.trimmed();
        // The size the attempt wrote, compared with the byte limit below.
        result.bytes = QFileInfo(temporaryPath).size();
        if (!options.maxBytes || result.bytes <= *options.maxBytes)
            break;
        // Over again at x264's lowest rate, a lower one cannot be asked for.
        if (!mp4 || attempt > kMaxRetries || settings.max_bitrate <= kMinBitrate) {
            result.outcome = EncodeOutcome::LimitNotMet;
            return result;
        }
        // For a last rate of 1,440,000 and 2,400,000 bytes against 2,000,000: 1,440,000 ×
        // 2,000,000 / 2,400,000 × 0.95 gives 1,140,000 bit/s.
        bitrate = double(settings.max_bitrate) * double(*options.maxBytes) / double(result.bytes) * kRetryShare;
        settings.frame_rate_x1000 =
            int(std::clamp<qint64>(qint64(written) * 1000 * 1000 / std::max<qint64>(durationMs, 1), 1, 240000));
        // Each retry walks once more, and progress expects one more planned pass.
        walker.addToTotal(walker.planned());
    }

    // The result takes the target's permissions when the target exists, else those a newly made
    // file would get, instead of the temporary file's.
    QFile::setPermissions(temporaryPath, target.exists() ? QFile::permissions(targetPath) : newFilePermissions());
    // A rename within one folder replaces the target in a single step, so readers see either the
    // old file or the new one.
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(targetPath).constData()) != 0)
        return failed(EncodeFailure::CannotWrite, QStringLiteral("%1: %2").arg(targetPath, QString::fromLocal8Bit(std::strerror(errno))));
    // The file now has the target's name; auto-removal is turned off so the temporary object no
    // longer tries to remove it.
    temporary.setAutoRemove(false);
    result.outcome = EncodeOutcome::Ok;
    result.failure = EncodeFailure::None;
    return result;
}

} // namespace tilvane
