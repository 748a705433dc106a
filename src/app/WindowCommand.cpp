/*
 * Parses the window program's command line and either answers it on the spot or hands over to
 * startup. The arguments are parsed with a QCommandLineParser holding -h, -v and the two
 * positional entries. A parse error, --help, --version or more than one picture ends the run here
 * with an exit status. Otherwise the named picture is made absolute and handed, with the built
 * window, to setUp through the window callback passed to startup.
 */
#include "app/WindowCommand.h"

#include "app/Startup.h"
#include "core/HelpText.h"
#include "core/StartupTrace.h"
#include "core/Texts.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace tilvane {

int runWindowCommand(int argc, char **argv, const HandlerTable &handlers, WindowSetUp setUp)
{
    // Index 0 is the program name, which QCommandLineParser::parse expects and skips; the local
    // 8-bit decoding matches how the system passed argv.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, text("显示此帮助。", "Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, text("显示版本。", "Show the version."));
    const std::vector<HelpArgument> arguments{
        {QStringLiteral("[PICTURE]"), text("作为背景图片打开的图片文件。", "A picture file to open as the background.")},
        {QStringLiteral("render ..."), text("不开窗口，制作头像文件（详见 tilvane render --help）。",
                                            "Make avatar files with no window (see tilvane render --help).")},
    };
    // The option set is a lambda so that commandLineErrorText can rebuild the very same parser
    // when it composes the error message.
    const auto addOptions = [&](QCommandLineParser &parser) {
        parser.addOption(help);
        parser.addOption(version);
        for (const HelpArgument &argument : arguments)
            parser.addPositionalArgument(argument.name, argument.description);
    };
    QCommandLineParser parser;
    addOptions(parser);
    // parse() rather than process(): an unknown option or a missing value is reported here and
    // ends with kCommandLineError instead of Qt's own exit.
    if (!parser.parse(args)) {
        printError(commandLineErrorText(addOptions, args));
        return kCommandLineError;
    }
    if (parser.isSet(help)) {
        HelpPage page;
        page.usage = text("tilvane [选项] [图片] | render ...", "tilvane [options] [PICTURE] | render ...");
        page.description = text("制作带文字的方形头像。", "Make a square avatar with text.");
        page.options = {help, version};
        page.arguments = arguments;
        std::fputs(formatHelp(page).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("tilvane %s\n", TILVANE_VERSION);
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    // A bare "render" word is counted here like any other positional, so two words such as "a.png
    // b.png" are refused here.
    if (positional.size() > 1) {
        printError(text("只能打开一个图片文件。", "Only one picture file can be opened."));
        return kCommandLineError;
    }
    // Start-up makes the program's folder the current one: resolve first.
    const QString picture = positional.isEmpty() ? QString() : QFileInfo(positional.first()).absoluteFilePath();
    traceStartupStep("arguments");
    // An empty setUp is allowed: the window is then shown with nothing added, and the picture is
    // ignored.
    return startup(argc, argv, handlers, [] {}, [picture, setUp = std::move(setUp)](MainWindow &window) {
        if (setUp)
            setUp(window, picture);
    });
}

} // namespace tilvane
