#include "handlers/Handlers.h"

#include "controls/ChooserState.h"
#include "controls/ColourPicker.h"
#include "core/ControlNames.h"
#include "platform/Platform.h"

namespace tilvane {

void chooseBackgroundPicture(MainWindow &window, const EventArgs &)
{
    auto *chooser = window.control<ChooserState>(names::kPictureChooser);
    if (!chooser)
        return;
    const auto chosen = window.platform().openFileName(&window, chooser->fileName());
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
