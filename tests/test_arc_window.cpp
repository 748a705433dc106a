// Texts along the circle and the background gradient in the real window: the
// canvas (snapshot, saved avatar and screen) equals the renderer at 102; the
// arc menu; the hit-test and the drag on an arc's ink; moving an arc text
// moves its anchor; the gradient dialog's live preview, Cancel and OK with
// undo; the round preview over arcs.
#include "testsupport.h"
#include "controls/EditBox.h"
#include "controls/GradientDialog.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/Colour.h"
#include "core/ControlNames.h"
#include "handlers/WindowActions.h"
#include "render/ArcText.h"
#include "render/Avatar.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace tilvane;
using namespace tilvane::test;
using render::BackgroundGradient;
using render::TextArc;
using Kind = render::BackgroundGradient::Kind;

namespace {

// Converts to 32-bit RGB so images from the canvas, the renderer and decoded files compare pixel
// for pixel whatever format each came in.
QImage rgb32(const QImage &image) { return image.convertToFormat(QImage::Format_RGB32); }

// The pixels that differ between two images of one size, for messages.
int differing(const QImage &a, const QImage &b)
{
    // A size mismatch gives -1, so the failure message shows that the sizes differ rather than a
    // pixel count.
    if (a.size() != b.size())
        return -1;
    const QImage x = rgb32(a), y = rgb32(b);
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            n += (x.pixel(col, row) & 0xFFFFFF) != (y.pixel(col, row) & 0xFFFFFF);
    return n;
}

using Setup = std::function<void(document::Document &, PictureBox &)>;

} // namespace

// Registering Setup and BackgroundGradient as metatypes lets them be QTest data columns that
// QFETCH can read back.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(tilvane::render::BackgroundGradient)

class ArcWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tilvane::setUpApplication(); }
    void init();
    void cleanup();

    void startsStraightAndFlat();
    void canvasEqualsRenderer_data();
    void canvasEqualsRenderer();
    void screenFollowsTheArc();
    void arcMenu();
    void hitTestUsesTheArcsInk();
    void movingAnArcMovesItsAnchor();
    void gradientDialogCancelRestores_data();
    void gradientDialogCancelRestores();
    void gradientDialogOkIsOneStep();
    void roundPreviewOverArcs();

private:
    QByteArray saved();
    QMenu *menu();
    QAction *menuAction(const QString &name, const QStringList &submenus = {});
    GradientDialog *openGradientDialog();
    document::Document &doc() { return t->window->document(); }

    std::unique_ptr<TestWindow> t;
    std::unique_ptr<QTemporaryDir> dir;
    PictureBox *canvas = nullptr;
    std::unique_ptr<QMenu> menu_;
};

void ArcWindowTest::init()
{
    // Each test function gets a new window and a new temporary directory, so no document, history
    // or saved file carries over between tests.
    t = TestWindow::create();
    QVERIFY(t);
    dir = std::make_unique<QTemporaryDir>();
    // Pointing the platform's desktop at the temporary directory makes the save button write
    // there, which is where saved() reads the file back.
    t->platform.desktop = dir->path();
    canvas = t->control<PictureBox>(names::kCanvas);
}

void ArcWindowTest::cleanup()
{
    // The menu goes first, while the window and canvas it was built from still exist.
    menu_.reset();
    t.reset();
}

QByteArray ArcWindowTest::saved()
{
    // Clicks the real save button and returns the bytes of the file it writes on the desktop.
    // Comparing the bytes of two calls compares the avatar before and after an edit.
    QTest::mouseClick(t->control<QAbstractButton>(names::kSaveButton), Qt::LeftButton);
    return readAll(QDir(dir->path()).filePath(QStringLiteral("头像文件.jpg")));
}

QMenu *ArcWindowTest::menu()
{
    // Every call builds a new menu and drops the previous one, so checked states and titles
    // reflect the document at the moment of the call.
    menu_.reset(buildCanvasMenu(*t->window, canvas));
    return menu_.get();
}

QAction *ArcWindowTest::menuAction(const QString &name, const QStringList &submenus)
{
    QObject *from = menu();
    // Walks the submenus by object name. A missing link turns the rest of the walk into null, so a
    // missing entry yields null instead of a crash.
    for (const QString &submenu : submenus)
        from = from ? from->findChild<QMenu *>(submenu) : nullptr;
    return from ? from->findChild<QAction *>(name) : nullptr;
}

GradientDialog *ArcWindowTest::openGradientDialog()
{
    QAction *entry = menuAction(QStringLiteral("backgroundGradient"));
    // Returns null unless the entry exists with its expected title and triggering it leaves a
    // visible GradientDialog among the window's children.
    if (!entry || entry->text() != QStringLiteral("背景渐变..."))
        return nullptr;
    entry->trigger();
    auto *dialog = t->window->findChild<GradientDialog *>();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

void ArcWindowTest::startsStraightAndFlat()
{
    QVERIFY(doc().composition().gradient == BackgroundGradient{});
    // Every text starts straight, and the "off" entry is checked in each text's arc submenu, whose
    // title is checked too.
    for (int slot = 0; slot < doc().textCount(); ++slot) {
        QCOMPARE(int(doc().text(slot).arc), int(TextArc::Off));
        // Menu names count texts from 1: slot 0 has the submenu "effects1".
        const QString effects = QStringLiteral("effects%1").arg(slot + 1);
        QAction *off = menuAction(QStringLiteral("arc-off"), {effects, QStringLiteral("arc")});
        QVERIFY(off && off->isChecked());
        QCOMPARE(menu_->findChild<QMenu *>(effects)->findChild<QMenu *>(QStringLiteral("arc"))->title(),
                 QStringLiteral("沿圆排列"));
    }
    // The texts lie where their labels are, as defined.
    auto *overlay1 = t->control<TextOverlay>(names::kOverlay1);
    QCOMPARE(overlay1->geometry(), QRect(32, 33, 133, 109));
    // The canvas snapshot is the renderer's 102-pixel avatar of the document's composition, before
    // any change.
    QCOMPARE(canvas->snapshot(), rgb32(render::renderAvatar(doc().composition(), 102)));
}

void ArcWindowTest::canvasEqualsRenderer_data()
{
    // Each row is a Setup applied to the document and the canvas before the pixels are compared.
    QTest::addColumn<Setup>("setup");
    QTest::newRow("top arc over a linear gradient") << Setup([](document::Document &d, PictureBox &) {
        d.setCaption(0, QStringLiteral("TILVANE 头像"));
        d.moveText(0, QPoint(12, 2));
        d.setArc(0, TextArc::Top);
        // A gradient is written as kind, second colour and angle, the same order the dialog tests
        // use.
        d.setGradient({Kind::Linear, colourRef(250, 220, 40), 45});
    });
    QTest::newRow("bottom arc with a shadow over a radial gradient") << Setup([](document::Document &d, PictureBox &) {
        d.setCaption(1, QStringLiteral("徽章 Badge"));
        d.moveText(1, QPoint(24, 36));
        d.setArc(1, TextArc::Bottom);
        d.setEffect(1, render::TextEffect::Shadow);
        d.setBackground(colourRef(20, 40, 120));
        d.setGradient({Kind::Radial, colourRef(255, 128, 0), 0});
    });
    QTest::newRow("both arcs, outline, emoji, a transparent picture") << Setup([](document::Document &d, PictureBox &c) {
        // A picture with an alpha channel puts transparency under the arcs and the gradient.
        c.setPictureBytes(readAll(QStringLiteral(TILVANE_TESTIMAGES "/pngsuite/basn6a08.png")), QStringLiteral("a.png"));
        d.setCaption(0, QString::fromUtf8("张三 😀 Hi"));
        d.moveText(0, QPoint(14, 4));
        d.setArc(0, TextArc::Top);
        d.setOutline(0, true, colourRef(255, 255, 255));
        d.setCaption(1, QStringLiteral("Raised 下弧"));
        d.moveText(1, QPoint(30, 30));
        d.setArc(1, TextArc::Bottom);
        d.setEffect(1, render::TextEffect::Raised);
        d.setGradient({Kind::Linear, colourRef(0, 90, 60), 90});
    });
    QTest::newRow("an arc running round and out of the square") << Setup([](document::Document &d, PictureBox &) {
        d.setCaption(0, QStringLiteral("AROUND AND AROUND AND AROUND AND AROUND"));
        // A negative x and a caption this long make the arc run round the circle and past the edge
        // of the square.
        d.moveText(0, QPoint(-20, 20));
        d.setArc(0, TextArc::Top);
        d.setEffect(0, render::TextEffect::WhiteCopy);
        d.setCaption(1, QStringLiteral("straight"));
    });
}

void ArcWindowTest::canvasEqualsRenderer()
{
    QFETCH(Setup, setup);
    setup(doc(), *canvas);
    // Waits for any picture load to finish, so the snapshot is not taken over a half-loaded
    // picture.
    QVERIFY(waitForLoads(canvas));
    const QImage expected = rgb32(render::renderAvatar(doc().composition(), 102));
    const QImage snapshot = canvas->snapshot();
    // On failure the message gives how many pixels differ.
    QVERIFY2(snapshot == expected, qPrintable(QStringLiteral("%1 pixels differ").arg(differing(snapshot, expected))));
    // The saved avatar and the screen are the same pixels.
    const QImage file = QImage::fromData(saved(), "BMP");
    QCOMPARE(rgb32(file), expected);
    const QImage screen = shownOnScreen(canvas);
    QVERIFY2(screen == expected, qPrintable(QStringLiteral("%1 pixels differ on screen").arg(differing(screen, expected))));
    // Not what the same texts give straight on a flat colour.
    render::Composition plain = doc().composition();
    plain.gradient = {};
    for (render::TextLayer &text : plain.texts)
        text.arc = TextArc::Off;
    QVERIFY(rgb32(render::renderAvatar(plain, 102)) != expected);
}

void ArcWindowTest::screenFollowsTheArc()
{
    // What an arc covered before a change is painted again: the screen never
    // keeps a glyph the arc no longer has.
    auto *edit = t->control<EditBox>(names::kText1Edit);
    // Typing into the first edit box sets the caption of text 1.
    QTest::keyClicks(edit, QStringLiteral("A LONG NAME AROUND"));
    doc().moveText(0, QPoint(10, 2));
    menuAction(QStringLiteral("arc-top"), {QStringLiteral("effects1"), QStringLiteral("arc")})->trigger();
    doc().setGradient({Kind::Linear, colourRef(255, 255, 255), 30});
    // The screen matches the snapshot before any of the changes checked below.
    QCOMPARE(shownOnScreen(canvas), canvas->snapshot());
    // Each step checks the snapshot against the renderer and the screen against the snapshot,
    // naming the step in the message.
    const auto check = [&](const char *step) {
        const QImage snapshot = canvas->snapshot();
        QCOMPARE(snapshot, rgb32(render::renderAvatar(doc().composition(), 102)));
        const QImage screen = shownOnScreen(canvas);
        QVERIFY2(screen == snapshot, qPrintable(QStringLiteral("%1: %2 pixels differ").arg(QLatin1String(step)).arg(differing(screen, snapshot))));
    };
    // Eight backspaces leave "A LONG NAM", ten characters. The shorter arc uncovers glyphs it drew
    // before, and those pixels must be painted again.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    check("shorter");
    // Checking the radio button makes the arrow buttons move text 1.
    t->control<QRadioButton>(names::kOverlay1Radio)->setChecked(true);
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(t->control<QAbstractButton>(names::kDownButton), Qt::LeftButton);
    check("moved down");
    QTest::mouseClick(t->control<QAbstractButton>(names::kRightButton), Qt::LeftButton);
    check("moved sideways");
    // The third effect entry of text 1 gives it a shadow.
    menuAction(QStringLiteral("effect3"), {QStringLiteral("effects1")})->trigger();
    check("a shadow");
    menuAction(QStringLiteral("arc-bottom"), {QStringLiteral("effects1"), QStringLiteral("arc")})->trigger();
    check("bottom");
    menuAction(QStringLiteral("arc-off"), {QStringLiteral("effects1"), QStringLiteral("arc")})->trigger();
    check("straight again");
    // Once the text is straight again, its overlay's geometry is back to the text's rectangle.
    QCOMPARE(t->control<TextOverlay>(names::kOverlay1)->geometry(), doc().text(0).rect);
}

void ArcWindowTest::arcMenu()
{
    // The saved bytes and the undo count before the change are kept to check undo and redo
    // against.
    const QByteArray before = saved();
    const std::size_t steps = t->window->history().undoCount();
    QAction *top = menuAction(QStringLiteral("arc-top"), {QStringLiteral("effects2"), QStringLiteral("arc")});
    QVERIFY(top);
    // The arc entries' parent is the arc submenu, whose actions must be exactly these three, each
    // checkable and in an exclusive group.
    auto *arcs = qobject_cast<QMenu *>(top->parent());
    QStringList titles;
    for (QAction *action : arcs->actions()) {
        titles << action->text();
        QVERIFY(action->isCheckable());
        QVERIFY(action->actionGroup() && action->actionGroup()->isExclusive());
    }
    QCOMPARE(titles, (QStringList{"关", "上弧", "下弧"}));
    top->trigger();
    // Only text 2 changes; text 1 stays straight.
    QCOMPARE(int(doc().text(1).arc), int(TextArc::Top));
    QCOMPARE(int(doc().text(0).arc), int(TextArc::Off));
    // The change is a single undo step with its own name.
    QCOMPARE(t->window->history().undoCount(), steps + 1);
    QCOMPARE(t->window->history().undoName(), QStringLiteral("文字2沿圆排列"));
    // The menu made afresh shows it.
    QVERIFY(menuAction(QStringLiteral("arc-top"), {QStringLiteral("effects2"), QStringLiteral("arc")})->isChecked());
    QVERIFY(menuAction(QStringLiteral("arc-off"), {QStringLiteral("effects1"), QStringLiteral("arc")})->isChecked());
    const QByteArray after = saved();
    QVERIFY(after != before);
    // The saved file holds the renderer's pixels for the new composition.
    QCOMPARE(rgb32(QImage::fromData(after, "BMP")), rgb32(render::renderAvatar(doc().composition(), 102)));

    // The same choice again is no step.
    menuAction(QStringLiteral("arc-top"), {QStringLiteral("effects2"), QStringLiteral("arc")})->trigger();
    QCOMPARE(t->window->history().undoCount(), steps + 1);
    t->window->history().undo();
    QCOMPARE(int(doc().text(1).arc), int(TextArc::Off));
    // Undo brings back the exact bytes saved before, and redo the bytes saved after.
    QCOMPARE(saved(), before);
    t->window->history().redo();
    QCOMPARE(saved(), after);
}

void ArcWindowTest::hitTestUsesTheArcsInk()
{
    auto *overlay1 = t->control<TextOverlay>(names::kOverlay1);
    // Emptying text 2's caption keeps its ink from answering the hit test.
    doc().setCaption(1, QString()); // the other text out of the way
    // A small label: the arc reaches far beyond it.
    render::TextLayer text = doc().text(0);
    text.caption = QStringLiteral("WIDE ARC TEXT");
    text.rect = QRect(20, 2, 40, 16);
    text.arc = TextArc::Top;
    // replaceText sets caption, rectangle and arc at once.
    doc().replaceText(0, text);
    const QRect label = text.rect;
    // The ink image is indexed by canvas coordinates, the same x and y as the hit test below.
    const QImage ink = render::arcTextInk(doc().text(0));
    // Every canvas point is over the text exactly when the arc's ink is
    // within two pixels of it, whatever the label's rectangle holds.
    int hits = 0, outsideLabel = 0;
    // Scans every canvas point. A point counts as near when any pixel in the 5 by 5 square around
    // it has ink, and the hit test must find overlay 1 exactly at those points.
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 102; ++x) {
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx)
                    near = ink.rect().contains(x + dx, y + dy) && qAlpha(ink.pixel(x + dx, y + dy)) > 0;
            TextOverlay *found = canvas->overlayInkAt(QPoint(x, y));
            QVERIFY2((found == overlay1) == near, qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
            hits += near;
            outsideLabel += near && !label.contains(x, y);
        }
    // More than 100 hits keeps the test from passing on empty ink.
    QVERIFY(hits > 100);
    QVERIFY2(outsideLabel > 0, "the arc leaves its label somewhere");

    // A drag from the ink moves the text's place by the drag, one step.
    QPoint from(-1, -1);
    // Takes the first ink pixel, row by row, that lies outside the label, so the drag starts where
    // only the arc, not the rectangle, could catch it.
    for (int y = 0; y < 102 && from.x() < 0; ++y)
        for (int x = 0; x < 102 && from.x() < 0; ++x)
            if (qAlpha(ink.pixel(x, y)) > 0 && !label.contains(x, y))
                from = QPoint(x, y);
    const std::size_t steps = t->window->history().undoCount();
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    // Two moves and then a release: the text moves by the whole drag, (10, 8), as one undo step
    // rather than one per move.
    QTest::mouseMove(canvas, from + QPoint(6, 4));
    QTest::mouseMove(canvas, from + QPoint(10, 8));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(10, 8));
    QCOMPARE(doc().text(0).rect, label.translated(10, 8));
    QCOMPARE(t->window->history().undoCount(), steps + 1);
    QCOMPARE(t->window->history().undoName(), QStringLiteral("移动文字1"));
    // The drag also selects text 1's radio button.
    QVERIFY(t->control<QRadioButton>(names::kOverlay1Radio)->isChecked());
    QCOMPARE(canvas->snapshot(), rgb32(render::renderAvatar(doc().composition(), 102)));
}

void ArcWindowTest::movingAnArcMovesItsAnchor()
{
    doc().setCaption(0, QStringLiteral("ANCHOR"));
    doc().moveText(0, QPoint(20, 4));
    doc().setArc(0, TextArc::Top);
    t->control<QRadioButton>(names::kOverlay1Radio)->setChecked(true);
    // The placement gives the anchor, the angle, the radius and the glyphs of the arc; empty
    // glyphs would make the comparisons below meaningless.
    const render::ArcPlacement start = render::arcPlacement(doc().text(0));
    QVERIFY(!start.glyphs.empty());
    // Buttons and keys move the anchor in 2-pixel steps, as they move a label.
    QTest::mouseClick(t->control<QAbstractButton>(names::kRightButton), Qt::LeftButton);
    auto *keyboard = t->control<QAbstractButton>(names::kKeyboardButton);
    // The keyboard button needs focus for the Down key to reach it.
    keyboard->setFocus();
    QTest::keyClick(keyboard, Qt::Key_Down);
    const render::ArcPlacement moved = render::arcPlacement(doc().text(0));
    // One click right and one key down, 2 pixels each, move the anchor by (2, 2).
    QCOMPARE(moved.anchor, start.anchor + QPointF(2, 2));
    // Sideways turns the caption about the centre; down brings it nearer the centre.
    QVERIFY(moved.angle > start.angle);
    QVERIFY(moved.radius < start.radius);
    // The overlay moves with the anchor: from (20, 4) to (22, 6).
    QCOMPARE(t->control<TextOverlay>(names::kOverlay1)->left(), 22);
    QCOMPARE(t->control<TextOverlay>(names::kOverlay1)->top(), 6);
    QCOMPARE(canvas->snapshot(), rgb32(render::renderAvatar(doc().composition(), 102)));
}

void ArcWindowTest::gradientDialogCancelRestores_data()
{
    // Cancel is tried from no gradient and from a radial one.
    QTest::addColumn<BackgroundGradient>("start");
    QTest::newRow("from no gradient") << BackgroundGradient{};
    QTest::newRow("from a radial gradient") << BackgroundGradient{Kind::Radial, colourRef(0, 200, 255), 0};
}

void ArcWindowTest::gradientDialogCancelRestores()
{
    QFETCH(BackgroundGradient, start);
    doc().setCaption(0, QStringLiteral("CANCEL"));
    doc().setArc(0, TextArc::Top);
    doc().setGradient(start);
    const render::Composition was = doc().composition();
    const QImage before = canvas->snapshot();
    const std::size_t steps = t->window->history().undoCount();

    GradientDialog *dialog = openGradientDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isModal());
    // The dialog opens on the document's gradient.
    QVERIFY(dialog->gradient() == start);
    // Each choice shows on the canvas at once, and is no edit.
    const auto shows = [&](const BackgroundGradient &gradient) {
        render::Composition expected = was;
        expected.gradient = gradient;
        return canvas->snapshot() == rgb32(render::renderAvatar(expected, 102))
               && shownOnScreen(canvas) == canvas->snapshot();
    };
    dialog->findChild<QRadioButton *>(QStringLiteral("gradientLinear"))->click();
    // From no gradient, linear takes the dialog's default second colour and angle. From the radial
    // start it keeps that start's second colour and its angle of 0.
    const std::uint32_t second = start.kind == Kind::None ? GradientDialog::kDefaultSecond : start.second;
    QVERIFY(shows({Kind::Linear, second, start.kind == Kind::None ? GradientDialog::kDefaultAngle : 0}));
    // The queued answer is what the colour picker returns. The picker must have been offered the
    // current second colour as its preset.
    t->platform.colourAnswers.push_back(colourRef(200, 0, 0));
    dialog->findChild<QPushButton *>(QStringLiteral("secondColour"))->click();
    QVERIFY(t->platform.colourPresets.back() == std::optional<std::uint32_t>(second));
    auto *angle = dialog->findChild<QSpinBox *>(QStringLiteral("gradientAngle"));
    QVERIFY(angle->isEnabled());
    angle->setValue(30);
    QVERIFY(shows({Kind::Linear, colourRef(200, 0, 0), 30}));
    dialog->findChild<QRadioButton *>(QStringLiteral("gradientRadial"))->click();
    // For a radial gradient the angle box is disabled, but the value 30 stays in the previewed
    // gradient.
    QVERIFY(!angle->isEnabled());
    QVERIFY(shows({Kind::Radial, colourRef(200, 0, 0), 30}));
    // Previews change neither the document nor the history.
    QVERIFY(doc().composition() == was);
    QCOMPARE(t->window->history().undoCount(), steps);

    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    // Waits until the dialog is gone; afterwards the document, the history, the snapshot and the
    // screen are all as before.
    QTRY_VERIFY(!t->window->findChild<GradientDialog *>());
    QVERIFY(doc().composition() == was);
    QCOMPARE(t->window->history().undoCount(), steps);
    QCOMPARE(canvas->snapshot(), before);
    QCOMPARE(shownOnScreen(canvas), before);
}

void ArcWindowTest::gradientDialogOkIsOneStep()
{
    doc().setCaption(1, QStringLiteral("GRADIENT"));
    doc().setArc(1, TextArc::Bottom);
    // Clearing the history makes the undo counts below absolute.
    t->window->history().clear();
    const QByteArray before = saved();

    // OK with nothing changed is no step.
    GradientDialog *dialog = openGradientDialog();
    QVERIFY(dialog);
    // OK with nothing changed adds no step.
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY(!t->window->findChild<GradientDialog *>());
    QCOMPARE(t->window->history().undoCount(), std::size_t(0));

    dialog = openGradientDialog();
    QVERIFY(dialog);
    t->platform.colourAnswers.push_back(colourRef(255, 230, 0));
    // Choosing a colour with no gradient asks for a linear one.
    dialog->findChild<QPushButton *>(QStringLiteral("secondColour"))->click();
    QVERIFY(dialog->findChild<QRadioButton *>(QStringLiteral("gradientLinear"))->isChecked());
    auto *angle = dialog->findChild<QSpinBox *>(QStringLiteral("gradientAngle"));
    // Forty-five steps up raise the angle from the default by 45; stepping adds no undo step while
    // the dialog is open.
    for (int i = 0; i < 45; ++i)
        angle->stepUp();
    QCOMPARE(t->window->history().undoCount(), std::size_t(0));
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY(!t->window->findChild<GradientDialog *>());
    // After OK the canvas no longer shows a preview; it shows the document.
    QVERIFY(!canvas->previewingGradient());

    const BackgroundGradient chosen{Kind::Linear, colourRef(255, 230, 0), GradientDialog::kDefaultAngle + 45};
    QVERIFY(doc().composition().gradient == chosen);
    QCOMPARE(t->window->history().undoCount(), std::size_t(1));
    QCOMPARE(t->window->history().undoName(), QStringLiteral("背景渐变"));
    const QByteArray after = saved();
    QCOMPARE(rgb32(QImage::fromData(after, "BMP")), rgb32(render::renderAvatar(doc().composition(), 102)));
    // Undo returns to no gradient and to the exact bytes saved before; redo returns to the bytes
    // saved after.
    t->window->history().undo();
    QVERIFY(doc().composition().gradient == BackgroundGradient{});
    QCOMPARE(saved(), before);
    t->window->history().redo();
    QCOMPARE(saved(), after);

    // The dialog opens on the document's gradient; 无 is one more step.
    dialog = openGradientDialog();
    QVERIFY(dialog && dialog->gradient() == chosen);
    // Choosing none and accepting is a second step, and it saves the same bytes as the start
    // because the document is back to no gradient.
    dialog->findChild<QRadioButton *>(QStringLiteral("gradientNone"))->click();
    dialog->accept();
    QTRY_VERIFY(!t->window->findChild<GradientDialog *>());
    QCOMPARE(t->window->history().undoCount(), std::size_t(2));
    QCOMPARE(saved(), before);
}

void ArcWindowTest::roundPreviewOverArcs()
{
    doc().setCaption(0, QStringLiteral("ROUND PREVIEW ROUND PREVIEW"));
    doc().moveText(0, QPoint(0, -4));
    doc().setArc(0, TextArc::Top);
    doc().setGradient({Kind::Linear, colourRef(255, 255, 255), 0});
    const QImage plain = canvas->snapshot();
    // Turning on the round preview changes only what the screen shows.
    menuAction(QStringLiteral("roundPreview"))->trigger();
    QVERIFY(canvas->roundPreview());
    // Never saved: the snapshot is the avatar still.
    QCOMPARE(canvas->snapshot(), plain);
    // On screen the corners are dimmed over the arc and the gradient, the middle is not.
    const auto dimmedCorners = [&] {
        const QImage screen = shownOnScreen(canvas);
        const QImage shot = canvas->snapshot();
        // Each corner must be darker on screen than in the snapshot, while the 22 by 22 square in
        // the middle is identical.
        for (const QPoint corner : {QPoint(1, 1), QPoint(100, 1), QPoint(1, 100), QPoint(100, 100)})
            if (qGray(screen.pixel(corner)) >= qGray(shot.pixel(corner)))
                return false;
        return screen.copy(40, 40, 22, 22) == shot.copy(40, 40, 22, 22);
    };
    QVERIFY(dimmedCorners());
    // Typing repaints the arc under the mask, which stays on top.
    QTest::keyClicks(t->control<EditBox>(names::kText1Edit), QStringLiteral("MORE"));
    QVERIFY(dimmedCorners());
    QCOMPARE(canvas->snapshot(), rgb32(render::renderAvatar(doc().composition(), 102)));
}

// The moc include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(ArcWindowTest)
#include "test_arc_window.moc"
