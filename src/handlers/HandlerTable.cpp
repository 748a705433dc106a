/*
 * Builds once, on first call, the name-to-handler table the window definition draws on. It holds
 * fixed names for the background, movement and save handlers, plus three handlers per text slot
 * named with the slot's number.
 */
#include "handlers/Handlers.h"
#include "handlers/SaveHandler.h"

#include "core/ControlNames.h"

namespace tilvane {

const HandlerTable &programHandlers()
{
    static const HandlerTable table = [] {
        HandlerTable t{
            {QStringLiteral("chooseBackgroundPicture"), chooseBackgroundPicture},
            {QStringLiteral("applyBackgroundColour"), applyBackgroundColour},
            {QStringLiteral("moveLeft"), moveLeft},
            {QStringLiteral("moveRight"), moveRight},
            {QStringLiteral("moveUp"), moveUp},
            {QStringLiteral("moveDown"), moveDown},
            {QStringLiteral("moveLeftByKey"), moveLeftByKey},
            {QStringLiteral("moveRightByKey"), moveRightByKey},
            {QStringLiteral("moveUpByKey"), moveUpByKey},
            {QStringLiteral("moveDownByKey"), moveDownByKey},
            {QStringLiteral("moveByAnyArrowKey"), moveByAnyArrowKey},
            {QStringLiteral("saveAvatar"), saveAvatar},
        };
        // Each text's handlers carry its number (1 for the first slot).
        for (std::size_t i = 0; i < names::kTextSlots.size(); ++i) {
            // The lambdas capture the zero-based slot and ignore the event arguments, adapting the
            // slot functions to the handler signature; slot 0 answers to "fontOfOverlay1".
            const int slot = int(i);
            const QString n = QString::number(i + 1);
            t[QStringLiteral("copyTextToOverlay") + n] = [slot](MainWindow &w, const EventArgs &) { copyTextToOverlay(w, slot); };
            t[QStringLiteral("applyTextColourToOverlay") + n] = [slot](MainWindow &w, const EventArgs &) {
                applyTextColourToOverlay(w, slot);
            };
            t[QStringLiteral("fontOfOverlay") + n] = [slot](MainWindow &w, const EventArgs &) { fontOfOverlay(w, slot); };
        }
        return t;
    }();
    return table;
}

} // namespace tilvane
