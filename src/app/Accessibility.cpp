#include "app/Accessibility.h"

#include "app/MainWindow.h"
#include "controls/ColourPicker.h"
#include "controls/GroupBox.h"
#include "controls/HyperlinkBox.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "core/Palette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <functional>

namespace tilvane {
namespace {

// Labels, links, frames and the canvas draw themselves, so Qt sees plain
// widgets with no role and no text. This says what each one is; the name is
// the one given, or else the control's own caption, read when asked so that
// it follows the caption.
class DrawnControlAccessible : public QAccessibleWidget {
public:
    DrawnControlAccessible(QWidget *widget, QAccessible::Role role, std::function<QString()> caption)
        : QAccessibleWidget(widget, role), caption_(std::move(caption))
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const QString given = widget()->accessibleName();
        switch (t) {
        case QAccessible::Name:
            return given.isEmpty() ? caption_() : given;
        case QAccessible::Value:
            // A text overlay is named for its place; what it says is its value.
            return given.isEmpty() ? QString() : caption_();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Placed beyond its parent's area, it can never be seen.
        const QWidget *parent = widget()->parentWidget();
        if (parent && !parent->rect().intersects(widget()->geometry()))
            s.offscreen = s.invisible = true;
        return s;
    }

private:
    std::function<QString()> caption_;
};

// A credit link takes no keyboard focus, so a reader's press action is the
// way to open it without the mouse: it gets the same left press.
class LinkAccessible : public DrawnControlAccessible {
public:
    explicit LinkAccessible(HyperlinkBox *link)
        : DrawnControlAccessible(link, QAccessible::Link, [link] { return link->caption(); })
    {
    }

    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }

    void doAction(const QString &action) override
    {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        QWidget *link = widget();
        const QPointF centre = QRectF(link->rect()).center();
        const QPointF global = link->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(link, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(link, &release);
    }
};

QAccessibleInterface *drawnControlFactory(const QString &className, QObject *object)
{
    // Asked once per class up the hierarchy: answer for the object's own class.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto *label = qobject_cast<TextOverlay *>(object))
        return new DrawnControlAccessible(label, QAccessible::StaticText, [label] { return label->caption(); });
    if (auto *link = qobject_cast<HyperlinkBox *>(object))
        return new LinkAccessible(link);
    if (auto *group = qobject_cast<GroupBox *>(object))
        return new DrawnControlAccessible(group, QAccessible::Grouping, [group] { return group->caption(); });
    if (auto *canvas = qobject_cast<PictureBox *>(object))
        return new DrawnControlAccessible(canvas, QAccessible::Graphic, [] { return QString(); });
    return nullptr;
}

// Installed before any widget exists, so no control is ever described by
// Qt's plain interface first (interfaces are kept once made).
const bool kFactoryInstalled = [] {
    QAccessible::installFactory(drawnControlFactory);
    return true;
}();

struct Spoken {
    const QString &control;
    const char *name;        // nullptr: the caption is the name
    const char *description; // nullptr: none
};

// The arrows and "字体" say nothing by themselves, and the edit boxes and
// pickers do not say which overlay they feed. The labels, the links and the
// frames with a caption are not listed: their caption is their name.
const Spoken kSpoken[] = {
    {names::kBackgroundColourPicker, nullptr, "选择预览框的背景色"},
    {names::kUpButton, "上移", "把选中的文字向上移动 2 像素"},
    {names::kDownButton, "下移", "把选中的文字向下移动 2 像素"},
    {names::kLeftButton, "左移", "把选中的文字向左移动 2 像素"},
    {names::kRightButton, "右移", "把选中的文字向右移动 2 像素"},
    {names::kKeyboardButton, nullptr, "此按钮有焦点时，方向键把选中的文字移动 2 像素"},
    {names::kPictureButton, nullptr, "选择一张图片作为预览框的背景"},
    {names::kSaveButton, nullptr, "把预览框中的头像保存到桌面上的“头像文件.jpg”"},
    {names::kCanvas, "头像预览", "102 × 102 像素的头像：背景色、背景图片和两行文字，保存的就是这里的画面"},
    {names::kCreditLink, nullptr, "打开关于 Tilvane 的页面"},
    {names::kTeamLink, nullptr, "打开关于 Tilvane 的页面"},
    {names::kMoveButtonsGroup, "移动文字", nullptr},
    {names::kMainGroup, "头像设置", nullptr},
};

// What each text's controls say, by the text's number: they are walked by
// slot, so a third text would say "文字3" and "第三行".
QString ordinalLine(int number)
{
    static const char *const kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
    return number >= 0 && number <= 10 ? QString::fromUtf8(kDigits[number]) : QString::number(number);
}

struct PickerName {
    const QString &control;
    QString prefix;
};

QString pickerName(const QString &prefix, std::uint32_t colour)
{
    return prefix + QStringLiteral("：") + spokenColourName(colour);
}

void describe(QWidget *widget, const QString &name, const QString &description)
{
    if (!widget)
        return;
    if (!name.isEmpty())
        widget->setAccessibleName(name);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

} // namespace

QString spokenColourName(std::uint32_t colour)
{
    colour &= 0x00FFFFFFu;
    const int index = paletteIndexOf(colour);
    if (index >= 0)
        return paletteColourName(index);
    return QStringLiteral("自定义颜色（红 %1，绿 %2，蓝 %3）")
        .arg(colour & 0xFF)
        .arg((colour >> 8) & 0xFF)
        .arg((colour >> 16) & 0xFF);
}

void describeForScreenReaders(MainWindow &window)
{
    Q_UNUSED(kFactoryInstalled);
    window.setAccessibleDescription(QStringLiteral("制作带两行文字的方形头像"));
    for (const Spoken &spoken : kSpoken) {
        auto *widget = window.control<QWidget>(spoken.control);
        if (!widget)
            continue;
        if (spoken.name)
            widget->setAccessibleName(QString::fromUtf8(spoken.name));
        if (spoken.description)
            widget->setAccessibleDescription(QString::fromUtf8(spoken.description));
    }
    std::vector<PickerName> pickers{{names::kBackgroundColourPicker, QStringLiteral("背景色")}};
    for (std::size_t i = 0; i < names::kTextSlots.size(); ++i) {
        const names::TextSlot &slot = names::kTextSlots[i];
        const QString n = QString::number(i + 1);
        describe(window.control<QWidget>(slot.edit), QStringLiteral("文字%1内容").arg(n),
                 QStringLiteral("输入的文字显示在预览框的文字%1上，回车换行").arg(n));
        describe(window.control<QWidget>(slot.colourPicker), QString(), QStringLiteral("选择预览框中文字%1的颜色").arg(n));
        describe(window.control<QWidget>(slot.fontButton), QStringLiteral("文字%1字体").arg(n),
                 QStringLiteral("选择预览框中文字%1的字体").arg(n));
        describe(window.control<QWidget>(slot.radio), QString(),
                 QStringLiteral("选中后，箭头按钮和方向键移动预览框中的文字%1").arg(n));
        describe(window.control<QWidget>(slot.overlay), QStringLiteral("预览框中的文字%1").arg(n),
                 QStringLiteral("头像上的第%1行文字").arg(ordinalLine(int(i) + 1)));
        pickers.push_back({slot.colourPicker, QStringLiteral("文字%1颜色").arg(n)});
    }
    // A confirmation, or the document changing the colour it shows.
    for (const PickerName &picker : pickers) {
        auto *widget = window.control<ColourPicker>(picker.control);
        if (!widget)
            continue;
        widget->setAccessibleName(pickerName(picker.prefix, widget->colour()));
        const QString prefix = picker.prefix;
        QObject::connect(widget, &ColourPicker::colourShown, widget,
                         [widget, prefix](std::uint32_t colour) { widget->setAccessibleName(pickerName(prefix, colour)); });
    }
}

} // namespace tilvane
