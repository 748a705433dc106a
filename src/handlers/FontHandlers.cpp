// The font buttons, one per text (按钮7 for 文字8, 按钮8 for 文字7), all
// through the one font chooser 通用对话框3.
#include "handlers/Handlers.h"
#include "core/ControlNames.h"

#include "controls/ChooserState.h"
#include "document/History.h"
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
    if (!chooser || chooser->kind() != ChooserState::Kind::Font || !document.hasText(slot))
        return;
    Platform &platform = window.platform();
    const int dpi = platform.screenDpiY();
    const render::TextLayer &text = document.text(slot);
    // The dialog opens on this text's own font and colour (the default GUI
    // font when it has no record), not on the other text's last choice.
    const QByteArray guiFont = platform.defaultGuiFontRecord();
    const FontRecord current = text.font ? *text.font : FontRecord::parse(guiFont).value_or(defaultGuiFontDescription());
    const FontDialogRequest request = fontDialogRequestFor(current, text.colour, dpi);
    const auto choice = platform.chooseFont(&window, request);
    // A cancelled or failed dialog leaves the text as it was.
    if (!choice)
        return;
    // Read the density again: the dialog measured its height on the screen it closed on.
    const FontChooserValues chosen = chooserValuesFromChoice(*choice, platform.screenDpiY());
    chooser->setFontValues(chosen);
    // Confirmed as it opened: the text stays exactly as it was (the members
    // would turn its record into a near copy of itself).
    FontChooserValues opened = chooserValuesFromChoice(unchangedChoice(request), dpi);
    opened.colour = chosen.colour;
    bool fontEdited = false;
    if (chosen != opened) {
        // The six member edits land on one copy and are written once, so
        // the text repaints once with the final look.
        FontRecord record = fontEditBase(text.font ? std::optional<QByteArray>(text.font->serialise()) : std::nullopt, guiFont);
        applyChooserValues(record, chosen, platform.screenDpiY());
        const std::size_t steps = window.history().undoCount();
        document.setFont(slot, record);
        fontEdited = window.history().undoCount() != steps;
    }
    // The dialog's colour is the text's colour, as if picked in its picker:
    // with a font change, one step.
    if (chosen.colour != (document.text(slot).colour & 0x00FFFFFFu)) {
        if (fontEdited)
            document.labelNextEdit(document::stepName(document::Command::SetFont, slot), true);
        document.setTextColour(slot, chosen.colour);
    }
}

} // namespace tilvane
