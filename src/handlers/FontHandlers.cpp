// The two font buttons: 按钮7 restyles 文字8 (overlay 1), 按钮8 restyles 文字7
// (overlay 2), both through the one font chooser 通用对话框3.
#include "handlers/Handlers.h"
#include "core/ControlNames.h"

#include "controls/ChooserState.h"
#include "controls/TextOverlay.h"
#include "core/FontChoice.h"
#include "core/FontMembers.h"
#include "core/FontRecord.h"
#include "platform/Platform.h"

namespace tilvane {

bool openFontChooser(ChooserState &chooser, Platform &platform, QWidget *owner)
{
    if (chooser.kind() != ChooserState::Kind::Font)
        return false;
    const auto choice = platform.chooseFont(owner, fontDialogRequest(chooser.fontValues(), platform.screenDpiY()));
    if (!choice)
        return false;
    // Read the density again: the dialog measured its height on the screen it closed on.
    chooser.setFontValues(chooserValuesFromChoice(*choice, platform.screenDpiY()));
    return true;
}

namespace {

void restyleOverlay(MainWindow &window, const QString &overlayName)
{
    auto *chooser = window.control<ChooserState>(names::kFontChooser);
    auto *overlay = window.control<TextOverlay>(overlayName);
    if (!chooser || !overlay)
        return;
    Platform &platform = window.platform();
    // A cancelled or failed dialog leaves the overlay as it was: applying the
    // unchanged values would silently reset a font the user never touched.
    if (!openFontChooser(*chooser, platform, &window))
        return;
    // The six member edits land on one copy and are written once, so the
    // overlay repaints once with the final look.
    FontRecord record = fontEditBase(overlay->fontRecord(), platform.defaultGuiFontRecord());
    applyChooserValues(record, chooser->fontValues(), platform.screenDpiY());
    overlay->setFontRecord(record.serialise());
}

} // namespace

void fontOfOverlay1(MainWindow &window, const EventArgs &) { restyleOverlay(window, names::kOverlay1); }

void fontOfOverlay2(MainWindow &window, const EventArgs &) { restyleOverlay(window, names::kOverlay2); }

} // namespace tilvane
