#include "handlers/Handlers.h"
#include "handlers/SaveHandler.h"

namespace tilvane {

const HandlerTable &programHandlers()
{
    static const HandlerTable table{
        {QStringLiteral("chooseBackgroundPicture"), chooseBackgroundPicture},
        {QStringLiteral("applyBackgroundColour"), applyBackgroundColour},
        {QStringLiteral("copyTextToOverlay1"), copyTextToOverlay1},
        {QStringLiteral("copyTextToOverlay2"), copyTextToOverlay2},
        {QStringLiteral("applyTextColourToOverlay1"), applyTextColourToOverlay1},
        {QStringLiteral("applyTextColourToOverlay2"), applyTextColourToOverlay2},
        {QStringLiteral("fontOfOverlay1"), fontOfOverlay1},
        {QStringLiteral("fontOfOverlay2"), fontOfOverlay2},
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
    return table;
}

} // namespace tilvane
