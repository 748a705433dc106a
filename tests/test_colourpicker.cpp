// The colour picker and its palette popup: opening, browsing, confirming and
// cancelling, the colour dialog behind "其它颜色...", placement on the screen,
// and that the popup keeps its keys away from the main window.

#include "controls/ColourPicker.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "controls/ColourPopup.h"
#include "core/Palette.h"
#include "testsupport.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace tilvane;
using tilvane::test::TestWindow;

namespace {

// Short names for the popup's two special highlight values: no item, and the "其它颜色..." entry below
// the grid.
constexpr int kNone = ColourPopup::kNoItem;
constexpr int kOther = ColourPopup::kOtherItem;
constexpr std::uint32_t kRed = 0x0000FFu;      // 红色, index 12
// A colour that no palette box holds, so a picker set to it has the entry sunken, not a box, as
// sunkenItemFollowsStartingColour checks.
constexpr std::uint32_t kNotInPalette = 0x123456u;

// The palette's colours are stored blue-green-red; index must lie between 0 and kPaletteSize - 1.
std::uint32_t paletteColour(int index) { return colourPalette()[size_t(index)].colour; }

// A picker alone in a shown top-level widget, its dialog answered by a
// scripted platform.
struct Fixture {
    // The picker's Qt parent, so the picker is destroyed with the fixture.
    QWidget host;
    ColourPicker *picker = nullptr;
    // Tests queue the dialog's answers in colourAnswers and read the presets it was called with
    // from colourPresets.
    ScriptedPlatform platform;

    explicit Fixture(QPoint place = {100, 100}, QSize size = {40, 16})
    {
        // The host is 20 pixels larger on each axis, leaving a 10-pixel border around the picker
        // placed at (10, 10).
        host.setGeometry(QRect(place, QSize(size.width() + 20, size.height() + 20)));
        picker = new ColourPicker(&host);
        picker->setGeometry(QRect(QPoint(10, 10), size));
        // Every dialog request goes to the scripted platform, so no real colour dialog opens
        // during the tests.
        picker->setColourDialog(
            [this](QWidget *owner, std::optional<std::uint32_t> preset) { return platform.chooseColour(owner, preset); });
        host.show();
        // Geometry read later, such as mapToGlobal and the popup's placement, needs the host shown
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }

    ColourPopup *open()
    {
        // Callers check the returned popup before use, since a picker may refuse to open.
        picker->openPopup();
        return picker->popup();
    }
};

// Optional colours travel through the data tables as qint64, -1 for none.
qint64 toCell(std::optional<std::uint32_t> value) { return value ? qint64(*value) : -1; }
// A negative cell means no colour; any other value is cut to 32 bits.
std::optional<std::uint32_t> fromCell(qint64 value)
{
    return value < 0 ? std::nullopt : std::optional(std::uint32_t(value));
}

} // namespace

class ColourPickerTest : public QObject {
    Q_OBJECT
private slots:
    // setUpApplication runs once, before the first test function.
    void initTestCase() { tilvane::setUpApplication(); }
    void cleanup();

    void paletteColoursAreBlueGreenRed_data();
    void paletteColoursAreBlueGreenRed();
    void keyboardNavigation_data();
    void keyboardNavigation();
    void pointerBrowsing();
    void closing_data();
    void closing();
    void otherColours_data();
    void otherColours();
    void sunkenItemFollowsStartingColour();
    void onlyTheMouseOpens_data();
    void onlyTheMouseOpens();
    void placement_data();
    void placement();
    void opensBelowPickerAndStaysOnScreen();
    void escapeInPopupLeavesMainWindowOpen();
    void toolTipNamesColour();
    void confirmedColourReachesItsOverlay_data();
    void confirmedColourReachesItsOverlay();
    void faceShowsColourUnlessDisabled_data();
    void faceShowsColourUnlessDisabled();
};

void ColourPickerTest::cleanup()
{
    // A test that fails part way may leave a popup open; closing every active popup keeps it from
    // taking the next test's input.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

void ColourPickerTest::paletteColoursAreBlueGreenRed_data()
{
    // Each row gives a palette index, its Chinese name and its value written 0xBBGGRR, so 藏青 (blue
    // 128) is 0x800000 and 紫色 (144, 0, 255) is 0xFF0090.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("colour");
    QTest::newRow("黑色") << 0 << QStringLiteral("黑色") << 0x000000u;
    QTest::newRow("藏青 is blue 128") << 1 << QStringLiteral("藏青") << 0x800000u;
    QTest::newRow("红色") << 12 << QStringLiteral("红色") << 0x0000FFu;
    QTest::newRow("藏蓝 88,48,224") << 17 << QStringLiteral("藏蓝") << 0xE03058u;
    QTest::newRow("紫色 144,0,255") << 24 << QStringLiteral("紫色") << 0xFF0090u;
    QTest::newRow("深灰, the last") << 31 << QStringLiteral("深灰") << 0x606060u;
}

void ColourPickerTest::paletteColoursAreBlueGreenRed()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(uint, colour);
    QCOMPARE(paletteColourName(index), name);
    QCOMPARE(paletteColour(index), colour);
    // Each colour is in the palette once, so the sunken box is never ambiguous.
    QCOMPARE(paletteIndexOf(colour), index);
}

// Boxes lie seven to a row, box i at row i / 7 and column i % 7, so rows 0 to 3 hold boxes 0 to 27
// and the last row holds 28 to 31; Down from 25, 26 or 27 finds no box 32, 33 or 34 and goes to
// the entry.
void ColourPickerTest::keyboardNavigation_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    const auto row = [](const char *name, int from, Qt::Key key, int to) { QTest::newRow(name) << from << int(key) << to; };
    // With nothing highlighted, every arrow lands on the entry first.
    row("none left", kNone, Qt::Key_Left, kOther);
    row("none right", kNone, Qt::Key_Right, kOther);
    row("none up", kNone, Qt::Key_Up, kOther);
    row("none down", kNone, Qt::Key_Down, kOther);
    // Left and Right step through the boxes in index order across row ends, and step off either
    // end onto the entry.
    row("right within row", 0, Qt::Key_Right, 1);
    row("right wraps to next row", 6, Qt::Key_Right, 7);
    row("left wraps to previous row", 7, Qt::Key_Left, 6);
    row("left before the first", 0, Qt::Key_Left, kOther);
    row("right after the last", 31, Qt::Key_Right, kOther);
    row("down a row", 3, Qt::Key_Down, 10);
    row("up a row", 10, Qt::Key_Up, 3);
    row("up from the first row", 6, Qt::Key_Up, kOther);
    row("down row 4 col 1", 21, Qt::Key_Down, 28);
    row("down row 4 col 4", 24, Qt::Key_Down, 31);
    row("down row 4 col 5, empty below", 25, Qt::Key_Down, kOther);
    row("down row 4 col 6, empty below", 26, Qt::Key_Down, kOther);
    row("down row 4 col 7, empty below", 27, Qt::Key_Down, kOther);
    row("down from the last row", 28, Qt::Key_Down, kOther);
    row("up from the last row", 31, Qt::Key_Up, 24);
    // From the entry, Left and Up go to the last box, 31, and Right and Down to the first, 0.
    row("entry left", kOther, Qt::Key_Left, 31);
    row("entry up", kOther, Qt::Key_Up, 31);
    row("entry right", kOther, Qt::Key_Right, 0);
    row("entry down", kOther, Qt::Key_Down, 0);
    // A key that is not an arrow leaves the highlight where it was.
    row("other keys leave it", 9, Qt::Key_A, 9);
}

void ColourPickerTest::keyboardNavigation()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    Fixture f;
    // A start outside the palette makes any box's colour a change, so an unchanged picker colour
    // shows browsing did not confirm.
    f.picker->setColour(kNotInPalette);
    QSignalSpy changed(f.picker, &ColourPicker::colourChanged);
    ColourPopup *popup = f.open();
    QVERIFY(popup && popup->isOpen());
    // setHighlight puts the popup straight onto the row's starting item, without key presses.
    popup->setHighlight(from);
    // Kept to show that moving onto the entry does not alter the tentative colour.
    const std::uint32_t tentativeBefore = popup->tentativeColour();

    QTest::keyClick(popup, Qt::Key(key));
    QCOMPARE(popup->highlight(), to);
    // A highlighted box is the tentative choice; the entry leaves it alone.
    QCOMPARE(popup->tentativeColour(), to >= 0 && to < kPaletteSize ? paletteColour(to) : tentativeBefore);
    // Browsing changes neither the picker nor raises its event.
    QVERIFY(popup->isOpen());
    QCOMPARE(f.picker->colour(), kNotInPalette);
    QCOMPARE(changed.count(), 0);
}

void ColourPickerTest::pointerBrowsing()
{
    Fixture f;
    ColourPopup *popup = f.open();
    QVERIFY(popup);
    const QRect box0 = popup->itemRect(0);
    // Boxes are 18 by 18 pixels, and rows follow one another with no gap.
    QCOMPARE(box0.size(), QSize(18, 18));
    // The box below box 0 is box 7: seven to a row.
    QCOMPARE(popup->itemRect(7).topLeft(), box0.topLeft() + QPoint(0, 18));

    // Hovering a box highlights it and makes its colour the tentative one, without confirming it.
    QTest::mouseMove(popup, popup->itemRect(17).center());
    QCOMPARE(popup->highlight(), 17);
    QCOMPARE(popup->tentativeColour(), paletteColour(17));

    // The frame and margin, and the three empty cells, leave the highlight.
    const QRect box31 = popup->itemRect(31);
    // The points are just inside the frame's corner, one pixel above and left of box 0, and the
    // centres of the first and third empty cells to the right of box 31.
    for (const QPoint p : {QPoint(1, 1), box0.topLeft() - QPoint(1, 1), box31.center() + QPoint(18, 0),
                           box31.center() + QPoint(3 * 18, 0)}) {
        // None of them is an item, and moving onto them keeps the last highlight instead of
        // clearing it.
        QCOMPARE(popup->itemAt(p), kNone);
        QTest::mouseMove(popup, p);
        QCOMPARE(popup->highlight(), 17);
    }

    // The entry spans the popup inside its frame, below the grid.
    const QRect entry = popup->itemRect(kOther);
    QVERIFY(entry.top() > popup->itemRect(28).bottom());
    // kEdgeWidth is taken off both sides, so the entry fills the width between the frame's edges.
    QCOMPARE(entry.width(), popup->width() - 2 * ColourPopup::kEdgeWidth);
    // A point one pixel inside the entry's right end still counts as the entry.
    QTest::mouseMove(popup, QPoint(entry.right() - 1, entry.center().y()));
    QCOMPARE(popup->highlight(), kOther);
    // Highlighting the entry keeps box 17's colour as the tentative choice.
    QCOMPARE(popup->tentativeColour(), paletteColour(17));
    QVERIFY(popup->isOpen());
}

namespace {
// Each value selects one branch of the switch in closing(), one way of leaving or keeping the
// popup.
enum class Action {
    Enter,
    Return,
    Space,
    Escape,
    ClickItem,          // press and release over item
    ClickOutside,
    PressInsideReleaseOutside,
    PressOutsideReleaseInside,
    ClickEmptyCell,     // over the empty cell right of box 31
    RightClickItem,
    LeaveApplication,
};
}

void ColourPickerTest::closing_data()
{
    // start is the picker's colour before opening, highlight the item browsed to first, item the
    // box the clicks aim at, expected the picker's colour afterwards, and confirms whether
    // colourChanged is raised once.
    QTest::addColumn<uint>("start");
    QTest::addColumn<int>("highlight"); // browsed to before the action
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("item");      // for the clicks
    QTest::addColumn<bool>("confirms");
    QTest::addColumn<uint>("expected");
    const auto row = [](const char *name, std::uint32_t start, int highlight, Action action, int item, bool confirms,
                        std::uint32_t expected) {
        QTest::newRow(name) << uint(start) << highlight << int(action) << item << confirms << uint(expected);
    };
    row("enter, nothing highlighted: starting colour", kRed, kNone, Action::Enter, 0, true, kRed);
    row("enter on a box", kRed, 15, Action::Enter, 0, true, paletteColour(15));
    row("keypad enter on a box", kRed, 9, Action::Return, 0, true, paletteColour(9));
    // Space confirms box 12, which holds kRed, so a black start becomes red.
    row("space on a box", 0, 12, Action::Space, 0, true, kRed);
    row("escape", kRed, 15, Action::Escape, 0, false, kRed);
    row("click a box", kRed, kNone, Action::ClickItem, 9, true, paletteColour(9));
    // Confirming the colour the picker already has still raises colourChanged once.
    row("click the same colour", 0, kNone, Action::ClickItem, 0, true, 0);
    row("click outside", kRed, 9, Action::ClickOutside, 0, false, kRed);
    row("drag out of the popup", kRed, kNone, Action::PressInsideReleaseOutside, 9, false, kRed);
    row("press outside, release on a box", kRed, kNone, Action::PressOutsideReleaseInside, 20, true,
        paletteColour(20));
    // A click on an empty cell confirms whatever is tentative: box 5 when it is highlighted, the
    // starting colour when nothing is.
    row("click an empty cell: tentative choice", kRed, 5, Action::ClickEmptyCell, 0, true, paletteColour(5));
    row("click an empty cell, nothing highlighted", kNotInPalette, kNone, Action::ClickEmptyCell, 0, true,
        kNotInPalette);
    // Only the left button acts; a right click over a box leaves the popup open and raises
    // nothing.
    row("right click does not close", kRed, kNone, Action::RightClickItem, 9, false, kRed);
    // The application losing activation closes the popup without confirming.
    row("switching application", kRed, 9, Action::LeaveApplication, 0, false, kRed);
}

void ColourPickerTest::closing()
{
    QFETCH(uint, start);
    QFETCH(int, highlight);
    QFETCH(int, action);
    QFETCH(int, item);
    QFETCH(bool, confirms);
    QFETCH(uint, expected);

    Fixture f;
    f.picker->setColour(start);
    QSignalSpy changed(f.picker, &ColourPicker::colourChanged);
    ColourPopup *popup = f.open();
    QVERIFY(popup && popup->isOpen());
    // The popup is Qt's active popup widget, so it receives the clicks outside its own area that
    // the cases below send.
    QCOMPARE(QApplication::activePopupWidget(), popup);
    popup->setHighlight(highlight);

    // Left of the popup and below it, so the point lies outside on both axes.
    const QPoint outside(-5, popup->height() + 5);
    switch (Action(action)) {
    case Action::Enter: QTest::keyClick(popup, Qt::Key_Enter); break;
    case Action::Return: QTest::keyClick(popup, Qt::Key_Return); break;
    case Action::Space: QTest::keyClick(popup, Qt::Key_Space); break;
    case Action::Escape: QTest::keyClick(popup, Qt::Key_Escape); break;
    case Action::ClickItem: QTest::mouseClick(popup, Qt::LeftButton, {}, popup->itemRect(item).center()); break;
    case Action::ClickOutside: QTest::mouseClick(popup, Qt::LeftButton, {}, outside); break;
    case Action::PressInsideReleaseOutside:
        QTest::mousePress(popup, Qt::LeftButton, {}, popup->itemRect(item).center());
        QTest::mouseRelease(popup, Qt::LeftButton, {}, outside);
        break;
    case Action::PressOutsideReleaseInside:
        QTest::mousePress(popup, Qt::LeftButton, {}, outside);
        // A press outside must not close the popup by itself; the release over a box confirms that
        // box.
        QVERIFY(popup->isOpen());
        QTest::mouseRelease(popup, Qt::LeftButton, {}, popup->itemRect(item).center());
        break;
    case Action::ClickEmptyCell:
        // Two cells right of box 31's centre is cell 33, the middle of the three empty cells after
        // box 31.
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->itemRect(31).center() + QPoint(2 * 18, 0));
        break;
    case Action::RightClickItem:
        QTest::mouseClick(popup, Qt::RightButton, {}, popup->itemRect(item).center());
        break;
    case Action::LeaveApplication: {
        // The state change is sent straight to the application object, as happens when another
        // application becomes active.
        QApplicationStateChangeEvent leave(Qt::ApplicationInactive);
        QCoreApplication::sendEvent(qApp, &leave);
        break;
    }
    }

    // The right click is the only action that keeps the popup open, so its checks end here.
    if (Action(action) == Action::RightClickItem) {
        QVERIFY(popup->isOpen());
        QCOMPARE(changed.count(), 0);
        return;
    }
    QVERIFY(!popup->isOpen());
    QVERIFY(!popup->isVisible());
    // The picker's own record of the popup must close together with the popup.
    QVERIFY(!f.picker->isPopupOpen());
    QCOMPARE(f.picker->colour(), expected);
    QCOMPARE(changed.count(), confirms ? 1 : 0);
    // The signal's argument must carry the confirmed colour, not only announce a change.
    if (confirms)
        QCOMPARE(changed.first().first().value<std::uint32_t>(), expected);
    // None of these actions reaches the colour dialog, so no preset is recorded.
    QVERIFY(f.platform.colourPresets.empty()); // the dialog is only for "其它颜色..."
}

void ColourPickerTest::otherColours_data()
{
    QTest::addColumn<uint>("start");
    QTest::addColumn<qint64>("answer");   // the dialog's answer; -1: Cancel
    // byMouse chooses between clicking the entry and the keyboard route of Up then Return.
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<qint64>("preset");   // -1: not preset
    QTest::addColumn<uint>("expected");   // the picker's colour afterwards
    // A black start is not passed to the dialog as a preset, while red and a colour outside the
    // palette are.
    QTest::newRow("black start, no preset") << 0u << qint64(kNotInPalette) << false << qint64(-1) << kNotInPalette;
    QTest::newRow("red start is preset") << kRed << qint64(0x00FF00) << true << qint64(kRed) << 0x00FF00u;
    QTest::newRow("colour outside palette is preset")
        << kNotInPalette << qint64(0x654321) << false << qint64(kNotInPalette) << 0x654321u;
    QTest::newRow("cancel in dialog") << kRed << qint64(-1) << true << qint64(kRed) << kRed;
    // The dialog's answer is cut to its low 24 bits: 0xFF654321 gives 0x654321.
    QTest::newRow("only colour bits are taken") << kRed << qint64(0xFF654321u) << false << qint64(kRed) << 0x654321u;
}

void ColourPickerTest::otherColours()
{
    QFETCH(uint, start);
    QFETCH(qint64, answer);
    QFETCH(bool, byMouse);
    QFETCH(qint64, preset);
    QFETCH(uint, expected);

    Fixture f;
    f.picker->setColour(start);
    // The scripted dialog gets its one answer before the popup opens; fromCell turns -1 into a
    // Cancel.
    f.platform.colourAnswers.push_back(fromCell(answer));
    QSignalSpy changed(f.picker, &ColourPicker::colourChanged);
    ColourPopup *popup = f.open();
    QVERIFY(popup);
    // Browse over a box first: confirming the entry must still ask the dialog.
    popup->setHighlight(3);
    // Box 3 lies in the first row, so Up moves to the entry, as keyboardNavigation_data shows.
    if (byMouse) {
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->itemRect(kOther).center());
    } else {
        QTest::keyClick(popup, Qt::Key_Up); // up from the first row
        QCOMPARE(popup->highlight(), kOther);
        QTest::keyClick(popup, Qt::Key_Return);
    }

    // The popup is hidden once the dialog has answered.
    QVERIFY(!popup->isVisible());
    // The dialog is called exactly once, with the picker's colour as preset where one applies.
    QCOMPARE(f.platform.colourPresets.size(), size_t(1));
    QCOMPARE(toCell(f.platform.colourPresets.front()), preset);
    QCOMPARE(f.picker->colour(), expected);
    // Cancel keeps the colour and raises nothing; any answer raises colourChanged once.
    QCOMPARE(changed.count(), answer < 0 ? 0 : 1);
    if (answer >= 0)
        QCOMPARE(changed.first().first().value<std::uint32_t>(), expected);
}

void ColourPickerTest::sunkenItemFollowsStartingColour()
{
    Fixture f;
    ColourPopup *popup = f.open();
    QVERIFY(popup);
    // A new picker holds black, box 0, which opens sunken with nothing highlighted.
    QCOMPARE(popup->sunkenItem(), 0); // black
    QCOMPARE(popup->highlight(), kNone);
    QTest::keyClick(popup, Qt::Key_Escape);

    // A dialog colour outside the palette: next time the entry is sunken.
    f.platform.colourAnswers.push_back(kNotInPalette);
    popup = f.open();
    // From no highlight, Down reaches the entry and Space confirms it, which takes the queued
    // answer from the scripted dialog.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Space);
    QCOMPARE(f.picker->colour(), kNotInPalette);

    popup = f.open();
    QVERIFY(popup->isOpen());
    // A colour matching no box sinks the entry instead of a box.
    QCOMPARE(popup->sunkenItem(), kOther);
    QCOMPARE(popup->startColour(), kNotInPalette);
    QCOMPARE(popup->highlight(), kNone); // each opening starts with nothing highlighted
    // Clicking box 26 confirms it at once and makes it the sunken box at the next opening.
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->itemRect(26).center());
    QCOMPARE(f.picker->colour(), paletteColour(26));

    popup = f.open();
    QCOMPARE(popup->sunkenItem(), 26);
}

void ColourPickerTest::onlyTheMouseOpens_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("keypad enter") << int(Qt::Key_Enter);
    QTest::newRow("down") << int(Qt::Key_Down);
}

void ColourPickerTest::onlyTheMouseOpens()
{
    QFETCH(int, key);
    Fixture f;
    // The picker must hold focus so the keys below reach it.
    f.picker->setFocus();
    QVERIFY(f.picker->hasFocus());
    // None of Space, Return, Enter or Down opens the popup.
    QTest::keyClick(f.picker, Qt::Key(key));
    QVERIFY(!f.picker->isPopupOpen());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(f.picker->hasFocus()); // arrows do not move the focus on either

    // The right button opens nothing either.
    QTest::mouseClick(f.picker, Qt::RightButton);
    QVERIFY(!f.picker->isPopupOpen());

    f.picker->setColour(kRed);
    QTest::mouseClick(f.picker, Qt::LeftButton);
    QVERIFY(f.picker->isPopupOpen());
    QCOMPARE(QApplication::activePopupWidget(), f.picker->popup());
    QCOMPARE(f.picker->popup()->startColour(), kRed);
    // A red start is found in the palette as box 12, which opens sunken.
    QCOMPARE(f.picker->popup()->sunkenItem(), 12);
}

void ColourPickerTest::placement_data()
{
    // popup is where the popup would go, and expected its top-left once moved onto an 800 by 600
    // screen.
    QTest::addColumn<QRect>("popup");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 800, 600);
    // A 134 by 123 popup fits while x is at most 800 - 134 = 666 and y at most 600 - 123 = 477;
    // past those it is pulled back to exactly those values.
    QTest::newRow("fits") << QRect(100, 100, 134, 123) << QPoint(100, 100);
    QTest::newRow("touching right edge") << QRect(666, 100, 134, 123) << QPoint(666, 100);
    QTest::newRow("past right edge") << QRect(700, 100, 134, 123) << QPoint(666, 100);
    // Past the left edge it moves to x = 0, keeping its y.
    QTest::newRow("past left edge") << QRect(-30, 100, 134, 123) << QPoint(0, 100);
    QTest::newRow("past bottom edge") << QRect(100, 500, 134, 123) << QPoint(100, 477);
    QTest::newRow("past bottom right corner") << QRect(760, 590, 134, 123) << QPoint(666, 477);
}

void ColourPickerTest::placement()
{
    QFETCH(QRect, popup);
    QFETCH(QPoint, expected);
    // placeOnScreen is static and takes the screen rectangle, so placement is checked without any
    // real screen.
    QCOMPARE(ColourPopup::placeOnScreen(popup, QRect(0, 0, 800, 600)), expected);
}

void ColourPickerTest::opensBelowPickerAndStaysOnScreen()
{
    {
        // The first fixture lives in its own block, so it is gone before the second is made.
        Fixture f({120, 140}, {40, 24});
        ColourPopup *popup = f.open();
        QVERIFY(popup && popup->isVisible());
        // The popup's top-left is the picker's bottom-left in global coordinates, directly below
        // it.
        QCOMPARE(popup->geometry().topLeft(), f.picker->mapToGlobal(QPoint(0, f.picker->height())));
        QCOMPARE(popup->size(), popup->sizeHint());
        QTest::keyClick(popup, Qt::Key_Escape);
    }
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The host's top-left sits 50 and 40 pixels from the available area's bottom-right, so a popup
    // opened below the picker would cross both the right and the bottom edges.
    Fixture f(screen.bottomRight() - QPoint(50, 40));
    ColourPopup *popup = f.open();
    QVERIFY(popup && popup->isVisible());
    const QRect placed = popup->geometry();
    QVERIFY2(screen.contains(placed), qPrintable(QStringLiteral("popup at %1,%2 %3x%4")
                                                     .arg(placed.x()).arg(placed.y())
                                                     .arg(placed.width()).arg(placed.height())));
    // Moved only as far as needed.
    QCOMPARE(placed.right(), screen.right());
    // Touching both edges, not further in, shows the popup moved only as far as needed.
    QCOMPARE(placed.bottom(), screen.bottom());
}

void ColourPickerTest::escapeInPopupLeavesMainWindowOpen()
{
    // TestWindow builds the main window with its named controls, here the first text's colour
    // picker.
    auto t = TestWindow::create();
    QVERIFY(t);
    auto *picker = t->control<ColourPicker>(names::kText1ColourPicker);
    QVERIFY(picker);
    QSignalSpy changed(picker, &ColourPicker::colourChanged);
    picker->openPopup();
    QVERIFY(picker->isPopupOpen());

    // The key arrives at the main window's native window, as it would from
    // the keyboard, and must go to the popup alone.
    QTest::keyClick(t->window->windowHandle(), Qt::Key_Escape);
    // Escape closed the popup without confirming.
    QVERIFY(!picker->isPopupOpen());
    // The main window is still shown, so the key did not reach it.
    QVERIFY(t->window->isVisible());
    QCOMPARE(changed.count(), 0);

    // The same way in, Enter confirms.
    picker->openPopup();
    // Box 12 holds kRed, which Return then confirms through the same native window.
    picker->popup()->setHighlight(12);
    QTest::keyClick(t->window->windowHandle(), Qt::Key_Return);
    QVERIFY(!picker->isPopupOpen());
    QVERIFY(t->window->isVisible());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(picker->colour(), kRed);
}

void ColourPickerTest::confirmedColourReachesItsOverlay_data()
{
    // Each picker is paired with the overlay it colours and with the other text's overlay, which
    // must stay as it was.
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QString>("overlay");
    QTest::addColumn<QString>("untouched");
    QTest::newRow("first text") << names::kText1ColourPicker << names::kOverlay1 << names::kOverlay2;
    QTest::newRow("second text") << names::kText2ColourPicker << names::kOverlay2 << names::kOverlay1;
}

void ColourPickerTest::confirmedColourReachesItsOverlay()
{
    QFETCH(QString, picker);
    QFETCH(QString, overlay);
    QFETCH(QString, untouched);
    auto t = TestWindow::create();
    QVERIFY(t);
    auto *chosen = t->control<ColourPicker>(picker);
    chosen->openPopup();
    chosen->popup()->setHighlight(12);
    QTest::keyClick(chosen->popup(), Qt::Key_Return);
    QCOMPARE(chosen->colour(), kRed);
    // The confirmed colour reaches the paired overlay as its text colour.
    QCOMPARE(t->control<TextOverlay>(overlay)->textColour(), kRed);
    // The other overlay keeps colour 0.
    QCOMPARE(t->control<TextOverlay>(untouched)->textColour(), 0u);
}

void ColourPickerTest::toolTipNamesColour()
{
    Fixture f;
    ColourPopup *popup = f.open();
    QVERIFY(popup);
    const QPoint at = popup->itemRect(17).center();
    // A tool-tip help event aimed at box 17's centre is sent straight to the popup, both local and
    // global positions given.
    QHelpEvent help(QEvent::ToolTip, at, popup->mapToGlobal(at));
    QCoreApplication::sendEvent(popup, &help);
    // QTRY_VERIFY runs the event loop until the tool tip shows or the wait times out.
    QTRY_VERIFY(QToolTip::isVisible());
    // Box 17 is 藏蓝, as paletteColoursAreBlueGreenRed_data also lists.
    QCOMPARE(QToolTip::text(), QStringLiteral("藏蓝"));
}

void ColourPickerTest::faceShowsColourUnlessDisabled_data()
{
    QTest::addColumn<QSize>("size");
    // The fixture's default height, and a taller face.
    QTest::newRow("40x16") << QSize(40, 16);
    QTest::newRow("40x24") << QSize(40, 24);
}

void ColourPickerTest::faceShowsColourUnlessDisabled()
{
    QFETCH(QSize, size);
    Fixture f({100, 100}, size);
    f.picker->setColour(kRed);
    // A third of the way across and half way down lies in the swatch: (13, 8) at 40 by 16 and (13,
    // 12) at 40 by 24.
    const QPoint swatchMiddle(size.width() / 3, size.height() / 2);
    // kRed is 0x0000FF in blue-green-red order, so the swatch shows pure red; five pixels from the
    // right edge lies on the arrow's side, which must not show it.
    QCOMPARE(f.picker->grab().toImage().pixelColor(swatchMiddle), QColor(255, 0, 0));
    // The arrow's side of the face is not swatch.
    QVERIFY(f.picker->grab().toImage().pixelColor(size.width() - 5, size.height() / 2) != QColor(255, 0, 0));

    f.picker->setEnabled(false);
    // Disabled, the swatch shows the palette's disabled button colour instead of the chosen one.
    QCOMPARE(f.picker->grab().toImage().pixelColor(swatchMiddle),
             f.picker->palette().color(QPalette::Disabled, QPalette::Button));
    // Neither a click nor a direct openPopup opens a disabled picker.
    QTest::mouseClick(f.picker, Qt::LeftButton);
    f.picker->openPopup();
    QVERIFY(!f.picker->isPopupOpen());
}

QTEST_MAIN(ColourPickerTest)
#include "test_colourpicker.moc"
