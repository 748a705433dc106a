// The font buttons, one per text (按钮7 for 文字8, 按钮8 for 文字7), all
// through the one font chooser 通用对话框3.
#include "handlers/Handlers.h"
#include "core/ControlNames.h"

#include "controls/ChooserState.h"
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

void fontOfOverlay(MainWindow &window, int slot)
{
    auto *chooser = window.control<ChooserState>(names::kFontChooser);
    document::Document &document = window.document();
    if (!chooser || !document.hasText(slot))
        return;
    Platform &platform = window.platform();
    // A cancelled or failed dialog leaves the text as it was: applying the
    // unchanged values would silently reset a font the user never touched.
    if (!openFontChooser(*chooser, platform, &window))
        return;
    // The six member edits land on one copy and are written once, so the
    // text repaints once with the final look.
    const auto &font = document.text(slot).font;
    FontRecord record = fontEditBase(font ? std::optional<QByteArray>(font->serialise()) : std::nullopt,
                                     platform.defaultGuiFontRecord());
    applyChooserValues(record, chooser->fontValues(), platform.screenDpiY());
    document.setFont(slot, record);
}

} // namespace tilvane
