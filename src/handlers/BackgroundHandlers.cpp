#include "controls/ChooserState.h"
#include "core/ControlNames.h"
#include "controls/ColourPicker.h"
#include "handlers/Handlers.h"
#include "controls/PictureBox.h"
#include "platform/Platform.h"

namespace tilvane {
namespace {

// The picture file name the last choice read, kept until the exit step.
QString &pictureNameSlot()
{
    static QString slot;
    return slot;
}

} // namespace

void rememberPictureName(const QString &path) { pictureNameSlot() = path; }

void chooseBackgroundPicture(MainWindow &window, const EventArgs &)
{
    auto *chooser = window.control<ChooserState>(names::kPictureChooser);
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    if (!chooser || !canvas)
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
    auto *picker = window.control<ColourPicker>(names::kBackgroundColourPicker);
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    if (picker && canvas)
        canvas->setBackgroundColour(picker->colour());
}

void releasePictureNameSlot() { pictureNameSlot().clear(); }

} // namespace tilvane
