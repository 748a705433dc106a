#pragma once
// The names the window's controls carry. Handlers, tests and benchmarks find
// controls by these; the window definition spells the same names.

#include <QString>
#include <array>

namespace tilvane::names {

inline const QString kCanvas = QStringLiteral("图片框1");
// The text overlays and the radio buttons that say which one the arrows move.
inline const QString kOverlay1 = QStringLiteral("文字8");
inline const QString kOverlay2 = QStringLiteral("文字7");
inline const QString kOverlay1Radio = QStringLiteral("文字1");
inline const QString kOverlay2Radio = QStringLiteral("文字2");
inline const QString kText1Edit = QStringLiteral("编辑框1");
inline const QString kText2Edit = QStringLiteral("编辑框2");
inline const QString kBackgroundColourPicker = QStringLiteral("颜色选择器1");
inline const QString kText1ColourPicker = QStringLiteral("颜色选择器2");
inline const QString kText2ColourPicker = QStringLiteral("颜色选择器3");
inline const QString kPictureButton = QStringLiteral("按钮1");
inline const QString kLeftButton = QStringLiteral("按钮2");
inline const QString kRightButton = QStringLiteral("按钮3");
inline const QString kDownButton = QStringLiteral("按钮4");
inline const QString kUpButton = QStringLiteral("按钮5");
inline const QString kSaveButton = QStringLiteral("按钮6");
inline const QString kFont1Button = QStringLiteral("按钮7");
inline const QString kFont2Button = QStringLiteral("按钮8");
inline const QString kKeyboardButton = QStringLiteral("按钮11");
inline const QString kPictureChooser = QStringLiteral("通用对话框1");
inline const QString kSaveChooser = QStringLiteral("通用对话框2");
inline const QString kFontChooser = QStringLiteral("通用对话框3");
inline const QString kMoveHintLabel = QStringLiteral("透明标签1");
inline const QString kUpHintLabel = QStringLiteral("透明标签2");
inline const QString kBackgroundLabel = QStringLiteral("透明标签5");
inline const QString kCreditLink = QStringLiteral("超级链接框1");
inline const QString kTeamLink = QStringLiteral("超级链接框2");
inline const QString kTitleGroup = QStringLiteral("分组框1");
inline const QString kMoveButtonsGroup = QStringLiteral("分组框2");
inline const QString kPreviewGroup = QStringLiteral("分组框3");
inline const QString kMainGroup = QStringLiteral("分组框4");

// The controls that make up one text of the avatar. The texts are handled by
// their index in kTextSlots, never as pairs: a third text would be one more
// row here and one more overlay in the window definition. The row's order is
// the texts' order in the composition (the lowest overlay first).
struct TextSlot {
    const QString &overlay;      // the text on the canvas
    const QString &edit;         // where its caption is typed
    const QString &colourPicker; // its colour
    const QString &fontButton;   // opens the font dialog for it
    const QString &radio;        // makes it the one the arrows move
};

inline const std::array<TextSlot, 2> kTextSlots{{
    {kOverlay1, kText1Edit, kText1ColourPicker, kFont1Button, kOverlay1Radio},
    {kOverlay2, kText2Edit, kText2ColourPicker, kFont2Button, kOverlay2Radio},
}};

// The slot of a control, or -1 when it belongs to none.
inline int textSlotOfOverlay(const QString &name)
{
    for (std::size_t i = 0; i < kTextSlots.size(); ++i)
        if (kTextSlots[i].overlay == name)
            return int(i);
    return -1;
}

} // namespace tilvane::names
