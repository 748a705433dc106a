#include "cli/RenderCommand.h"

#include "cli/Batch.h"
#include "cli/RenderOptions.h"
#include "core/FontRecord.h"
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

QString helpText(QCommandLineParser &parser)
{
    QString help = parser.helpText();
    help.replace(QStringLiteral("<executable_name> [options]"), QStringLiteral("tilvane render [options]"));
    help += QLatin1Char('\n')
            + text("退出状态：0 全部完成；1 工作中失败（写入或编码失败，或批量中有失败的行）；"
                   "2 用法错误（选项错误，找不到图片或输出文件夹），此时不写任何文件。\n",
                   "Exit status: 0 when every avatar was made; 1 when something failed while working (a write or an "
                   "encode, or a batch row); 2 on a usage error (a bad option, a missing picture or output folder), "
                   "with nothing written.\n");
    return help;
}

int renderOne(const render::Composition &composition, ExportSettings settings, const QString &output)
{
    const bool toStdout = output == QLatin1String("-");
    if (toStdout) {
        settings.format = ImageFormat::Png;
    } else if (!formatFromFileName(output, &settings.format)) {
        throw UsageError{text("无法从“%1”看出格式（用 %2）", "cannot tell the format of \"%1\" (use %2)")
                             .arg(output, formatExtensionList())};
    }
    const QString path = toStdout ? QString() : QFileInfo(output).absoluteFilePath();
    if (!toStdout && !QFileInfo(QFileInfo(path).absolutePath()).isDir())
        throw UsageError{text("无法写入 %1：文件夹不存在", "cannot write %1: the folder does not exist")
                             .arg(QDir::toNativeSeparators(path))};

    decode::DecodeStatus status = decode::DecodeStatus::Ok;
    QImage image = render::renderAvatar(composition, settings.size,
                                        settings.round ? render::Shape::Round : render::Shape::Square, 0, &status);
    if (status != decode::DecodeStatus::Ok)
        throw UsageError{text("%1 不是可以显示的图片", "%1 is not a picture that can be shown").arg(composition.pictureName)};
    // Formats without alpha get the corners in the background colour.
    if (settings.round && !formatHasAlpha(settings.format))
        image = render::flattenOnto(image, render::backgroundColourOf(composition));
    const QByteArray bytes = encodeAvatar(image, settings.format, settings.round);
    if (bytes.isEmpty())
        throw WorkFailure{text("无法编码头像", "the avatar could not be encoded")};
    if (toStdout) {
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
    for (int i = 0; i < argc; ++i)
        if (i != 1)
            args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(text("不开窗口，制作头像文件。", "Make avatar files with no window."));
    const RenderOptions options;
    options.addTo(parser);
    if (!parser.parse(args)) {
        printError(parser.errorText());
        return kUsageError;
    }
    if (parser.isSet(options.help)) {
        std::fputs(helpText(parser).toLocal8Bit().constData(), stdout);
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
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "tilvane: %s\n", message.toLocal8Bit().constData());
    });
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    // The faces the window's texts name, and its default font, as the window has them.
    installFontSubstitutions();
    if (const auto record = FontRecord::parse(QtPlatform().defaultGuiFontRecord()))
        render::setDefaultGuiFontRecord(*record);
    try {
        ExportSettings settings = exportSettingsFrom(parser, options);
        const render::Composition composition = compositionFrom(parser, options);
        if (parser.isSet(options.batch)) {
            if (parser.isSet(options.output))
                throw UsageError{text("--batch 与 -o 不能同时使用（用 --out-dir）", "--batch and -o cannot go together (use --out-dir)")};
            if (!parser.isSet(options.outDir))
                throw UsageError{text("--batch 需要 --out-dir", "--batch needs --out-dir")};
            // A project's first text names its rows as --text1 would.
            const QString firstText = options.texts.empty() ? QString()
                                      : parser.isSet(options.project) && !parser.isSet(options.texts.front())
                                          ? composition.texts.front().caption
                                          : parser.value(options.texts.front());
            return renderBatch(composition, firstText, settings, parser.value(options.batch), parser.value(options.outDir),
                               parser.isSet(options.format) ? parser.value(options.format) : QStringLiteral("png"));
        }
        if (!parser.isSet(options.output))
            throw UsageError{text("请用 -o 指定输出文件（或用 --batch）", "no output: give -o FILE (or --batch)")};
        if (parser.isSet(options.outDir) || parser.isSet(options.format))
            throw UsageError{text("--out-dir 和 --format 只用于 --batch", "--out-dir and --format go with --batch only")};
        return renderOne(composition, settings, parser.value(options.output));
    } catch (const UsageError &error) {
        printError(error.message);
        return kUsageError;
    } catch (const WorkFailure &failure) {
        printError(failure.message);
        return kWorkFailed;
    }
}

} // namespace tilvane::cli
