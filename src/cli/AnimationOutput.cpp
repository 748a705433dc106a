/*
 * Turns the animation options of `tilvane render` into an AnimationRequest, picks the output kind
 * from --format, the file's suffix or standard output, and writes animated files.
 * animationRequestFrom reads the options first; outputKindFor or batchOutputKind then choose the
 * kind and check it against the request through checkFits; writeAnimated either encodes through a
 * FrameProducer or returns false, and the caller then writes a still, for which encodeStill picks
 * the encoder. Bad options throw UsageError and failed writes throw WorkFailure.
 */
#include "cli/AnimationOutput.h"

#include "cli/Reasons.h"
#include "cli/RenderOptions.h"
#include "core/Binary.h"
#include "core/Texts.h"
#include "decode/Picture.h"
#include "encode/Encoders.h"
#include "render/AnimationFrames.h"
#include "render/Avatar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace tilvane::cli {
namespace {

// An empty value name makes a flag; any other makes an option that takes a value shown under that
// name.
QCommandLineOption option(const QString &name, const QString &description, const QString &value = QString())
{
    return value.isEmpty() ? QCommandLineOption(name, description) : QCommandLineOption(name, description, value);
}

// One frame, drawn before the walk: a still frame of an animation asked for
// as a GIF, APNG or MP4.
class OneFrame final : public FrameProducer {
public:
    explicit OneFrame(QImage image) : image_(std::move(image)) {}
    int frameCount() const override { return 1; }
    // Rewinding only clears the given flag, so the same image is handed out again; it never fails.
    bool restart() override
    {
        given_ = false;
        return true;
    }
    // Hands out the image once with no delay, then reports the end until restart() is called.
    bool next(QImage &frame, int &delayMs) override
    {
        if (given_)
            return false;
        frame = image_;
        delayMs = 0;
        given_ = true;
        return true;
    }

private:
    QImage image_;
    bool given_ = false;
};

// A number of bytes: digits, or with k or M (kB, MB) for thousands and
// millions, as file sizes are counted on the web (2 MB is 2,000,000 bytes).
std::optional<qint64> byteCount(const QString &value)
{
    // Case-insensitive, spaces allowed around the number and unit: "2MB" gives 2 × 1,000,000 =
    // 2,000,000 and "500k" gives 500,000; "1.5MB" or "2 GB" do not match.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,15})\\s*(k|kb|m|mb)?\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(value);
    if (!match.hasMatch())
        return std::nullopt;
    qint64 bytes = match.captured(1).toLongLong();
    const QString unit = match.captured(2).toLower();
    if (unit.startsWith(QLatin1Char('k')))
        bytes *= 1000;
    else if (unit.startsWith(QLatin1Char('m')))
        bytes *= 1000000;
    // Zero is refused, and so is anything above 2^40 = 1,099,511,627,776 bytes.
    if (bytes < 1 || bytes > (qint64(1) << 40))
        return std::nullopt;
    return bytes;
}

// Throws on the first rule broken, naming the format as the user wrote it (a --format value or the
// output path).
void checkFits(const OutputKind &kind, const AnimationRequest &request, const QString &name)
{
    if (request.messenger && kind.animated != AnimatedFormat::Mp4)
        throw UsageError{text("--preset messenger 写 MP4 视频，而不是 %1（用 .mp4 或 --format mp4）",
                              "--preset messenger writes an MP4 video, not %1 (use .mp4 or --format mp4)")
                             .arg(name)};
    // Only the "webp" kind has a still WebP format, so --lossless with .gif or .mp4 is refused
    // too.
    if (request.lossless && kind.still != ImageFormat::Webp)
        throw UsageError{text("--lossless 只用于 WebP", "--lossless goes with WebP only")};
    // Only the explicitly given bounds count here, not those set by --preset.
    if (request.boundsGiven && !kind.animated)
        throw UsageError{text("--max-seconds、--max-bytes 和 --max-frames 只用于 gif、webp、apng 和 mp4，而不是 %1",
                              "--max-seconds, --max-bytes and --max-frames go with gif, webp, apng and mp4, not %1")
                             .arg(name)};
}

} // namespace

AnimationOptions::AnimationOptions()
    : still(option(QStringLiteral("still"),
                   text("动画图片只取第一帧，写成静态图片（GIF、APNG 为一帧，MP4 为一秒）。",
                        "Of an animated picture, write the first frame as a still (one frame in a GIF or APNG, one "
                        "second of MP4)."))),
      stillFrame(option(QStringLiteral("still-frame"), text("同 --still，但取第 N 帧（从 1 数起）。",
                                                            "As --still, with frame N (counted from 1)."),
                        QStringLiteral("N"))),
      maxSeconds(option(QStringLiteral("max-seconds"),
                        text("动画最多取前 S 秒（默认 %1）。", "At most the first S seconds of an animation (default %1).")
                            .arg(kDefaultMaxAnimationSeconds),
                        QStringLiteral("S"))),
      maxBytes(option(QStringLiteral("max-bytes"),
                      text("动画文件最多 B 字节（可写 2MB = 2000000、500k）：MP4 降低码率重编码，其他格式超出则失败。",
                           "At most B bytes of animated file (2MB meaning 2000000, 500k): an MP4 is encoded again at a "
                           "lower bitrate, another format fails when over."),
                      QStringLiteral("B"))),
      maxFrames(option(QStringLiteral("max-frames"),
                       text("动画最多取前 N 帧（默认 %1）。", "At most the first N frames of an animation (default %1).")
                           .arg(kDefaultMaxAnimationFrames),
                       QStringLiteral("N"))),
      lossless(option(QStringLiteral("lossless"), text("WebP 无损压缩。", "Lossless WebP."))),
      preset(option(QStringLiteral("preset"),
                    text("messenger：视频头像，MP4，800 × 800，前 10 秒，不超过 2 MB（--size、--max-seconds、"
                         "--max-bytes 可改）。",
                         "messenger: a video avatar, MP4, 800 x 800, the first 10 seconds, at most 2 MB (--size, "
                         "--max-seconds and --max-bytes change them)."),
                    QStringLiteral("messenger")))
{
}

// Seven options, in the order they are listed in the help.
std::vector<QCommandLineOption> AnimationOptions::all() const
{
    return {still, stillFrame, maxSeconds, maxBytes, maxFrames, lossless, preset};
}

AnimationRequest animationRequestFrom(const QCommandLineParser &parser, const RenderOptions &options,
                                      ExportSettings &settings)
{
    const AnimationOptions &o = options.animation;
    AnimationRequest request;
    if (parser.isSet(o.still) && parser.isSet(o.stillFrame))
        throw UsageError{text("--still 与 --still-frame 不能同时使用", "--still and --still-frame cannot go together")};
    if (parser.isSet(o.still))
        request.stillFrame = 1;
    // Frame numbers run from 1 to decode::kMaxAnimationFrames; --still is the same as
    // --still-frame 1.
    if (parser.isSet(o.stillFrame))
        request.stillFrame = intOption(parser.value(o.stillFrame), QStringLiteral("--still-frame"), 1,
                                       int(decode::kMaxAnimationFrames));
    // The value is trimmed and compared without case. The preset's size and shape give way to
    // --size and --shape, and because the explicit bounds are read after this block, --max-seconds
    // and --max-bytes override the preset's.
    if (parser.isSet(o.preset)) {
        if (parser.value(o.preset).trimmed().toLower() != QLatin1String("messenger"))
            throw UsageError{text("--preset 只能是 messenger，而不是“%1”", "--preset takes messenger, not \"%1\"")
                                 .arg(parser.value(o.preset))};
        const AnimatedOptions preset = messengerVideoOptions();
        request.messenger = true;
        request.maxSeconds = preset.maxSeconds;
        request.maxBytes = preset.maxBytes;
        if (!parser.isSet(options.size))
            settings.size = preset.side;
        if (!parser.isSet(options.shape))
            settings.round = preset.round;
    }
    // At most 24 × 3600 = 86,400 seconds.
    if (parser.isSet(o.maxSeconds))
        request.maxSeconds = intOption(parser.value(o.maxSeconds), QStringLiteral("--max-seconds"), 1, 24 * 3600);
    if (parser.isSet(o.maxFrames))
        request.maxFrames = intOption(parser.value(o.maxFrames), QStringLiteral("--max-frames"), 1,
                                      int(decode::kMaxAnimationFrames));
    if (parser.isSet(o.maxBytes)) {
        request.maxBytes = byteCount(parser.value(o.maxBytes));
        if (!request.maxBytes)
            throw UsageError{text("--max-bytes 需要字节数（如 2000000、2MB、500k），而不是“%1”",
                                  "--max-bytes takes a number of bytes (2000000, 2MB, 500k), not \"%1\"")
                                 .arg(parser.value(o.maxBytes))};
    }
    request.lossless = parser.isSet(o.lossless);
    request.boundsGiven = parser.isSet(o.maxSeconds) || parser.isSet(o.maxBytes) || parser.isSet(o.maxFrames);
    return request;
}

// "webp" is checked first and gets both a still and an animated format, so a WebP output is
// animated only when there is an animation to write. A key known to animatedFormatFromKey is
// always written animated; any other name must be a still format. An unknown name gives nullopt.
std::optional<OutputKind> outputKindNamed(const QString &name)
{
    const QString wanted = name.trimmed().toLower();
    OutputKind kind;
    if (wanted == QLatin1String("webp")) {
        kind.still = ImageFormat::Webp;
        kind.animated = AnimatedFormat::Webp;
        kind.extension = wanted;
        return kind;
    }
    if (const auto animated = animatedFormatFromKey(wanted)) {
        kind.animated = animated;
        kind.alwaysAnimated = true;
        kind.extension = QString::fromLatin1(animatedFormatInfo(*animated).extension);
        return kind;
    }
    if (const auto still = formatNamed(wanted)) {
        kind.still = *still;
        kind.extension = formatExtension(*still);
        return kind;
    }
    return std::nullopt;
}

QString outputKindList() { return QStringLiteral("png, jpg, webp, bmp, gif, apng, mp4"); }

// Precedence: --format, then MP4 for "-" with the messenger preset, then PNG for "-", then the
// output's suffix, e.g. "out.gif" gives "gif" and "a.tar.webp" gives "webp". A path with no known
// suffix is refused.
OutputKind outputKindFor(const QString &output, const std::optional<QString> &format, const AnimationRequest &request)
{
    const bool toStdout = output == QLatin1String("-");
    if (format) {
        const auto kind = outputKindNamed(*format);
        if (!kind)
            throw UsageError{text("--format 只能是 %1，而不是“%2”", "--format takes %1, not \"%2\"").arg(outputKindList(), *format)};
        checkFits(*kind, request, *format);
        return *kind;
    }
    if (toStdout && request.messenger)
        return *outputKindNamed(QStringLiteral("mp4"));
    const auto kind = outputKindNamed(toStdout ? QStringLiteral("png") : QFileInfo(output).suffix());
    if (!kind)
        throw UsageError{text("无法从“%1”看出格式（用 %2 或 --format）", "cannot tell the format of \"%1\" (use %2 or --format)")
                             .arg(output, formatExtensionList() + QStringLiteral(" .gif .apng .mp4"))};
    checkFits(*kind, request, output);
    return *kind;
}

OutputKind batchOutputKind(const std::optional<QString> &format, const AnimationRequest &request)
{
    // With no --format a batch is written as PNG, or as MP4 under the messenger preset.
    const QString name = format.value_or(request.messenger ? QStringLiteral("mp4") : QStringLiteral("png"));
    const auto kind = outputKindNamed(name);
    if (!kind)
        throw UsageError{text("--format 只能是 %1，而不是“%2”", "--format takes %1, not \"%2\"").arg(outputKindList(), name)};
    checkFits(*kind, request, name);
    return *kind;
}

// Returns the zero-based frame index. No still frame, or frame 1, gives 0 without decoding
// anything; otherwise the picture is decoded to count its frames, and a picture that does not play
// as an animation counts as one frame. Example: --still-frame 3 on a five-frame GIF gives 2; on a
// still picture, or with no picture, it is refused as having 1 frame.
std::size_t stillFrameIndex(const render::Composition &composition, const AnimationRequest &request,
                            const QString &pictureShown)
{
    if (!request.stillFrame || *request.stillFrame <= 1)
        return 0;
    std::size_t frames = 1;
    if (composition.hasPicture()) {
        const decode::DecodedPicture picture = decode::decodePicture(bytesOf(composition.pictureBytes));
        if (picture.isNull())
            throw UsageError{pictureRefusal(pictureShown, picture.status)};
        if (const auto source = decode::playAnimation(picture))
            frames = source->frameCount();
    }
    if (std::size_t(*request.stillFrame) > frames)
        throw UsageError{text("--still-frame %1：图片只有 %2 帧", "--still-frame %1: the picture has %2 frame(s)")
                             .arg(*request.stillFrame)
                             .arg(frames)};
    return std::size_t(*request.stillFrame - 1);
}

QByteArray encodeStill(const QImage &image, ImageFormat format, bool round, bool lossless)
{
    // Lossless WebP goes straight to the WebP encoder; every other case goes through encodeAvatar
    // with the shape.
    if (lossless && format == ImageFormat::Webp)
        return encodeWebp(image, true);
    return encodeAvatar(image, format, round);
}

// Returns false when the caller must write a still instead: the kind has no animated format, a
// still frame was asked for in a format that has a still form (WebP), or the source is not
// animated and the kind is not always animated. Example: --still with out.webp gives false, but
// with out.gif gives a one-frame GIF.
bool writeAnimated(const render::Composition &composition, const ExportSettings &settings, const OutputKind &kind,
                   const AnimationRequest &request, const QString &path, bool toStdout, const QString &pictureShown)
{
    if (!kind.animated || (!kind.alwaysAnimated && request.stillFrame))
        return false;
    // Under the messenger preset the preset's options are the base, so only the fields not set
    // below keep the preset's values.
    AnimatedOptions options = request.messenger ? messengerVideoOptions() : AnimatedOptions();
    options.format = *kind.animated;
    options.side = settings.size;
    options.round = settings.round;
    options.background = render::backgroundColourOf(composition).rgb();
    options.lossless = request.lossless;
    options.maxFrames = request.maxFrames;
    options.maxSeconds = request.maxSeconds;
    options.maxBytes = request.maxBytes;
    // A video's sides are even: the frames are drawn at the side it has.
    const int side = options.format == AnimatedFormat::Mp4 ? options.side + (options.side & 1) : options.side;
    const render::Shape shape = settings.round ? render::Shape::Round : render::Shape::Square;

    std::unique_ptr<FrameProducer> producer;
    if (request.stillFrame) {
        const std::size_t index = stillFrameIndex(composition, request, pictureShown);
        decode::DecodeStatus status = decode::DecodeStatus::Ok;
        // The status reports a picture that cannot be decoded, which is refused with the same
        // message as elsewhere.
        QImage image = render::renderAvatar(composition, side, shape, index, &status);
        if (status != decode::DecodeStatus::Ok)
            throw UsageError{pictureRefusal(pictureShown, status)};
        producer = std::make_unique<OneFrame>(std::move(image));
    } else {
        auto frames = std::make_unique<render::AnimationFrames>(composition, side, shape);
        // A still written as a still is decoded (and refused) by the still's own way.
        if (!frames->isAnimated() && !kind.alwaysAnimated)
            return false;
        if (frames->pictureStatus() != decode::DecodeStatus::Ok)
            throw UsageError{pictureRefusal(pictureShown, frames->pictureStatus())};
        // The loop count of the source animation is carried into the file.
        options.loopCount = frames->loopCount();
        producer = std::move(frames);
    }

    // Standard output gets the file once it is whole.
    std::unique_ptr<QTemporaryDir> temporary;
    QString target = path;
    // The QTemporaryDir removes itself and the file in it when it goes out of scope at return or
    // throw.
    if (toStdout) {
        temporary = std::make_unique<QTemporaryDir>();
        if (!temporary->isValid())
            throw WorkFailure{text("无法建立临时文件夹", "cannot make a temporary folder")};
        target = temporary->filePath(QStringLiteral("avatar.") + kind.extension);
    }
    // The file's extension comes from the kind so the encoder writes to a file name of the right
    // type.
    const EncodeResult result = encodeAnimation(*producer, options, target);
    const QString shown = toStdout ? text("标准输出", "standard output") : QDir::toNativeSeparators(path);
    if (!result.ok())
        throw WorkFailure{text("无法写入 %1：%2", "cannot write %1: %2").arg(shown, result.reason(isChineseLocale()))};
    // Trimming is only a note on standard error; the file is still written and the call succeeds.
    // The duration is shown with one decimal, e.g. 10000 ms as 10.0.
    if (result.trimmed)
        printError(text("注意：%1 只写入了前 %2 帧（%3 秒）；--max-frames、--max-seconds 可以放宽",
                        "note: %1 holds the first %2 frames (%3 s) only; --max-frames and --max-seconds raise the bound")
                       .arg(shown)
                       .arg(result.frames)
                       .arg(double(result.durationMs) / 1000.0, 0, 'f', 1));
    if (toStdout) {
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly))
            throw WorkFailure{text("无法写到标准输出", "cannot write to standard output")};
        const QByteArray bytes = file.readAll();
        // A short write or a failed flush counts as a failure, since the reader of standard output
        // would otherwise get a cut file.
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) || std::fflush(stdout) != 0)
            throw WorkFailure{text("无法写到标准输出", "cannot write to standard output")};
    }
    // True tells the caller the animated output is complete and no still is to be written.
    return true;
}

} // namespace tilvane::cli
