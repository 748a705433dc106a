#include "app/Startup.h"

#include "app/WindowBuilder.h"
#include "app/WindowDefinition.h"
#include "core/FontRecord.h"
#include "controls/ExportDialog.h"
#include "controls/FontDialog.h"
#include "platform/QtPlatform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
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
    // A square avatar with a text line: drawn here so no image file is needed.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal m = size / 16.0;
        p.setBrush(QColor(58, 110, 165));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0.5 * m, 0.5 * m, size - m, size - m), 2.5 * m, 2.5 * m);
        p.setBrush(QColor(250, 250, 250));
        p.drawEllipse(QRectF(5.5 * m, 2.5 * m, 5 * m, 5 * m));
        QPainterPath shoulders;
        shoulders.addRoundedRect(QRectF(3 * m, 8 * m, 10 * m, 5 * m), 2.5 * m, 2.5 * m);
        p.drawPath(shoulders);
        p.setBrush(QColor(230, 60, 60));
        p.drawRect(QRectF(1.5 * m, 11.5 * m, 13 * m, 3 * m));
        icon.addPixmap(pixmap);
    }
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

    // The start routine has nothing to do; then the exit step is registered.
    exitStep.registerStep(options.exitRoutine);

    std::unique_ptr<MainWindow> window = buildMainWindow(*definition, platform, handlers, &reason);
    if (!window)
        return fatal(QStringLiteral("无法创建主窗口，程序无法启动。"));

    if (options.windowActions)
        options.windowActions(*window);
    window->setWindowIcon(qApp->windowIcon());
    showMainWindow(*window);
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
    QApplication::setWindowIcon(applicationIcon());
    installFontSubstitutions();
    // The desktop's own dialogs (files, colours, message box buttons) speak
    // the same language as the window. Kept for the life of the process.
    static QTranslator qtTranslator;
    if (qtTranslator.isEmpty()
        && qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
}

int startup(int argc, char **argv, const HandlerTable &handlers, std::function<void()> exitRoutine,
            std::function<void(MainWindow &)> windowActions)
{
    enterProgramFolder(argc > 0 ? argv[0] : nullptr);

    QApplication app(argc, argv);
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
