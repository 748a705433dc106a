#include "handlers/Handlers.h"

#include "controls/ChooserState.h"
#include "controls/ColourPicker.h"
#include "core/ControlNames.h"
#include "handlers/Settings.h"
#include "platform/Platform.h"

#include <QFileInfo>

namespace tilvane {

void chooseBackgroundPicture(MainWindow &window, const EventArgs &)
{
    auto *chooser = window.control<ChooserState>(names::kPictureChooser);
    if (!chooser)
        return;
    // Where the last picture was chosen (in this run, else an earlier one),
    // else the pictures folder.
    QString start = chooser->fileName();
    if (start.isEmpty())
        start = settings::pictureFolder();
    const bool folderThere = !start.isEmpty() && (QFileInfo(start).isDir() || QFileInfo(QFileInfo(start).absolutePath()).isDir());
    if (!folderThere)
        start = window.platform().picturesFolder();
    const auto chosen = window.platform().openFileName(&window, start);
    // A cancelled or failed dialog changes nothing at all: re-reading the last
    // file could change or remove a picture the user did not ask to touch.
    if (!chosen)
        return;
    loadPictureFile(window, *chosen, window.platform().readWholeFile(*chosen));
}

void applyBackgroundColour(MainWindow &window, const EventArgs &)
{
    if (auto *picker = window.control<ColourPicker>(names::kBackgroundColourPicker))
        window.document().setBackground(picker->colour());
}

} // namespace tilvane
