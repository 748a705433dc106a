// What a screen reader finds in the window: every control in Qt's
// accessibility tree with a Chinese name, the role it plays and, where it
// helps, a description; the colour pickers' names follow their colour, the
// text overlays say what they show, and the credit links can be pressed.

#include "app/Accessibility.h"
#include "controls/ColourPicker.h"
#include "controls/ColourPopup.h"
#include "controls/EditBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "testsupport.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

using namespace tilvane;
using tilvane::test::TestWindow;

namespace {

// Every interface reachable from the window's, by the object it stands for,
// as a reader walks the tree.
void collectTree(QAccessibleInterface *node, QHash<QObject *, QAccessibleInterface *> &found)
{
    // Null children are skipped, so a gap in the tree ends that branch without failing.
    if (!node)
        return;
    // Keyed by the object; if two interfaces stand for the same object, QHash::insert keeps the
    // one visited last.
    found.insert(node->object(), node);
    for (int i = 0; i < node->childCount(); ++i)
        collectTree(node->child(i), found);
}

// Found by walking from the window rather than by querying the widget directly, so a widget counts
// only if a reader could reach it. Null when it cannot be reached, which is QHash::value's
// default.
QAccessibleInterface *interfaceOf(QWidget *widget)
{
    QHash<QObject *, QAccessibleInterface *> tree;
    collectTree(QAccessible::queryAccessibleInterface(widget->window()), tree);
    return tree.value(widget);
}

QString spoken(QWidget *widget, QAccessible::Text text = QAccessible::Name)
{
    QAccessibleInterface *iface = interfaceOf(widget);
    // An unreachable widget gives a marker text rather than an empty string, so a failed QCOMPARE
    // shows why it failed.
    return iface ? iface->text(text) : QStringLiteral("<not in the tree>");
}

} // namespace

// All slots share one window, built in initTestCase and destroyed in cleanupTestCase, so colours
// picked and text typed in one test carry into the later ones. QtTest runs the slots in
// declaration order, so controls() checks the pickers' start-up names before
// pickerNameFollowsColour changes them.
class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { t_.reset(); }

    void controls_data();
    void controls();
    void everyControlIsNamed();
    void pickerNameFollowsColour_data();
    void pickerNameFollowsColour();
    void overlayValueFollowsItsEditBox();
    void linkOpensByPressAction();
    void labelBeyondTheWindowIsNotShown();

private:
    std::unique_ptr<TestWindow> t_;
};

void AccessibilityTest::initTestCase()
{
    setUpApplication();
    t_ = TestWindow::create();
    QVERIFY(t_);
}

void AccessibilityTest::controls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("described"); // a phrase the description holds; empty: none needed
    // Each row is named after the control's name, so a failure points at the control.
    const auto row = [](const QString &control, QAccessible::Role role, const char *name, const char *described) {
        QTest::newRow(control.toUtf8().constData())
            << control << int(role) << QString::fromUtf8(name) << QString::fromUtf8(described);
    };
    using R = QAccessible::Role;
    row(names::kTeamLink, R::Link, "Tilvane 团队", "关于");
    row(names::kCreditLink, R::Link, "本工具由 Tilvane 团队制作", "关于");
    row(names::kKeyboardButton, R::Button, "使用键盘移动", "方向键");
    row(names::kPictureButton, R::Button, "背景图片设置", "背景");
    row(names::kBackgroundColourPicker, R::Button, "背景色：黑色", "背景色");
    row(names::kBackgroundLabel, R::StaticText, "背景色", "");
    row(names::kFont2Button, R::Button, "文字2字体", "文字2");
    row(names::kFont1Button, R::Button, "文字1字体", "文字1");
    row(names::kSaveButton, R::Button, "生成/保存", "桌面");
    row(names::kOverlay2Radio, R::RadioButton, "文字2", "文字2");
    row(names::kOverlay1Radio, R::RadioButton, "文字1", "文字1");
    row(names::kCanvas, R::Graphic, "头像预览", "102 × 102");
    row(names::kUpHintLabel, R::StaticText, "↑", "");
    row(names::kMoveHintLabel, R::StaticText, "移动文字，请选中箭头处文字↗", "");
    row(names::kDownButton, R::Button, "下移", "向下");
    row(names::kRightButton, R::Button, "右移", "向右");
    row(names::kLeftButton, R::Button, "左移", "向左");
    row(names::kUpButton, R::Button, "上移", "向上");
    row(names::kText2ColourPicker, R::Button, "文字2颜色：黑色", "文字2");
    row(names::kText1ColourPicker, R::Button, "文字1颜色：黑色", "文字1");
    row(names::kText2Edit, R::EditableText, "文字2内容", "文字2");
    row(names::kText1Edit, R::EditableText, "文字1内容", "文字1");
    row(names::kMoveButtonsGroup, R::Grouping, "移动文字", "");
    row(names::kPreviewGroup, R::Grouping, "预览框", "");
    row(names::kTitleGroup, R::Grouping, "Tilvane 头像文字工具 · 制作：Tilvane 团队 · 支持：见关于页", "");
    row(names::kMainGroup, R::Grouping, "头像设置", "");
    row(names::kOverlay2, R::StaticText, "预览框中的文字2", "第二行");
    row(names::kOverlay1, R::StaticText, "预览框中的文字1", "第一行");
}

void AccessibilityTest::controls()
{
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, described);
    auto *widget = t_->control<QWidget>(control);
    QVERIFY(widget);
    QAccessibleInterface *iface = interfaceOf(widget);
    QVERIFY2(iface, "not reachable from the window in the accessibility tree");
    // The role is compared as an int because the data column holds it as one.
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    const QString description = iface->text(QAccessible::Description);
    // QString::contains with an empty phrase is true, so rows with an empty described column pass
    // whatever the description says.
    QVERIFY2(description.contains(described), qPrintable(description));
}

void AccessibilityTest::everyControlIsNamed()
{
    // Also the controls added after this test was written.
    int widgets = 0;
    // Walks the window's own list rather than a fixed set of names, so newly added controls are
    // checked too.
    for (const QPointer<QObject> &object : t_->window->controlsInOrder()) {
        auto *widget = qobject_cast<QWidget *>(object.data());
        // A QPointer whose object is gone yields null, and qobject_cast of null is null, so such
        // entries are skipped as well.
        if (!widget)
            continue; // a chooser's kept state has no window
        ++widgets;
        QVERIFY2(!spoken(widget).isEmpty(), qPrintable(widget->objectName()));
    }
    // Guards against the loop passing without checking anything when the list holds no widgets.
    QVERIFY(widgets > 0);
    QCOMPARE(spoken(t_->window.get()), QStringLiteral("Tilvane"));
}

void AccessibilityTest::pickerNameFollowsColour_data()
{
    QTest::addColumn<QString>("picker");
    // For kOtherItem the colour comes from the scripted dialog answer in the next column, not from
    // a palette box.
    QTest::addColumn<int>("box");        // palette box to confirm, or ColourPopup::kOtherItem
    QTest::addColumn<quint32>("dialog"); // the colour dialog's answer for kOtherItem
    QTest::addColumn<QString>("name");
    QTest::newRow("text 1, a palette colour") << names::kText1ColourPicker << 12 << 0u << QStringLiteral("文字1颜色：红色");
    QTest::newRow("text 2, the last box") << names::kText2ColourPicker << 31 << 0u << QStringLiteral("文字2颜色：深灰");
    // The dialog answer has red in its low byte: 0x00563412 gives red 0x12 = 18, green 0x34 = 52
    // and blue 0x56 = 86, as the expected name reads.
    QTest::newRow("background, from the colour dialog")
        << names::kBackgroundColourPicker << int(ColourPopup::kOtherItem) << 0x00563412u
        << QStringLiteral("背景色：自定义颜色（红 18，绿 52，蓝 86）");
    // In that layout 0x00FF8800 is red 0, green 0x88 and blue 0xFF. The expected name is a palette
    // name, so a dialog colour that matches a palette entry takes that entry's name.
    QTest::newRow("background, a dialog colour that is in the palette")
        << names::kBackgroundColourPicker << int(ColourPopup::kOtherItem) << 0x00FF8800u << QStringLiteral("背景色：天蓝");
}

void AccessibilityTest::pickerNameFollowsColour()
{
    QFETCH(QString, picker);
    QFETCH(int, box);
    QFETCH(quint32, dialog);
    QFETCH(QString, name);
    auto *widget = t_->control<ColourPicker>(picker);
    QVERIFY(widget);
    // Queued only for the dialog item. With no queued answer the scripted platform would answer
    // the colour dialog as a cancel.
    if (box == ColourPopup::kOtherItem)
        t_->platform.colourAnswers.push_back(dialog);
    widget->openPopup();
    QVERIFY(widget->popup() && widget->popup()->isOpen());
    // The box is chosen through the popup's own highlight and confirm, so the test covers the path
    // a real choice takes.
    widget->popup()->setHighlight(box);
    widget->popup()->confirm();
    QCOMPARE(spoken(widget), name);

    // A cancelled choice keeps both the colour and its name.
    widget->openPopup();
    // A box is highlighted but not confirmed, which checks that highlighting alone does not rename
    // the picker.
    widget->popup()->setHighlight(0);
    widget->popup()->cancel();
    QCOMPARE(spoken(widget), name);
}

void AccessibilityTest::overlayValueFollowsItsEditBox()
{
    auto *edit = t_->control<EditBox>(names::kText1Edit);
    auto *overlay = t_->control<TextOverlay>(names::kOverlay1);
    QVERIFY(edit && overlay);
    // Before typing, the overlay's Value is its starting text.
    QCOMPARE(spoken(overlay, QAccessible::Value), QStringLiteral("文字1"));
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("Hi"));
    QCOMPARE(overlay->caption(), QStringLiteral("Hi"));
    QCOMPARE(spoken(overlay, QAccessible::Value), QStringLiteral("Hi"));
    // Typing changes the overlay's Value, but its Name stays fixed.
    QCOMPARE(spoken(overlay), QStringLiteral("预览框中的文字1"));
    QCOMPARE(spoken(edit, QAccessible::Value), QStringLiteral("Hi"));
}

void AccessibilityTest::linkOpensByPressAction()
{
    auto *link = t_->control<QWidget>(names::kCreditLink);
    QVERIFY(link);
    QAccessibleActionInterface *actions = interfaceOf(link)->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Counted from the current size because earlier tests on the shared platform may already have
    // opened URLs.
    const size_t before = t_->platform.openedUrls.size();
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(t_->platform.openedUrls.size(), before + 1);
    // The press opens a local file URL whose path ends in about.html.
    QVERIFY(t_->platform.openedUrls.back().toLocalFile().endsWith(QLatin1String("/about.html")));
}

void AccessibilityTest::labelBeyondTheWindowIsNotShown()
{
    // 透明标签2 lies outside the client area; the hint under the edit boxes does not.
    const QAccessible::State hidden = interfaceOf(t_->control<QWidget>(names::kUpHintLabel))->state();
    // Both flags must be set for the hidden label and both clear for the shown one, so a control
    // that sets only one flag fails.
    QVERIFY(hidden.offscreen && hidden.invisible);
    const QAccessible::State shown = interfaceOf(t_->control<QWidget>(names::kMoveHintLabel))->state();
    QVERIFY(!shown.offscreen && !shown.invisible);
}

// QTEST_MAIN supplies main() and the application object. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
