// Undo and redo on the real window: every kind of step, by every route, is
// undone to the avatar saved before it, byte for byte, and redone; runs of
// typing, of moves and of wheel notches are one step; the menu names them.
#include "testsupport.h"
#include "controls/ColourPicker.h"
#include "controls/EditBox.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "handlers/Handlers.h"
#include "handlers/WindowActions.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <functional>

using namespace tilvane;
using namespace tilvane::test;

namespace {

// Encodes an opaque PNG in memory whose left and right halves differ, so any load, turn or drag of
// the picture changes the saved avatar; for 300 by 150, columns 0 to 149 are the left colour and
// 150 to 299 the right. The bytes serve both as file content and as clipboard data.
QByteArray pngOf(QSize size, QColor left, QColor right)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(left);
    // Starts at width / 2, so an odd width gives the extra column to the right colour.
    for (int y = 0; y < size.height(); ++y)
        for (int x = size.width() / 2; x < size.width(); ++x)
            image.setPixel(x, y, right.rgb());
    // The image is saved through a QBuffer over the byte array, so no file is written.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Synthesises a vertical wheel event with the given angle delta and no pixel delta; 120 is one
// notch by Qt's convention. sendEvent delivers it synchronously, so the canvas has handled it
// before this returns.
void sendWheel(QWidget *widget, QPointF at, int delta)
{
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
}

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyStepUndoesToTheSavedAvatar_data();
    void everyStepUndoesToTheSavedAvatar();
    void typingIsOneStepUntilAPause();
    void runsOfMovesAndWheelNotchesAreOneStep();
    void undoKeysWorkInTheEditBox();
    void menuNamesTheStep();
    void manyStepsShareThePicture();

private:
    // The avatar as the save button writes it.
    QByteArray saved();
    QString pictureFile();
    QAction *menuAction(const QString &name, const QString &submenu = QString());
    QPoint inkOf(TextOverlay *overlay) const;

    // Rebuilt for every test function and every data row by init; canvas points into the window t
    // owns, and dir is the desktop the save button writes to.
    std::unique_ptr<TestWindow> t;
    std::unique_ptr<QTemporaryDir> dir;
    PictureBox *canvas = nullptr;
    // Holds the last canvas menu built, so the actions found in it stay alive until the next
    // menuAction call or cleanup.
    std::unique_ptr<QMenu> menu;
};

void HistoryTest::init()
{
    t = TestWindow::create();
    QVERIFY(t);
    dir = std::make_unique<QTemporaryDir>();
    // Points the platform's desktop at a fresh temporary directory, so each saved avatar lands
    // where saved() reads it and nothing is left over between tests.
    t->platform.desktop = dir->path();
    canvas = t->control<PictureBox>(names::kCanvas);
}

void HistoryTest::cleanup()
{
    // Drops the menu before the window it was built from.
    menu.reset();
    t.reset();
}

QByteArray HistoryTest::saved()
{
    // Goes through the real save button, so comparisons cover the whole path to the written file.
    // If the file can't be opened the result is empty, which then fails the byte comparisons.
    QTest::mouseClick(t->control<QAbstractButton>(names::kSaveButton), Qt::LeftButton);
    QFile file(QDir(dir->path()).filePath(QStringLiteral("头像文件.jpg")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the 300 by 150 red and blue PNG only if it isn't there yet; later calls return the same
// path and keep the existing file.
QString HistoryTest::pictureFile()
{
    const QString path = dir->filePath(QStringLiteral("picture.png"));
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(pngOf(QSize(300, 150), Qt::red, Qt::blue));
    return path;
}

QAction *HistoryTest::menuAction(const QString &name, const QString &submenu)
{
    // The menu is rebuilt on every call so its texts and enabled states follow the history as it
    // is now. An action returned earlier belongs to the menu this replaces, so it is only used
    // before the next call.
    menu.reset(buildCanvasMenu(*t->window, canvas));
    QObject *from = submenu.isEmpty() ? static_cast<QObject *>(menu.get()) : menu->findChild<QMenu *>(submenu);
    return from ? from->findChild<QAction *>(name) : nullptr;
}

// Scans the 102 by 102 canvas row by row and returns the first pixel where this overlay's ink is
// hit, topmost then leftmost, or (-1, -1) when the overlay shows no ink.
QPoint HistoryTest::inkOf(TextOverlay *overlay) const
{
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 102; ++x)
            if (canvas->overlayInkAt(QPoint(x, y)) == overlay)
                return QPoint(x, y);
    return QPoint(-1, -1);
}

// Steps in the first list start without a picture, except clearing, which needs one to clear; the
// second list's steps all act on a picture, so one is loaded first.
void HistoryTest::everyStepUndoesToTheSavedAvatar_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("withPicture"); // a picture shown before the step
    for (const char *step : {"typing", "text colour", "background colour", "font", "move by button", "move by key",
                             "drag a text", "effect", "outline", "picture by dialog", "picture dropped", "picture pasted",
                             "picture as argument", "clear picture"})
        QTest::newRow(step) << QString::fromLatin1(step) << (QByteArray(step) == "clear picture");
    for (const char *step : {"fill by shortcut", "turn by shortcut", "drag the picture", "wheel"})
        QTest::newRow(step) << QString::fromLatin1(step) << true;
}

void HistoryTest::everyStepUndoesToTheSavedAvatar()
{
    QFETCH(QString, step);
    QFETCH(bool, withPicture);
    auto *overlay1 = t->control<TextOverlay>(names::kOverlay1);
    if (withPicture) {
        loadPictureFile(*t->window, pictureFile(), t->platform.readWholeFile(pictureFile()));
        QVERIFY(waitForLoads(canvas));
        QVERIFY(canvas->hasPicture());
    }
    // Choosing text 1 makes the moves, effect and outline below apply to it.
    t->control<QRadioButton>(names::kOverlay1Radio)->setChecked(true);
    // The avatar bytes and the undo count are taken after any picture load, so only the step
    // itself is measured.
    const QByteArray before = saved();
    const std::size_t steps = t->window->history().undoCount();
    const auto picture = [this] { return pictureFile(); };

    if (step == "typing") {
        QTest::keyClicks(t->control<EditBox>(names::kText1Edit), QStringLiteral("Hi"));
    } else if (step == "text colour") {
        auto *picker = t->control<ColourPicker>(names::kText1ColourPicker);
        // The window is reached through colourChanged, emitted here with the colour just set.
        picker->setColour(0x000000FF);
        emit picker->colourChanged(0x000000FF);
    } else if (step == "background colour") {
        auto *picker = t->control<ColourPicker>(names::kBackgroundColourPicker);
        picker->setColour(0x00FFFF00);
        emit picker->colourChanged(0x00FFFF00);
    } else if (step == "font") {
        FontDialogChoice choice;
        choice.faceName = QStringLiteral("WenQuanYi Micro Hei");
        choice.heightPixels = -20;
        choice.weight = 700;
        // Answers are queued on the platform before the click, so the font dialog returns this
        // choice without showing.
        t->platform.fontAnswers.push_back(choice);
        QTest::mouseClick(t->control<QAbstractButton>(names::kFont1Button), Qt::LeftButton);
    } else if (step == "move by button") {
        QTest::mouseClick(t->control<QAbstractButton>(names::kRightButton), Qt::LeftButton);
    } else if (step == "move by key") {
        auto *keyboard = t->control<QAbstractButton>(names::kKeyboardButton);
        keyboard->setFocus();
        QTest::keyClick(keyboard, Qt::Key_Down);
    } else if (step == "drag a text") {
        // Pressing on a pixel of text 1's own ink makes the press hit that overlay; two moves then
        // a release form one drag ending 14 right and 9 down.
        const QPoint ink = inkOf(overlay1);
        QVERIFY(ink.x() >= 0);
        QTest::mousePress(canvas, Qt::LeftButton, {}, ink);
        QTest::mouseMove(canvas, ink + QPoint(10, 8));
        QTest::mouseMove(canvas, ink + QPoint(14, 9));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, ink + QPoint(14, 9));
    } else if (step == "effect") {
        menuAction(QStringLiteral("effect3"), QStringLiteral("effects1"))->trigger();
    } else if (step == "outline") {
        // The outline action asks for a colour, so the answer is queued first.
        t->platform.colourAnswers.push_back(0x0000FF00u);
        menuAction(QStringLiteral("outlineColour"), QStringLiteral("effects1"))->trigger();
    } else if (step == "picture by dialog") {
        t->platform.fileAnswers.push_back(picture());
        QTest::mouseClick(t->control<QAbstractButton>(names::kPictureButton), Qt::LeftButton);
    } else if (step == "picture dropped") {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(picture())});
        QVERIFY(dropPictureFiles(*t->window, data));
    } else if (step == "picture pasted") {
        // An 80 by 120 green and yellow picture, unlike the file's, so the paste shows in the
        // saved bytes.
        t->platform.clipboard.setData(QStringLiteral("image/png"), pngOf(QSize(80, 120), Qt::green, Qt::yellow));
        QVERIFY(pastePicture(*t->window));
    } else if (step == "picture as argument") {
        loadPictureFile(*t->window, picture(), t->platform.readWholeFile(picture()));
    } else if (step == "clear picture") {
        menuAction(QStringLiteral("clearPicture"))->trigger();
    } else if (step == "fill by shortcut") {
        QTest::keyClick(t->window.get(), Qt::Key_9, Qt::ControlModifier);
    } else if (step == "turn by shortcut") {
        QTest::keyClick(t->window.get(), Qt::Key_R, Qt::ControlModifier);
    } else if (step == "drag the picture") {
        // The fill is done first and the history cleared, so the drag below is the only step and
        // must be undone back to the filled avatar.
        QTest::keyClick(t->window.get(), Qt::Key_9, Qt::ControlModifier);
        t->window->history().clear();
    } else if (step == "wheel") {
        sendWheel(canvas, QPointF(51, 51), 120);
        sendWheel(canvas, QPointF(51, 51), 120);
        // A wheel run becomes a step only after a pause, so this polls until it appears.
        QTRY_VERIFY(t->window->history().undoCount() > steps);
    }
    // Returns early, because before and steps were taken ahead of the fill.
    if (step == "drag the picture") {
        const QByteArray filled = saved();
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseMove(canvas, QPoint(60, 50));
        QTest::mouseMove(canvas, QPoint(70, 50));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(70, 50));
        const QByteArray after = saved();
        QVERIFY(after != filled);
        QCOMPARE(t->window->history().undoCount(), std::size_t(1));
        t->window->history().undo();
        QCOMPARE(saved(), filled);
        return;
    }
    // Lets any picture load the step started finish before the avatar is saved.
    QVERIFY(waitForLoads(canvas));
    const QByteArray after = saved();
    QVERIFY2(after != before, "the step changed nothing");
    // Exactly one step per route: two notches or a whole drag must not add more.
    QCOMPARE(t->window->history().undoCount(), steps + 1);

    // Undo must give back the earlier file byte for byte, and redo the later one.
    t->window->history().undo();
    QCOMPARE(saved(), before);
    QVERIFY(t->window->history().canRedo());
    t->window->history().redo();
    QCOMPARE(saved(), after);
}

void HistoryTest::typingIsOneStepUntilAPause()
{
    std::int64_t now = 0;
    document::History &history = t->window->history();
    // A clock the test sets by hand: 300 between keys keeps the typing run open, while a gap of
    // 1500 closes it.
    history.setClock([&now] { return now; });
    auto *edit = t->control<EditBox>(names::kText1Edit);
    for (QChar c : QStringLiteral("abc")) {
        QTest::keyClick(edit, c.toLatin1());
        now += 300;
    }
    QCOMPARE(history.undoCount(), std::size_t(1));
    now += 1500; // a pause
    QTest::keyClick(edit, 'd');
    QCOMPARE(history.undoCount(), std::size_t(2));
    // Another kind of step ends the run: typing after it is a new step.
    QTest::mouseClick(t->control<QAbstractButton>(names::kRightButton), Qt::LeftButton); // no text chosen: no step
    auto *picker = t->control<ColourPicker>(names::kText1ColourPicker);
    picker->setColour(0x00FF0000);
    emit picker->colourChanged(0x00FF0000);
    QTest::keyClick(edit, 'e');
    QCOMPARE(history.undoCount(), std::size_t(4));
    // Undoes 'e', leaving abcd; the next two undo the colour and 'd', and the last the run abc.
    history.undo();
    QCOMPARE(edit->text(), QStringLiteral("abcd"));
    history.undo();
    history.undo();
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    history.undo();
    // Back to the start: the overlay shows its start caption, the box is empty again.
    QCOMPARE(t->control<TextOverlay>(names::kOverlay1)->caption(), QStringLiteral("文字1"));
    QVERIFY(!history.canUndo());
}

void HistoryTest::runsOfMovesAndWheelNotchesAreOneStep()
{
    document::History &history = t->window->history();
    t->control<QRadioButton>(names::kOverlay2Radio)->setChecked(true);
    auto *right = t->control<QAbstractButton>(names::kRightButton);
    auto *down = t->control<QAbstractButton>(names::kDownButton);
    auto *overlay2 = t->control<TextOverlay>(names::kOverlay2);
    const QPoint start = overlay2->pos();
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(right, Qt::LeftButton);
    down->setFocus();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(down, Qt::Key_Down);
    // Three clicks and four key presses move by 2 each: 3 × 2 = 6 across and 4 × 2 = 8 down, all
    // one step named after text 2.
    QCOMPARE(overlay2->pos(), start + QPoint(6, 8));
    QCOMPARE(history.undoCount(), std::size_t(1));
    QCOMPARE(history.undoName(), QStringLiteral("移动文字2"));
    history.undo();
    QCOMPARE(overlay2->pos(), start);

    loadPictureFile(*t->window, pictureFile(), t->platform.readWholeFile(pictureFile()));
    QVERIFY(waitForLoads(canvas));
    // Clearing after the load leaves the wheel run as the only step.
    history.clear();
    const decode::Framing before = canvas->framing();
    for (int i = 0; i < 4; ++i)
        sendWheel(canvas, QPointF(30, 40), 120);
    // The run ends half a second after its last notch.
    QCOMPARE(history.undoCount(), std::size_t(0));
    // Polls until the run closes; four notches must have zoomed past 1.4, and one undo restores
    // the framing exactly.
    QTRY_COMPARE(history.undoCount(), std::size_t(1));
    QVERIFY(canvas->framing().zoom > 1.4);
    history.undo();
    QVERIFY(canvas->framing() == before);
}

void HistoryTest::undoKeysWorkInTheEditBox()
{
    auto *edit = t->control<EditBox>(names::kText1Edit);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("xy"));
    // The typing above is already one step; the font click adds none, so the colour change is the
    // last step.
    t->window->history().setClock([] { return 0; });
    QTest::mouseClick(t->control<QAbstractButton>(names::kFont2Button), Qt::LeftButton); // cancelled: no step
    auto *picker = t->control<ColourPicker>(names::kBackgroundColourPicker);
    emit picker->colourChanged(0x00000000);
    edit->setFocus();
    // Ctrl+Z in the edit box undoes the window's last step, not the box's typing.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    // The first Ctrl+Z undoes the colour, giving back the start grey, and leaves the typed text;
    // the second undoes the typing.
    QCOMPARE(canvas->backgroundColour(), 0x00808080u);
    QCOMPARE(edit->text(), QStringLiteral("xy"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(edit->text().isEmpty());
    QTest::keyClick(edit, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("xy"));
    // Ctrl+Y redid the typing; Ctrl+Shift+Z redoes the colour as well.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(canvas->backgroundColour(), 0u);
}

void HistoryTest::menuNamesTheStep()
{
    // With an empty history the undo item is disabled and carries no step name.
    QAction *undo = menuAction(QStringLiteral("undo"));
    QVERIFY(undo);
    QCOMPARE(undo->text(), QStringLiteral("撤销"));
    QVERIFY(!undo->isEnabled());
    QVERIFY(!menuAction(QStringLiteral("redo"))->isEnabled());
    t->control<QRadioButton>(names::kOverlay1Radio)->setChecked(true);
    QTest::mouseClick(t->control<QAbstractButton>(names::kUpButton), Qt::LeftButton);
    undo = menuAction(QStringLiteral("undo"));
    QCOMPARE(undo->text(), QStringLiteral("撤销 移动文字1"));
    QVERIFY(undo->isEnabled());
    // Once undone, the name moves to redo and undo has nothing left.
    undo->trigger();
    QAction *redo = menuAction(QStringLiteral("redo"));
    QCOMPARE(redo->text(), QStringLiteral("重做 移动文字1"));
    QVERIFY(redo->isEnabled());
    QVERIFY(!menuAction(QStringLiteral("undo"))->isEnabled());
}

void HistoryTest::manyStepsShareThePicture()
{
    loadPictureFile(*t->window, pictureFile(), t->platform.readWholeFile(pictureFile()));
    QVERIFY(waitForLoads(canvas));
    const char *bytes = canvas->pictureBytes().constData();
    document::History &history = t->window->history();
    history.clear();
    auto *picker = t->control<ColourPicker>(names::kBackgroundColourPicker);
    // 250 changes between black and white with the picture loaded; at least 200 of them must stay
    // undoable.
    for (int i = 0; i < 250; ++i) {
        const std::uint32_t colour = i % 2 ? 0x00FFFFFF : 0x00000000;
        picker->setColour(colour);
        emit picker->colourChanged(colour);
    }
    QVERIFY(history.undoCount() >= 200);
    const std::size_t steps = history.undoCount();
    for (std::size_t i = 0; i < steps; ++i)
        history.undo();
    // Every step held the one picture, never a copy of it.
    QCOMPARE(canvas->pictureBytes().constData(), bytes);
}

// Qt runs init before and cleanup after each test function and each data row, so every case starts
// from a fresh window and directory.
QTEST_MAIN(HistoryTest)
#include "test_history.moc"
