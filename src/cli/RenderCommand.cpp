/*
 * Runs `tilvane render` with no window. It parses the options, then answers help and the
 * colour-name list, and refuses stray arguments, all before Qt starts. Next it starts an offscreen
 * QGuiApplication and builds the settings, the animation request, the composition and the frame
 * rule. A batch goes to renderBatch. Otherwise the composition is framed on a face when asked, and
 * renderOne writes a single file or standard output. UsageError maps to kUsageError and
 * WorkFailure to kWorkFailed, each with its message printed.
 */
#include "cli/RenderCommand.h"

#include "cli/AnimationOutput.h"
#include "cli/Batch.h"
#include "cli/FaceFrame.h"
#include "cli/Reasons.h"
#include "cli/RenderOptions.h"
#include "core/ColourNames.h"
#include "core/FontRecord.h"
#include "core/HelpText.h"
#include "core/Texts.h"
#include "encode/Encoders.h"
#include "platform/AtomicFile.h"
#include "platform/QtPlatform.h"
#include "render/Avatar.h"
#include "render/OverlayText.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>

namespace tilvane::cli {
namespace {

QString helpText(const RenderOptions &options)
{
    HelpPage page;
    page.usage = text("tilvane render [选项]", "tilvane render [options]");
    page.description = text("不开窗口，制作头像文件。", "Make avatar files with no window.");
    page.options = options.all();
    page.epilogue = text("只给出的文字才会画上：--text1 文字1 --text2 文字2 --size 102 -o x.bmp 得到的文件与窗口启动时"
                         "“生成/保存”保存的相同。\n"
                         "动画图片（GIF、WebP）写成 .gif、.webp、.mp4 或 --format apng 时保留动画，每一帧都画上文字；"
                         "写成 .png、.jpg、.bmp 取第一帧（--still-frame 取别的帧）。动画最多取前 1000 帧或 60 秒"
                         "（--max-frames、--max-seconds 可以放宽）。\n"
                         "退出状态：0 全部完成；1 工作中失败（写入或编码失败，或批量中有失败的行）；"
                         "2 用法错误（选项错误，找不到图片或输出文件夹），此时不写任何文件。",
                         "Only the texts given are drawn: --text1 文字1 --text2 文字2 --size 102 -o x.bmp makes the file "
                         "the window's save button makes at start.\n"
                         "An animated picture (GIF, WebP) written as .gif, .webp, .mp4 or --format apng keeps its "
                         "animation, with the texts on every frame; as .png, .jpg or .bmp it gives the first frame "
                         "(--still-frame another). An animation is cut after 1000 frames or 60 seconds unless "
                         "--max-frames or --max-seconds raise that.\n"
                         "Exit status: 0 when every avatar was made; 1 when something failed while working (a write or "
                         "an encode, or a batch row); 2 on a usage error (a bad option, a missing picture or output "
                         "folder), with nothing written.");
    return formatHelp(page);
}

int renderOne(const render::Composition &composition, ExportSettings settings, const QString &output,
              const std::optional<QString> &format, const AnimationRequest &request, const QString &pictureShown)
{
    // "-" means standard output, so there is no path and no folder to check.
    const bool toStdout = output == QLatin1String("-");
    const OutputKind kind = outputKindFor(output, format, request);
    const QString path = toStdout ? QString() : QFileInfo(output).absoluteFilePath();
    // The folder is checked before anything is rendered, so a missing folder is a usage error and
    // nothing gets written.
    if (!toStdout && !QFileInfo(QFileInfo(path).absolutePath()).isDir())
        throw UsageError{text("无法写入 %1：文件夹不存在", "cannot write %1: the folder does not exist")
                             .arg(QDir::toNativeSeparators(path))};
    // writeAnimated returns true when it has already written an animated output; otherwise a still
    // is made in kind.still.
    if (writeAnimated(composition, settings, kind, request, path, toStdout, pictureShown))
        return kDone;
    settings.format = kind.still;

    decode::DecodeStatus status = decode::DecodeStatus::Ok;
    // For an animated picture this picks which frame becomes the still.
    const std::size_t frame = stillFrameIndex(composition, request, pictureShown);
    QImage image = render::renderAvatar(composition, settings.size,
                                        settings.round ? render::Shape::Round : render::Shape::Square, frame, &status);
    // A picture that does not decode is a usage error (exit 2), as the help text promises.
    if (status != decode::DecodeStatus::Ok)
        throw UsageError{pictureRefusal(pictureShown, status)};
    // Formats without alpha get the corners in the background colour.
    if (settings.round && !formatHasAlpha(settings.format))
        image = render::flattenOnto(image, render::backgroundColourOf(composition));
    const QByteArray bytes = encodeStill(image, settings.format, settings.round, request.lossless);
    // Empty bytes mean the encoder failed, which is a work failure (exit 1).
    if (bytes.isEmpty())
        throw WorkFailure{text("无法编码头像", "the avatar could not be encoded")};
    if (toStdout) {
        // Both a short write and a failed flush are caught, so a closed pipe is reported here.
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) || std::fflush(stdout) != 0)
            throw WorkFailure{text("无法写到标准输出", "cannot write to standard output")};
        return kDone;
    }
    const WriteResult written = writeFileAtomically(path, bytes);
    if (!written.ok())
        throw WorkFailure{text("无法写入 %1：%2", "cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(path), describe(written, isChineseLocale()))};
    return kDone;
}

} // namespace

int runRender(int argc, char **argv)
{
    QStringList args;
    // The second argument, the word after the program name, is left out, so the parser sees the
    // program name followed by options only.
    for (int i = 0; i < argc; ++i)
        if (i != 1)
            args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(text("不开窗口，制作头像文件。", "Make avatar files with no window."));
    const RenderOptions options;
    options.addTo(parser);
    if (!parser.parse(args)) {
        // The callback adds the same options to a fresh parser, which commandLineErrorText uses to
        // word the error.
        printError(commandLineErrorText([&options](QCommandLineParser &again) { options.addTo(again); }, args));
        return kUsageError;
    }
    // Help and the colour-name list print and return before any Qt application exists.
    if (parser.isSet(options.help)) {
        std::fputs(helpText(options).toLocal8Bit().constData(), stdout);
        return kDone;
    }
    if (parser.isSet(options.colourNames)) {
        std::fputs(colourNameListing(isChineseLocale()).toLocal8Bit().constData(), stdout);
        return kDone;
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError(text("多余的参数：%1", "unexpected argument: %1").arg(parser.positionalArguments().first()));
        return kUsageError;
    }

    // No window and no display: Qt draws into images only. Its notes about
    // the desktop session mean nothing here and would bury the one line an
    // error gets.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only critical and fatal messages reach stderr, each prefixed with tilvane:.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "tilvane: %s\n", message.toLocal8Bit().constData());
    });
    // Qt is given only the program name, so it never parses render's options.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    // The faces the window's texts name, and its default font, as the window has them.
    installFontSubstitutions();
    // The window's default font record is applied only when it parses.
    if (const auto record = FontRecord::parse(QtPlatform().defaultGuiFontRecord()))
        render::setDefaultGuiFontRecord(*record);
    try {
        ExportSettings settings = exportSettingsFrom(parser, options);
        const AnimationRequest animation = animationRequestFrom(parser, options, settings);
        const std::optional<QString> format =
            parser.isSet(options.format) ? std::optional<QString>(parser.value(options.format)) : std::nullopt;
        render::Composition composition = compositionFrom(parser, options);
        const FrameRule frame = frameRuleFrom(parser, options);
        if (parser.isSet(options.batch)) {
            // A batch names its outputs itself, so -o is refused and --out-dir is required.
            if (parser.isSet(options.output))
                throw UsageError{text("--batch 与 -o 不能同时使用（用 --out-dir）", "--batch and -o cannot go together (use --out-dir)")};
            if (!parser.isSet(options.outDir))
                throw UsageError{text("--batch 需要 --out-dir", "--batch needs --out-dir")};
            BatchRequest request;
            request.csvPath = parser.value(options.batch);
            request.outDir = parser.value(options.outDir);
            request.kind = batchOutputKind(format, animation);
            request.animation = animation;
            request.encoding = parser.value(options.encoding);
            request.frame = frame;
            // Face finding is checked once, before any row, so a batch without it fails as a usage
            // error before writing anything.
            if (frame == FrameRule::Face)
                requireFaceFinding();
            return renderBatch(composition, settings, request);
        }
        if (!parser.isSet(options.output))
            throw UsageError{text("请用 -o 指定输出文件（或用 --batch）", "no output: give -o FILE (or --batch)")};
        // These two options only make sense with a batch, so they are refused here.
        if (parser.isSet(options.outDir) || parser.isSet(options.encoding))
            throw UsageError{text("--out-dir 和 --encoding 只用于 --batch", "--out-dir and --encoding go with --batch only")};
        // No face is no failure: said after the avatar is written.
        QString note;
        // Framing edits the composition before rendering. The note is printed only after renderOne
        // returns, so a failed write never shows it.
        if (frame == FrameRule::Face && frameOnLargestFace(composition) == FaceOutcome::NoFace)
            note = noFaceNote(parser.isSet(options.picture) ? parser.value(options.picture)
                                                            : QFileInfo(composition.pictureName).fileName());
        // pictureShown is the raw --picture value, which is empty when the picture came from a
        // project.
        const int done = renderOne(composition, settings, parser.value(options.output), format, animation,
                                   parser.value(options.picture));
        if (!note.isEmpty())
            printError(note);
        return done;
    } catch (const UsageError &error) {
        printError(error.message);
        return kUsageError;
    } catch (const WorkFailure &failure) {
        printError(failure.message);
        return kWorkFailed;
    }
}

} // namespace tilvane::cli
