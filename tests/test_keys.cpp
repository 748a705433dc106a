// The window-wide key step, the move handlers and the text handlers.

#include "controls/EditBox.h"
#include "core/ControlNames.h"
#include "app/KeyStep.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using namespace tilvane;
using tilvane::test::TestWindow;

// init builds a fresh window for every test and cleanup destroys it, so each test starts with the
// overlays at (32, 33) and (32, 56) and with no typed text.
class KeysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tilvane::setUpApplication(); }
    void init()
    {
        // A null window fails init, and QTest then counts the test function as failed.
        t = TestWindow::create();
        QVERIFY(t);
        // The overlay pointers are fetched again for each new window.
        overlay1 = t->control<TextOverlay>(names::kOverlay1);
        overlay2 = t->control<TextOverlay>(names::kOverlay2);
    }
    void cleanup() { t.reset(); }

    void keyCodes_data();
    void keyCodes();
    void keyDownReachesFocusedControl();
    void radioArrows_data();
    void radioArrows();
    void nothingMovesWithoutActiveOverlay();
    void clicksMove();
    void arrowButtonReactsToItsOwnKeyOnly();
    void keyboardMoveButton();
    void keypadDigitsDoNotMove();
    void moveStopsAtTheBound();
    void autoRepeatMovesOncePerKeyDown();
    void arrowKeysInEditBoxMoveTheCaret();
    void radioArrowChangesTheActiveOverlay();
    void textCopy();
    void pasteIsOneEvent();
    void textBeyondGbkIsKept();
    void mouseClickOnCanvasTakesTheKeyboard();

private:
    void focus(const QString &name)
    {
        // Focus can arrive through the event loop, so QTRY_COMPARE polls until the widget has it.
        auto *widget = t->control<QWidget>(name);
        widget->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), widget);
    }
    std::unique_ptr<TestWindow> t;
    TextOverlay *overlay1 = nullptr;
    TextOverlay *overlay2 = nullptr;
};

void KeysTest::keyCodes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("state");
    // Rows with this flag stand for keys from the numeric keypad.
    const int keypad = Qt::KeypadModifier;
    QTest::newRow("left") << int(Qt::Key_Left) << 0 << 37 << 0;
    QTest::newRow("up") << int(Qt::Key_Up) << 0 << 38 << 0;
    // The expected states read as bits: Ctrl 1, Shift 2, Alt 4, so Ctrl+Alt is 5 and Ctrl+Shift is
    // 3.
    QTest::newRow("shift+right") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 39 << 2;
    QTest::newRow("ctrl+alt+down") << int(Qt::Key_Down) << int(Qt::ControlModifier | Qt::AltModifier) << 40 << 5;
    QTest::newRow("tab") << int(Qt::Key_Tab) << 0 << 9 << 0;
    QTest::newRow("enter") << int(Qt::Key_Return) << 0 << 13 << 0;
    // Keypad Enter gives the same code as Return, and the keypad flag never adds to the state.
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << keypad << 13 << 0;
    QTest::newRow("esc") << int(Qt::Key_Escape) << 0 << 27 << 0;
    QTest::newRow("f1") << int(Qt::Key_F1) << 0 << 112 << 0;
    QTest::newRow("digit 0") << int(Qt::Key_0) << 0 << 48 << 0;
    // With Num Lock on, keypad 6 gives the digit's code 54; with it off it arrives as Right, code
    // 39.
    QTest::newRow("keypad 6, num lock on") << int(Qt::Key_6) << keypad << 54 << 0;
    QTest::newRow("keypad 6, num lock off") << int(Qt::Key_Right) << keypad << 39 << 0;
    QTest::newRow("keypad minus") << int(Qt::Key_Minus) << keypad << 189 << 0;
    QTest::newRow("keypad point") << int(Qt::Key_Period) << keypad << 190 << 0;
    QTest::newRow("keypad slash") << int(Qt::Key_Slash) << keypad << 191 << 0;
    QTest::newRow("letter with ctrl+shift") << int(Qt::Key_A) << int(Qt::ControlModifier | Qt::ShiftModifier) << 65
                                            << 3;
    // A modifier key pressed alone drops its own bit: Shift alone gives state 0, and Ctrl with
    // Shift held gives only Shift's 2.
    QTest::newRow("shift alone") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << 16 << 0;
    QTest::newRow("ctrl alone with shift held") << int(Qt::Key_Control)
                                                << int(Qt::ControlModifier | Qt::ShiftModifier) << 17 << 2;
    QTest::newRow("alt alone") << int(Qt::Key_Alt) << int(Qt::AltModifier) << 18 << 0;
}

void KeysTest::keyCodes()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, code);
    QFETCH(int, state);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // Every row expects a code, so each of these keys must map to a value.
    QCOMPARE(virtualKeyCode(key, mods), std::optional<int>(code));
    QCOMPARE(modifierState(key, mods), state);
}

void KeysTest::keyDownReachesFocusedControl()
{
    std::vector<EventArgs> seen;
    // Collects every KeyDown event the right arrow button raises.
    t->window->bind(names::kRightButton, ControlEvent::KeyDown,
                    [&](MainWindow &, const EventArgs &args) { seen.push_back(args); });
    focus(names::kRightButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    // The Shift key itself comes first, as a key of its own with no modifier.
    QCOMPARE(seen.size(), size_t(3));
    QCOMPARE(seen[0].keyCode, 16);
    QCOMPARE(seen[0].modifiers, 0);
    // The arrow then carries Shift's bit 2.
    QCOMPARE(seen[1].keyCode, 39);
    QCOMPARE(seen[1].modifiers, 2);
    // Key releases add nothing to this list: two clicks with one held modifier make exactly three
    // entries.
    QCOMPARE(seen[2].keyCode, 112);
    // Tab is window-wide and never reaches a control's key-down event.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(seen.size(), size_t(3));
}

void KeysTest::radioArrows_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("switches");
    // Plain arrows switch between the two radio buttons in either direction; with any modifier
    // they do nothing.
    QTest::newRow("right") << int(Qt::Key_Right) << 0 << true;
    QTest::newRow("left") << int(Qt::Key_Left) << 0 << true;
    QTest::newRow("down") << int(Qt::Key_Down) << 0 << true;
    QTest::newRow("up") << int(Qt::Key_Up) << 0 << true;
    QTest::newRow("shift+right") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << false;
    QTest::newRow("ctrl+down") << int(Qt::Key_Down) << int(Qt::ControlModifier) << false;
    QTest::newRow("alt+left") << int(Qt::Key_Left) << int(Qt::AltModifier) << false;
}

void KeysTest::radioArrows()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, switches);
    auto *first = t->control<QRadioButton>(names::kOverlay1Radio);
    auto *second = t->control<QRadioButton>(names::kOverlay2Radio);
    // The first radio is checked before the key is sent, so a switch can be seen on the second.
    first->click();
    focus(names::kOverlay1Radio);
    // A switch has to count as one click on the newly checked button.
    QSignalSpy clicks(second, &QAbstractButton::clicked);
    QTest::keyClick(first, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(second->isChecked(), switches);
    QCOMPARE(first->isChecked(), !switches);
    QCOMPARE(QApplication::focusWidget(), switches ? second : first);
    QCOMPARE(clicks.count(), switches ? 1 : 0);
    // Arrows on a radio button never move the overlay.
    QCOMPARE(overlay1->pos(), QPoint(32, 33));
}

void KeysTest::nothingMovesWithoutActiveOverlay()
{
    // No radio is checked yet, so no overlay is active and neither clicks nor arrow keys move
    // anything.
    for (const QString &button : {names::kLeftButton, names::kRightButton, names::kDownButton, names::kUpButton})
        QTest::mouseClick(t->control<QWidget>(button), Qt::LeftButton);
    focus(names::kKeyboardButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(overlay1->pos(), QPoint(32, 33));
    QCOMPARE(overlay2->pos(), QPoint(32, 56));
}

void KeysTest::clicksMove()
{
    t->control<QRadioButton>(names::kOverlay1Radio)->click();
    auto *right = t->control<QWidget>(names::kRightButton);
    // Each click on "→" moves 2 to the right: 32, 34, 36, 38.
    for (int expected : {34, 36, 38}) {
        QTest::mouseClick(right, Qt::LeftButton);
        QCOMPARE(overlay1->left(), expected);
    }
    QCOMPARE(overlay2->pos(), QPoint(32, 56));
    t->control<QRadioButton>(names::kOverlay2Radio)->click();
    QTest::mouseClick(t->control<QWidget>(names::kUpButton), Qt::LeftButton);
    // Up from 56 gives 54; two clicks down give 58.
    QCOMPARE(overlay2->top(), 54);
    QTest::mouseClick(t->control<QWidget>(names::kDownButton), Qt::LeftButton);
    QTest::mouseClick(t->control<QWidget>(names::kDownButton), Qt::LeftButton);
    QCOMPARE(overlay2->top(), 58);
    // Seventeen clicks on "←" from 32 reach -2; the first two columns are cut off.
    t->control<QRadioButton>(names::kOverlay1Radio)->click();
    overlay1->setLeft(32);
    for (int i = 0; i < 17; ++i)
        QTest::mouseClick(t->control<QWidget>(names::kLeftButton), Qt::LeftButton);
    QCOMPARE(overlay1->left(), -2);
    // The space bar clicks a focused arrow button, which moves once.
    focus(names::kRightButton);
    // Space clicks the focused button: -2 + 2 = 0.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(overlay1->left(), 0);
}

void KeysTest::arrowButtonReactsToItsOwnKeyOnly()
{
    t->control<QRadioButton>(names::kOverlay1Radio)->click();
    auto *right = t->control<QWidget>(names::kRightButton);
    QTest::mouseClick(right, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), right); // a clicked push button takes the focus
    // Only Right moves the right button's overlay: 34 + 5 × 2 = 44.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(right, Qt::Key_Right);
    QCOMPARE(overlay1->left(), 44);
    QTest::keyClick(right, Qt::Key_Left);
    QTest::keyClick(right, Qt::Key_Up);
    QCOMPARE(overlay1->pos(), QPoint(44, 33));
    // Unlike on a radio button, Shift does not stop the move: 44 + 2 = 46.
    QTest::keyClick(right, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(overlay1->left(), 46);
    QCOMPARE(QApplication::focusWidget(), right);
}

void KeysTest::keyboardMoveButton()
{
    t->control<QRadioButton>(names::kOverlay2Radio)->click();
    auto *button = t->control<QWidget>(names::kKeyboardButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The click moves nothing; the button only takes the focus, so that its arrow keys move the
    // overlay.
    QCOMPARE(overlay2->pos(), QPoint(32, 56)); // the click moves nothing
    QCOMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Up);
    QCOMPARE(overlay2->pos(), QPoint(32, 54));
    QTest::keyClick(button, Qt::Key_Down);
    QTest::keyClick(button, Qt::Key_Down);
    QCOMPARE(overlay2->pos(), QPoint(32, 58));
    QTest::keyClick(button, Qt::Key_Left);
    QCOMPARE(overlay2->pos(), QPoint(30, 58));
    // Ctrl does not stop the move either.
    QTest::keyClick(button, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(overlay2->pos(), QPoint(32, 58));
    // A key that is not an arrow moves nothing.
    QTest::keyClick(button, Qt::Key_A);
    QCOMPARE(overlay2->pos(), QPoint(32, 58));
}

void KeysTest::keypadDigitsDoNotMove()
{
    t->control<QRadioButton>(names::kOverlay1Radio)->click();
    focus(names::kKeyboardButton);
    // Num Lock on: the keypad's 4, 6, 8, 2 are digits and move nothing.
    for (Qt::Key key : {Qt::Key_4, Qt::Key_6, Qt::Key_8, Qt::Key_2})
        QTest::keyClick(QApplication::focusWidget(), key, Qt::KeypadModifier);
    QCOMPARE(overlay1->pos(), QPoint(32, 33));
    // Num Lock off: they are arrow keys.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::KeypadModifier);
    QCOMPARE(overlay1->pos(), QPoint(34, 33));
}

void KeysTest::moveStopsAtTheBound()
{
    t->control<QRadioButton>(names::kOverlay1Radio)->click();
    overlay1->setLeft(-32626);
    auto *left = t->control<QWidget>(names::kLeftButton);
    QTest::mouseClick(left, Qt::LeftButton);
    // One step left from -32626 stops at -32627 instead of -32628, and further clicks keep it
    // there.
    QCOMPARE(overlay1->left(), -32627);
    QTest::mouseClick(left, Qt::LeftButton);
    QCOMPARE(overlay1->left(), -32627);
    QTest::mouseClick(t->control<QWidget>(names::kRightButton), Qt::LeftButton);
    // Moving right from the bound still adds 2.
    QCOMPARE(overlay1->left(), -32625);
}

void KeysTest::autoRepeatMovesOncePerKeyDown()
{
    t->control<QRadioButton>(names::kOverlay1Radio)->click();
    focus(names::kKeyboardButton);
    QWidget *button = QApplication::focusWidget();
    for (int i = 0; i < 10; ++i) {
        // The first press is real, the other nine are auto-repeats; each one moves, and the
        // release moves nothing: 32 + 10 × 2 = 52.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), i > 0);
        QApplication::sendEvent(button, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    QCOMPARE(overlay1->left(), 52);
}

void KeysTest::arrowKeysInEditBoxMoveTheCaret()
{
    t->control<QRadioButton>(names::kOverlay1Radio)->click();
    auto *edit = t->control<EditBox>(names::kText1Edit);
    QTest::keyClicks(edit, "abc");
    // In the edit box, arrows only move the caret, even with an overlay active: two lefts after
    // "abc" leave it after "a".
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClicks(edit, "X");
    QCOMPARE(edit->text(), QStringLiteral("aXbc"));
    QCOMPARE(overlay1->pos(), QPoint(32, 33));
}

void KeysTest::radioArrowChangesTheActiveOverlay()
{
    auto *first = t->control<QRadioButton>(names::kOverlay1Radio);
    first->click();
    focus(names::kOverlay1Radio);
    QTest::keyClick(first, Qt::Key_Right);
    QVERIFY(t->control<QRadioButton>(names::kOverlay2Radio)->isChecked());
    QTest::mouseClick(t->control<QWidget>(names::kRightButton), Qt::LeftButton);
    // After the radio switch, clicks move the second overlay and leave the first one where it was.
    QCOMPARE(overlay2->left(), 34);
    QCOMPARE(overlay1->left(), 32);
}

void KeysTest::textCopy()
{
    auto *edit1 = t->control<EditBox>(names::kText1Edit);
    auto *edit2 = t->control<EditBox>(names::kText2Edit);
    QSignalSpy changes(edit1, &EditBox::contentChanged);
    QTest::keyClicks(edit1, "H");
    QCOMPARE(overlay1->caption(), QStringLiteral("H"));
    QCOMPARE(overlay2->caption(), names::kOverlay2Radio); // the other overlay keeps its start caption
    QTest::keyClicks(edit1, "i");
    QTest::keyClick(edit1, Qt::Key_Return);
    QTest::keyClicks(edit1, "you");
    // Return goes into the caption as "\r\n".
    QCOMPARE(overlay1->caption(), QStringLiteral("Hi\r\nyou"));
    // One change per edit: H, i, Return, y, o, u.
    QCOMPARE(changes.count(), 6);
    // Caret moves and selection raise nothing.
    QTest::keyClick(edit1, Qt::Key_Home);
    QTest::keyClick(edit1, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(changes.count(), 6);
    // Deleting everything leaves an empty caption: the start caption does not come back.
    edit1->selectAll();
    QTest::keyClick(edit1, Qt::Key_Delete);
    QCOMPARE(overlay1->caption(), QString());
    // Deleting the selected text is one more change.
    QCOMPARE(changes.count(), 7);
    QTest::keyClicks(edit2, "2");
    QCOMPARE(overlay2->caption(), QStringLiteral("2"));
    // Typing in the second box leaves the first caption empty.
    QCOMPARE(overlay1->caption(), QString());
}

void KeysTest::pasteIsOneEvent()
{
    auto *edit = t->control<EditBox>(names::kText2Edit);
    QSignalSpy changes(edit, &EditBox::contentChanged);
    // 200 copies of the phrase, pasted at once, must raise a single change.
    const QString longText = QString(QStringLiteral("很长的文字 ")).repeated(200);
    QApplication::clipboard()->setText(longText);
    edit->setFocus();
    edit->paste();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(overlay2->caption(), longText);
}

void KeysTest::textBeyondGbkIsKept()
{
    auto *edit = t->control<EditBox>(names::kText1Edit);
    const QString text = QStringLiteral("头像😀𠀀€");
    QApplication::clipboard()->setText(text);
    edit->setFocus();
    edit->paste();
    QCOMPARE(overlay1->caption(), text);
    // Glyphs are drawn for it (the canvas is no longer just grey).
    overlay2->setCaption(QString());
    // More than 20 pixels must differ from the plain grey 128, 128, 128.
    QVERIFY(tilvane::test::countPixelsNot(t->control<PictureBox>(names::kCanvas)->snapshot(), qRgb(128, 128, 128)) > 20);
}

// A click on the canvas changes nothing of the avatar but takes the keyboard
// from the edit box, so Ctrl+V and Ctrl+C are the canvas's; a focus frame
// shows around the square, never in it; Tab and Shift+Tab go to the first
// and last tab stops; arrows do nothing there.
void KeysTest::mouseClickOnCanvasTakesTheKeyboard()
{
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    auto *edit = t->control<EditBox>(names::kText1Edit);
    // The edit box starts with the focus; the click must take it away.
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    QTest::keyClicks(edit, QStringLiteral("Hi"));
    const QImage before = canvas->snapshot();
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_COMPARE(QApplication::focusWidget(), canvas);
    // The click leaves the picture exactly as it was.
    QCOMPARE(canvas->snapshot(), before);
    auto *frame = t->window->findChild<QWidget *>(QStringLiteral("canvasFocusFrame"));
    QVERIFY(frame && frame->isVisible());
    // The frame contains the canvas and is larger than it, so it is drawn around the square.
    QVERIFY(frame->geometry().contains(canvas->geometry()) && frame->geometry() != canvas->geometry());

    // Ctrl+V pastes a picture, not the file name into the edit box.
    QImage red(QSize(60, 60), QImage::Format_RGB32);
    red.fill(Qt::red);
    // The platform clipboard holds a picture and the Qt clipboard a file name; Ctrl+V on the
    // canvas must take the picture.
    t->platform.clipboard.setImageData(red);
    QApplication::clipboard()->setText(QStringLiteral("/some/file.png"));
    // The shortcut goes to the window itself, as a real key press would.
    QTest::keyClick(t->window->windowHandle(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(tilvane::test::waitForLoads(canvas));
    QVERIFY(canvas->hasPicture());
    // The file name must not reach the edit box.
    QCOMPARE(edit->text(), QStringLiteral("Hi"));
    // Ctrl+C copies the avatar.
    QTest::keyClick(t->window->windowHandle(), Qt::Key_C, Qt::ControlModifier);
    // clipboardSet records what the program put on the clipboard; it must hold an image.
    QVERIFY(t->platform.clipboardSet && t->platform.clipboardSet->hasImage());

    // Arrows do nothing; the check mark and the texts stay.
    const QPoint place = overlay1->pos();
    // The first overlay is made active, so its unchanged position shows that arrows on the canvas
    // move nothing.
    t->control<QRadioButton>(names::kOverlay1Radio)->setChecked(true);
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down);
    QCOMPARE(overlay1->pos(), place);
    QCOMPARE(QApplication::focusWidget(), canvas);

    const std::vector<QWidget *> cycle = t->window->tabCycle();
    QTest::keyClick(canvas, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), cycle.front());
    // The frame hides once the focus leaves the canvas.
    QVERIFY(!frame->isVisible());
    canvas->setFocus();
    // Shift+Tab from the canvas goes to the last tab stop.
    QTest::keyClick(canvas, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), cycle.back());
    // The canvas is not a tab stop: Tab never lands on it.
    QVERIFY(std::find(cycle.begin(), cycle.end(), canvas) == cycle.end());
}

// A full QApplication is needed for focus, clipboard and window key events.
QTEST_MAIN(KeysTest)
#include "test_keys.moc"
