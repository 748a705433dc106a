// `tilvane render ...` makes avatars and `tilvane thumbnail ...` a project's
// thumbnail, with no window; everything else is the window.
#include "app/WindowCommand.h"
#include "cli/RenderCommand.h"
#include "cli/ThumbnailCommand.h"
#include "core/StartupTrace.h"
#include "handlers/Handlers.h"
#include "handlers/ProjectActions.h"
#include "platform/Platform.h"

#include <cstring>

int main(int argc, char **argv)
{
    tilvane::traceStartupStep("main");
    if (argc > 1 && std::strcmp(argv[1], "render") == 0)
        return tilvane::cli::runRender(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "thumbnail") == 0)
        return tilvane::cli::runThumbnail(argc, argv);
    return tilvane::runWindowCommand(argc, argv, tilvane::programHandlers(), [](tilvane::MainWindow &window, const QString &picture) {
        tilvane::installWindowActions(window);
        tilvane::installRecovery(window, !picture.isEmpty());
        // A project, or a picture as if chosen with the picture button.
        if (!picture.isEmpty())
            tilvane::openProjectOrPicture(window, picture);
    });
}
