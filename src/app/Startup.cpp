#include "app/Startup.h"

#include "core/ApplicationIcon.h"

#include "app/WindowBuilder.h"
#include "core/WindowDefinition.h"
#include "core/FontRecord.h"
#include "core/StartupTrace.h"
#include "core/Texts.h"
#include "controls/ExportDialog.h"
#include "controls/FontDialog.h"
#include "platform/QtPlatform.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <system_error>
#include <thread>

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

// The window's icon is the window manager's, not part of what the window
// paints: drawn and handed over once the first paint is done, it costs the
// first paint nothing.
class IconAfterFirstPaint : public QObject {
public:
    explicit IconAfterFirstPaint(QWidget &window) : QObject(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, watched, [watched] {
                QApplication::setWindowIcon(applicationIcon());
                static_cast<QWidget *>(watched)->setWindowIcon(QApplication::windowIcon());
            });
        }
        return false;
    }
};

void setIconAfterFirstPaint(QWidget &window) { new IconAfterFirstPaint(window); }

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

    const auto definition = options.parsedDefinition ? options.parsedDefinition
                            : options.definition     ? parseWindowDefinition(*options.definition, &reason)
                                                     : std::nullopt;
    if (!options.definition && !options.parsedDefinition)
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
    if (options.iconAfterFirstPaint)
        setIconAfterFirstPaint(*window);
    else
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

void setUpApplication(bool withIcon)
{
    QApplication::setApplicationName(QStringLiteral("Tilvane"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    traceStartupStep("style");
    if (withIcon)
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

StartupWarmUp::StartupWarmUp(std::function<void()> whenRead)
{
    // Qt takes the first thread that touches it (a QObject, a thread of its
    // own) for the main thread, and the warm-up reads the definition through
    // a QFile: this thread claims it first, or the warm-up thread could win
    // the race and the window would live outside Qt's GUI thread.
    QThread::currentThread();
    thread_ = std::thread([this, whenRead = std::move(whenRead)] {
        FcInit();
        source = builtInWindowDefinition();
        if (!source.isEmpty())
            parsed = parseWindowDefinition(source);
        if (whenRead)
            whenRead();
    });
}

StartupWarmUp::~StartupWarmUp() { join(); }

void StartupWarmUp::join()
{
    if (thread_.joinable())
        thread_.join();
}

namespace {

QtMessageHandler qtHandlerBeforeApplication = nullptr;

// Qt ends the process with abort() (and a core dump) when no display can be
// opened, as when the program is started over ssh or before the desktop is
// up. That is a start-up failure like any other: Qt's reason, a hint, and a
// plain exit.
void exitWhenNoDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qtHandlerBeforeApplication)
        qtHandlerBeforeApplication(type, context, message);
    if (type != QtFatalMsg)
        return;
    printError(text("窗口无法在这里显示（DISPLAY=%1）；“tilvane render”不需要显示器也能制作头像。",
                    "the window cannot be shown here (DISPLAY=%1); \"tilvane render\" makes avatars without a display.")
                   .arg(QString::fromLocal8Bit(qgetenv("DISPLAY"))));
    std::fflush(stderr);
    std::_Exit(kFatalExitCode);
}

} // namespace

int startup(int argc, char **argv, const HandlerTable &handlers, std::function<void()> exitRoutine,
            std::function<void(MainWindow &)> windowActions)
{
    enterProgramFolder(argc > 0 ? argv[0] : nullptr);
    StartupWarmUp warmUp;
    qtHandlerBeforeApplication = qInstallMessageHandler(exitWhenNoDisplay);
    QApplication app(argc, argv);
    // A fatal error after this point is a fault, and keeps Qt's abort.
    qInstallMessageHandler(qtHandlerBeforeApplication);
    warmUp.join();
    traceStartupStep("application");
    setUpApplication(false);

    QtPlatform platform(showFontDialog, showExportDialog);
    ExitStep exitStep;
    StartupOptions options;
    options.exitRoutine = std::move(exitRoutine);
    options.windowActions = std::move(windowActions);
    options.iconAfterFirstPaint = true;
    if (!warmUp.source.isEmpty())
        options.definition = warmUp.source;
    // A definition that does not parse is parsed again by runProgram, which
    // then reports why.
    if (warmUp.parsed)
        options.parsedDefinition = std::move(warmUp.parsed);
    return runProgram(platform, options, handlers, exitStep);
}

} // namespace tilvane
