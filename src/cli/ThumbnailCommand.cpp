/*
 * Makes a square PNG thumbnail of a project file for file managers, with no display. runThumbnail
 * parses a size and two paths. For sizes up to the stored thumbnail's side, it reuses the PNG
 * stored in the project when it can be read. Otherwise renderProject starts an offscreen Qt
 * application, opens the project and renders it. The result is scaled to the exact side, encoded
 * and written atomically. UsageError and WorkFailure map to their exit statuses.
 */
#include "cli/ThumbnailCommand.h"

#include "cli/RenderOptions.h"
#include "core/FontRecord.h"
#include "core/Sizes.h"
#include "core/Texts.h"
#include "document/ProjectFile.h"
#include "encode/Encoders.h"
#include "platform/AtomicFile.h"
#include "platform/QtPlatform.h"
#include "render/Avatar.h"
#include "render/OverlayText.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace tilvane::cli {
namespace {

// File managers ask for 128 to 1024; more than an export's largest side is
// never needed.
constexpr int kMaxThumbnailSide = kMaxAvatarSide;

// A local path, given as one or as a file: URL.
QString localPath(const QString &argument)
{
    // A file: URL becomes its local path; any other argument, including a plain path, is used
    // unchanged.
    const QUrl url(argument);
    return url.isLocalFile() ? url.toLocalFile() : argument;
}

// The stored thumbnail is missing or cannot be decoded: the project itself may
// still be fine, so it is rendered instead.
bool thumbnailOnlyIsMissing(const document::ProjectProblem &problem)
{
    using Fault = document::ProjectProblem::Fault;
    // Only faults of the thumbnail.png entry itself count; any other problem with the project
    // still fails the command.
    return problem.subject == QLatin1String("thumbnail.png")
           && (problem.fault == Fault::MissingEntry || problem.fault == Fault::DamagedEntry
               || problem.fault == Fault::EntryTooLarge || problem.fault == Fault::UnreadableEntry);
}

// The project drawn at side, with fonts as the window has them; Qt on its
// offscreen platform, so no display is needed.
QImage renderProject(const QString &input, int side, char *program)
{
    // The platform variable must be set before the QGuiApplication below is constructed, or Qt
    // would look for a real display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only critical and fatal Qt messages reach standard error, so warnings do not clutter a file
    // manager's logs.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "tilvane: %s\n", message.toLocal8Bit().constData());
    });
    // QGuiApplication keeps a reference to argc, so these locals must outlive app, which they do
    // because both end with this function.
    int qtArgc = 1;
    char *qtArgv[] = {program, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    // Font substitutions and the default GUI font are installed before rendering, so text falls
    // back to the same fonts it does in the window.
    installFontSubstitutions();
    if (const auto record = FontRecord::parse(QtPlatform().defaultGuiFontRecord()))
        render::setDefaultGuiFontRecord(*record);
    const document::OpenedProject opened = document::openProject(input);
    if (!opened.ok())
        throw WorkFailure{document::describe(opened.problem, isChineseLocale())};
    // A picture that cannot be shown leaves the background, as on the canvas.
    return render::renderAvatar(opened.composition, std::clamp(side, kMinAvatarSide, kMaxAvatarSide));
}

} // namespace

// argv[1], the "thumbnail" word, is skipped so the parser sees the program name followed by this
// command's own options and arguments.
int runThumbnail(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        if (i != 1)
            args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, text("显示此帮助。", "Show this help."));
    const QCommandLineOption sizeOption(QStringLiteral("size"),
                                        text("缩略图的边长，1 到 %1 像素（默认 256）。", "The thumbnail's side, 1 to %1 pixels (default 256).")
                                            .arg(kMaxThumbnailSide),
                                        QStringLiteral("N"));
    parser.addOption(help);
    parser.addOption(sizeOption);
    parser.addPositionalArgument(QStringLiteral("INPUT"), text("项目文件（.tilvane）。", "The project file (.tilvane)."));
    parser.addPositionalArgument(QStringLiteral("OUTPUT"), text("要写的 PNG 文件。", "The PNG file to write."));
    parser.setApplicationDescription(text("为文件管理器制作项目文件的缩略图（PNG）。", "Make a project file's thumbnail (PNG) for file managers."));
    if (!parser.parse(args)) {
        printError(parser.errorText());
        return kUsageError;
    }
    if (parser.isSet(help)) {
        QString helpText = parser.helpText();
        // The parser's generic usage line is rewritten to show the real command.
        helpText.replace(QStringLiteral("<executable_name> [options]"), QStringLiteral("tilvane thumbnail [options]"));
        std::fputs(helpText.toLocal8Bit().constData(), stdout);
        return kDone;
    }
    try {
        if (parser.positionalArguments().size() != 2)
            throw UsageError{text("需要两个参数：项目文件和输出的 PNG 文件", "two arguments are needed: the project file and the PNG to write")};
        // With no --size, the default is the project's stored thumbnail side. For example, 1024 is
        // accepted up to kMaxThumbnailSide.
        const int side = parser.isSet(sizeOption) ? intOption(parser.value(sizeOption), QStringLiteral("--size"), 1, kMaxThumbnailSide)
                                                  : document::kProjectThumbnailSide;
        const QString input = localPath(parser.positionalArguments().at(0));
        const QString output = QFileInfo(localPath(parser.positionalArguments().at(1))).absoluteFilePath();

        QImage image;
        // A stored thumbnail is only worth reading when it is no larger than needed. For bigger
        // sides, the project is rendered directly so the image is not blown up.
        if (side <= document::kProjectThumbnailSide) {
            const document::ProjectThumbnail stored = document::readProjectThumbnail(input);
            // A missing or damaged stored thumbnail leaves image null, so the project is rendered
            // below instead; any other problem ends the run.
            if (!stored.problem.ok() && !thumbnailOnlyIsMissing(stored.problem))
                throw WorkFailure{document::describe(stored.problem, isChineseLocale())};
            image = stored.image;
        }
        if (image.isNull())
            image = renderProject(input, side, argv[0]);
        // A stored thumbnail of a different side, for example 256 asked of a larger stored one, is
        // scaled to exactly side by side, ignoring aspect ratio.
        if (image.size() != QSize(side, side))
            image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QByteArray png = encodePng(image);
        if (png.isEmpty())
            throw WorkFailure{text("无法编码缩略图", "the thumbnail could not be encoded")};
        // The write is atomic, so a failed write does not leave a half-written PNG at the output
        // path.
        const WriteResult written = writeFileAtomically(output, png);
        if (!written.ok())
            throw WorkFailure{text("无法写入 %1：%2", "cannot write %1: %2")
                                  .arg(QDir::toNativeSeparators(output), describe(written, isChineseLocale()))};
        return kDone;
    } catch (const UsageError &error) {
        printError(error.message);
        return kUsageError;
    } catch (const WorkFailure &failure) {
        printError(failure.message);
        return kWorkFailed;
    }
}

} // namespace tilvane::cli
