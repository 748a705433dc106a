/*
 * Builds the composition a render or a batch starts from: either the default composition with
 * every text layer's caption cleared, or the project file the option names, opened.
 */
#include "cli/ProjectStart.h"

#include "cli/RenderOptions.h"
#include "core/Texts.h"
#include "document/DefaultComposition.h"
#include "document/ProjectFile.h"

namespace tilvane::cli {

QCommandLineOption projectOption()
{
    return QCommandLineOption(QStringLiteral("project"),
                              text("从这个项目文件（.tilvane）开始；其他选项改变项目里的值。用于 --batch 时，项目是每一行的模板。",
                                   "Start from this project file (.tilvane); the other options change its values. "
                                   "With --batch the project is each row's template."),
                              QStringLiteral("FILE.tilvane"));
}

render::Composition startComposition(const QCommandLineParser &parser, const QCommandLineOption &project)
{
    if (!parser.isSet(project)) {
        // The window's defaults without its start captions: on the command
        // line a text that is not given is not drawn.
        render::Composition composition = document::defaultComposition();
        for (render::TextLayer &layer : composition.texts)
            layer.caption.clear();
        return composition;
    }
    document::OpenedProject opened = document::openProject(parser.value(project));
    // The project's problem is described in the user's language; as a UsageError it gives exit
    // status 2.
    if (!opened.ok())
        throw UsageError{document::describe(opened.problem, isChineseLocale())};
    // opened is a local, so its composition is moved out rather than copied.
    return std::move(opened.composition);
}

} // namespace tilvane::cli
