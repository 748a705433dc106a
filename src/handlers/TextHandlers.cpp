// A text's caption and colour, from its edit box and its colour picker.
#include "handlers/Handlers.h"

#include "controls/ColourPicker.h"
#include "controls/EditBox.h"
#include "core/ControlNames.h"

namespace tilvane {

void copyTextToOverlay(MainWindow &window, int slot)
{
    if (slot < 0 || slot >= int(names::kTextSlots.size()))
        return;
    if (auto *edit = window.control<EditBox>(names::kTextSlots[std::size_t(slot)].edit))
        window.document().setCaption(slot, edit->text());
}

void applyTextColourToOverlay(MainWindow &window, int slot)
{
    if (slot < 0 || slot >= int(names::kTextSlots.size()))
        return;
    if (auto *picker = window.control<ColourPicker>(names::kTextSlots[std::size_t(slot)].colourPicker))
        window.document().setTextColour(slot, picker->colour());
}

} // namespace tilvane
