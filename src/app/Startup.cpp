#include "app/Startup.h"

#include "core/ApplicationIcon.h"

#include "app/WindowBuilder.h"
#include "app/WindowDefinition.h"
#include "core/FontRecord.h"
#include "core/StartupTrace.h"
#include "controls/ExportDialog.h"
#include "controls/FontDialog.h"
#include "platform/QtPlatform.h"

#include <QApplication>
#include <fontconfig/fontconfig.h>
#include <thread>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tilvane {

void ExitStep::runOnce()
{
    if (timesRun_ > 0 || !step_)
        return;
    ++timesRun_;
    step_();
}

namespace {

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(drawApplicationIcon(size)));
    return icon;
}

} // namespace

int runProgram(Platform &platform, const StartupOptions &options, const HandlerTable &handlers,
               ExitStep &exitStep)
{
    QString reason;
    const auto fatal = [&](const QString &what) {
        // The box has no room for the reason; whoever started us can read it.
        if (!reason.isEmpty())
            std::fprintf(stderr, "tilvane: %s\n", reason.toUtf8().constData());
        platform.messageBox(nullptr, QStringLiteral("Tilvane"), what, MessageIcon::Error);
        exitStep.runOnce();
        return kFatalExitCode;
    };

    const auto definition =
        options.definition ? parseWindowDefinition(*options.definition, &reason) : std::nullopt;
    if (!options.definition)
        reason = QStringLiteral("the window definition could not be read");
    if (!definition)
        return fatal(QStringLiteral("无法读取窗口定义，程序无法启动。"));
    traceStartupStep("definition");

    // The start routine has nothing to do; then the exit step is registered.
    exitStep.registerStep(options.exitRoutine);

    // Everything the program shows speaks the default GUI font; made the
    // application's too, the edit boxes' documents are not first laid out in
    // the desktop's Latin font (a face loaded for nothing at start-up), and
    // Qt's own dialogs and menus match the window.
    if (const auto record = FontRecord::parse(platform.defaultGuiFontRecord()))
        QApplication::setFont(qfontFromRecord(*record, QApplication::font()));
    std::unique_ptr<MainWindow> window = buildMainWindow(*definition, platform, handlers, &reason);
    if (!window)
        return fatal(QStringLiteral("无法创建主窗口，程序无法启动。"));
    traceStartupStep("window_built");

    if (options.windowActions)
        options.windowActions(*window);
    traceStartupStep("window_actions");
    window->setWindowIcon(qApp->windowIcon());
    showMainWindow(*window);
    traceStartupStep("shown");
    int code = 0;
    if (options.runLoop)
        code = QApplication::exec();
    window.reset();
    exitStep.runOnce();
    return code;
}

void enterProgramFolder(const char *argv0)
{
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && argv0)
        program = std::filesystem::absolute(argv0, ec);
    if (!ec && program.has_parent_path())
        std::filesystem::current_path(program.parent_path(), ec);
}

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("Tilvane"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    traceStartupStep("style");
    QApplication::setWindowIcon(applicationIcon());
    traceStartupStep("icon");
    installFontSubstitutions();
    traceStartupStep("font_substitutions");
    // The desktop's own dialogs (files, colours, message box buttons) speak
    // the same language as the window. Kept for the life of the process.
    static QTranslator qtTranslator;
    if (qtTranslator.isEmpty()
        && qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    traceStartupStep("translation");
}

int startup(int argc, char **argv, const HandlerTable &handlers, std::function<void()> exitRoutine,
            std::function<void(MainWindow &)> windowActions)
{
    enterProgramFolder(argc > 0 ? argv[0] : nullptr);
    // fontconfig reads its configuration and caches on the other core while
    // the application connects to the display; Qt's font database then
    // finds it ready. Joined before anything can ask for a font.
    std::thread fontconfigWarmUp([] { FcInit(); });
    QApplication app(argc, argv);
    fontconfigWarmUp.join();
    traceStartupStep("application");
    setUpApplication();

    QtPlatform platform(showFontDialog, showExportDialog);
    ExitStep exitStep;
    StartupOptions options;
    options.exitRoutine = std::move(exitRoutine);
    options.windowActions = std::move(windowActions);
    const QByteArray source = builtInWindowDefinition();
    if (!source.isEmpty())
        options.definition = source;
    return runProgram(platform, options, handlers, exitStep);
}

} // namespace tilvane
