// Framing the picture and placing the texts by hand on the real window: the
// wheel, drags of the picture and of the texts, Esc mid-drag, the framing
// shortcuts and menu entries, and the framing reaching the saved and
// exported avatar.

#include "testsupport.h"
#include "FixtureWriters.h"

#include "controls/PictureBox.h"
#include "controls/PicturePlayer.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "decode/Framing.h"
#include "handlers/Handlers.h"
#include "handlers/WindowActions.h"
#include "render/Avatar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

using namespace tilvane;
using namespace tilvane::test;
using decode::Framing;
using decode::FramingStart;

Q_DECLARE_METATYPE(tilvane::decode::Framing)

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kYellow = qRgb(255, 255, 0);

// Red, green / blue, yellow quadrants: where a corner lands tells how the
// picture was framed.
QImage quadrants(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const int hw = size.width() / 2;
    const int hh = size.height() / 2;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, y < hh ? (x < hw ? kRed : kGreen) : (x < hw ? kBlue : kYellow));
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

bool near(QRgb a, QRgb b, int tolerance = 40)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

void sendWheel(QWidget *widget, QPointF at, int delta)
{
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
}

} // namespace

class FramingWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wheelZoomsAboutThePointer_data();
    void wheelZoomsAboutThePointer();
    void dragMovesThePictureWithinLimits();
    void shakyClickAndNoPictureDoNothing();
    void shortcutsWorkFromTheEditBox_data();
    void shortcutsWorkFromTheEditBox();
    void menuEntriesFollowThePicture();
    void textDragMakesItActive();
    void escapeMidDragPutsBackWhatThePressFound();
    void framingFollowsThePictureBytes();
    void animationFramesAreFramedAlike();
    void zoomDecodesSharperOffTheGuiThread();
    void zoomedPanoramaDecodesOnlyThePartInView();
    void outputsShowTheFraming_data();
    void outputsShowTheFraming();

private:
    void setPicture(const QByteArray &bytes) { canvas->setPictureBytes(bytes); }
    // A canvas point over no text's ink.
    QPoint bareSpot() const;
    QRect placed() const { return decode::frameRects(canvas->pictureSize(), 102, canvas->framing()).placed; }

    std::unique_ptr<TestWindow> t;
    PictureBox *canvas = nullptr;
    TextOverlay *overlay1 = nullptr;
    TextOverlay *overlay2 = nullptr;
};

void FramingWindowTest::init()
{
    t = TestWindow::create();
    QVERIFY(t);
    canvas = t->control<PictureBox>(names::kCanvas);
    overlay1 = t->control<TextOverlay>(names::kOverlay1);
    overlay2 = t->control<TextOverlay>(names::kOverlay2);
    QVERIFY(canvas && overlay1 && overlay2);
}

void FramingWindowTest::cleanup() { t.reset(); }

QPoint FramingWindowTest::bareSpot() const
{
    for (int y = 0; y < 102; y += 3)
        for (int x = 0; x < 102; x += 3)
            if (!canvas->overlayInkAt(QPoint(x, y)) && x > 20 && x < 80 && y > 20 && y < 80)
                return QPoint(x, y);
    return QPoint(-1, -1);
}

void FramingWindowTest::wheelZoomsAboutThePointer_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<QPoint>("pointer");
    QTest::newRow("a notch away zooms in 10 %") << 120 << QPoint(20, 30);
    QTest::newRow("three notches about the far corner") << 360 << QPoint(95, 90);
    QTest::newRow("a touchpad's small step") << 30 << QPoint(60, 40);
}

void FramingWindowTest::wheelZoomsAboutThePointer()
{
    QFETCH(int, delta);
    QFETCH(QPoint, pointer);
    setPicture(encoded(quadrants(QSize(400, 400)), "PNG"));
    // The picture point under the pointer, in picture pixels.
    const auto pointUnder = [this](QPoint at) {
        const decode::FramedRects r = decode::frameRects(canvas->pictureSize(), 102, canvas->framing());
        return QPointF(r.source.x() + (at.x() + 0.5 - r.target.x()) * r.source.width() / r.target.width(),
                       r.source.y() + (at.y() + 0.5 - r.target.y()) * r.source.height() / r.target.height());
    };
    const QPointF before = pointUnder(pointer);
    sendWheel(canvas, pointer, delta);
    QVERIFY(qAbs(canvas->framing().zoom - std::pow(1.1, delta / 120.0)) < 1e-9);
    const QPointF after = pointUnder(pointer);
    // Within a canvas pixel, as the edges are rounded.
    QVERIFY2(qAbs(after.x() - before.x()) < 4 && qAbs(after.y() - before.y()) < 4,
             qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    // Turned back, the picture stops at fit.
    sendWheel(canvas, pointer, -delta * 3);
    QCOMPARE(canvas->framing().zoom, 1.0);
    QCOMPARE(canvas->pictureRect(), QRect(0, 0, 102, 102));
}

void FramingWindowTest::dragMovesThePictureWithinLimits()
{
    overlay1->setCaption(QString());
    overlay2->setCaption(QString());
    // 800 x 400 filled: 204 x 102, 51 columns cut on either side.
    setPicture(encoded(quadrants(QSize(800, 400)), "PNG"));
    QTest::keyClick(t->window.get(), Qt::Key_9, Qt::ControlModifier);
    QCOMPARE(placed(), QRect(-51, 0, 204, 102));
    QWidget *focusBefore = QApplication::focusWidget();
    QCOMPARE(canvas->cursor().shape(), Qt::OpenHandCursor);

    const QPoint start(50, 50);
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    QTest::mouseMove(canvas, start + QPoint(20, 7));
    QCOMPARE(canvas->dragState(), PictureBox::Drag::Picture);
    QCOMPARE(canvas->cursor().shape(), Qt::ClosedHandCursor);
    // Along the long side it follows the pointer; along the short one it cannot move.
    QCOMPARE(placed(), QRect(-31, 0, 204, 102));
    QVERIFY(near(shownOnScreen(canvas).pixel(5, 20), kRed));
    // Past the limit: no gap on the left.
    QTest::mouseMove(canvas, start + QPoint(90, 0));
    QCOMPARE(placed(), QRect(0, 0, 204, 102));
    QTest::mouseMove(canvas, start - QPoint(90, 0));
    QCOMPARE(placed(), QRect(-102, 0, 204, 102));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, start - QPoint(90, 0));
    QCOMPARE(canvas->dragState(), PictureBox::Drag::None);
    QCOMPARE(placed(), QRect(-102, 0, 204, 102));
    QVERIFY(near(shownOnScreen(canvas).pixel(100, 5), kGreen));
    QCOMPARE(QApplication::focusWidget(), focusBefore);

    // At fit the picture is smaller than the square across: it stays inside.
    QTest::keyClick(t->window.get(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(placed(), QRect(0, 25, 102, 51));
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    QTest::mouseMove(canvas, start + QPoint(0, 15));
    QCOMPARE(placed(), QRect(0, 40, 102, 51));
    QTest::mouseMove(canvas, start + QPoint(0, 60));
    QCOMPARE(placed(), QRect(0, 51, 102, 51));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, start + QPoint(0, 60));
}

void FramingWindowTest::shakyClickAndNoPictureDoNothing()
{
    const QPoint spot = bareSpot();
    QVERIFY(spot.x() >= 0);
    // Without a picture: neither the wheel nor a drag does anything.
    sendWheel(canvas, spot, 120);
    QTest::mousePress(canvas, Qt::LeftButton, {}, spot);
    QTest::mouseMove(canvas, spot + QPoint(30, 30));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, spot + QPoint(30, 30));
    QCOMPARE(canvas->framing(), Framing{});
    QVERIFY(!canvas->hasPicture());
    QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);

    setPicture(encoded(quadrants(QSize(300, 200)), "PNG"));
    const QImage shown = canvas->snapshot();
    const QPoint place1 = overlay1->pos();
    QVERIFY(QApplication::startDragDistance() > 2);
    QTest::mousePress(canvas, Qt::LeftButton, {}, spot);
    QTest::mouseMove(canvas, spot + QPoint(1, 1));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, spot + QPoint(1, 1));
    QCOMPARE(canvas->framing(), Framing{});
    QCOMPARE(canvas->snapshot(), shown);
    QCOMPARE(overlay1->pos(), place1);
}

void FramingWindowTest::shortcutsWorkFromTheEditBox_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<Framing>("expected");
    Framing in;
    in.zoom = 1.1;
    QTest::newRow("Ctrl+= zooms in") << QKeySequence(Qt::CTRL | Qt::Key_Equal) << in;
    QTest::newRow("Ctrl++ zooms in") << QKeySequence(Qt::CTRL | Qt::Key_Plus) << in;
    Framing fill;
    fill.start = FramingStart::Fill;
    QTest::newRow("Ctrl+9 fills") << QKeySequence(Qt::CTRL | Qt::Key_9) << fill;
    Framing right;
    right.rotation = 90;
    QTest::newRow("Ctrl+R turns right") << QKeySequence(Qt::CTRL | Qt::Key_R) << right;
    Framing left;
    left.rotation = 270;
    QTest::newRow("Ctrl+Shift+R turns left") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R) << left;
    Framing mirror;
    mirror.mirror = true;
    QTest::newRow("Ctrl+M mirrors") << QKeySequence(Qt::CTRL | Qt::Key_M) << mirror;
}

void FramingWindowTest::shortcutsWorkFromTheEditBox()
{
    QFETCH(QKeySequence, keys);
    QFETCH(Framing, expected);
    auto *edit = t->control<QPlainTextEdit>(names::kText1Edit);
    QVERIFY(edit);
    edit->setFocus();
    QVERIFY(edit->hasFocus());
    const QString text = edit->toPlainText();
    const QKeyCombination combo = keys[0];

    // Without a picture the keys do nothing.
    QTest::keyClick(edit, combo.key(), combo.keyboardModifiers());
    QCOMPARE(canvas->framing(), Framing{});

    setPicture(encoded(quadrants(QSize(300, 200)), "PNG"));
    QTest::keyClick(edit, combo.key(), combo.keyboardModifiers());
    const Framing got = canvas->framing();
    QCOMPARE(got.rotation, expected.rotation);
    QCOMPARE(got.mirror, expected.mirror);
    QCOMPARE(got.start, expected.start);
    QVERIFY(qAbs(got.zoom - expected.zoom) < 1e-9);
    QVERIFY(qAbs(got.centreX - expected.centreX) < 1e-9 && qAbs(got.centreY - expected.centreY) < 1e-9);
    // The edit box took none of it.
    QCOMPARE(edit->toPlainText(), text);
    QVERIFY(edit->hasFocus());

    // Ctrl+0 goes back to fit at zoom 1, keeping the turn and mirror.
    QTest::keyClick(edit, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(canvas->framing().start, FramingStart::Fit);
    QCOMPARE(canvas->framing().zoom, 1.0);
    QCOMPARE(canvas->framing().rotation, expected.rotation);
    QCOMPARE(canvas->framing().mirror, expected.mirror);
}

void FramingWindowTest::menuEntriesFollowThePicture()
{
    const QStringList entries = {"zoomIn", "zoomOut", "fitPicture", "fillPicture", "turnRight", "turnLeft",
                                 "mirrorPicture"};
    {
        std::unique_ptr<QMenu> menu(buildCanvasMenu(*t->window, canvas));
        for (const QString &name : entries) {
            auto *action = menu->findChild<QAction *>(name);
            QVERIFY2(action, qPrintable(name));
            QVERIFY(!action->isEnabled());
        }
    }
    setPicture(encoded(quadrants(QSize(300, 200)), "PNG"));
    std::unique_ptr<QMenu> menu(buildCanvasMenu(*t->window, canvas));
    for (const QString &name : entries)
        QVERIFY(menu->findChild<QAction *>(name)->isEnabled());
    menu->findChild<QAction *>(QStringLiteral("turnRight"))->trigger();
    QCOMPARE(canvas->framing().rotation, 90);
    menu->findChild<QAction *>(QStringLiteral("fillPicture"))->trigger();
    QCOMPARE(canvas->framing().start, FramingStart::Fill);
    QCOMPARE(canvas->framing().rotation, 90);
    // Turned a quarter, the 300 x 200 picture fills the square across its 200.
    QCOMPARE(canvas->pictureRect(), QRect(0, 0, 102, 102));
    QCOMPARE(placed().width(), 102);
    QVERIFY(placed().top() < 0 && placed().bottom() > 101);
}

void FramingWindowTest::textDragMakesItActive()
{
    overlay1->setCaption(QStringLiteral("田田田田"));
    overlay1->setTextColour(0x000000FF);
    auto *radio1 = t->control<QRadioButton>(names::kOverlay1Radio);
    auto *radio2 = t->control<QRadioButton>(names::kOverlay2Radio);
    radio2->setChecked(true);
    QVERIFY(!radio1->isChecked());
    // A point on the ink of overlay 1.
    QPoint ink(-1, -1);
    for (int y = 0; y < 102 && ink.x() < 0; ++y)
        for (int x = 0; x < 102 && ink.x() < 0; ++x)
            if (canvas->overlayInkAt(QPoint(x, y)) == overlay1)
                ink = QPoint(x, y);
    QVERIFY(ink.x() >= 0);
    QVERIFY(canvas->geometry().contains(canvas->mapToParent(ink)));
    const QPoint from = overlay1->pos();

    QTest::mouseMove(canvas, ink);
    QCOMPARE(canvas->cursor().shape(), Qt::OpenHandCursor);
    QTest::mousePress(canvas, Qt::LeftButton, {}, ink);
    QTest::mouseMove(canvas, ink + QPoint(12, 9));
    QCOMPARE(canvas->dragState(), PictureBox::Drag::Text);
    QCOMPARE(overlay1->pos(), from + QPoint(12, 9));
    QVERIFY(radio1->isChecked());
    QVERIFY(!radio2->isChecked());
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, ink + QPoint(12, 9));
    QCOMPARE(overlay1->pos(), from + QPoint(12, 9));
    // The move button goes on from the new place.
    t->control<QAbstractButton>(names::kRightButton)->click();
    QCOMPARE(overlay1->pos(), from + QPoint(14, 9));
    // No picture was there to move, and the framing stays as it was.
    QCOMPARE(canvas->framing(), Framing{});
    // Far past the edge: held within the move buttons' limits.
    overlay1->setLeft(TextOverlay::kMaxCoordinate);
    QVERIFY(overlay1->left() <= TextOverlay::kMaxCoordinate);
}

void FramingWindowTest::escapeMidDragPutsBackWhatThePressFound()
{
    overlay1->setCaption(QStringLiteral("田田田田"));
    overlay2->setCaption(QString());
    auto *radio1 = t->control<QRadioButton>(names::kOverlay1Radio);
    auto *radio2 = t->control<QRadioButton>(names::kOverlay2Radio);
    radio2->setChecked(true);
    QPoint ink(-1, -1);
    for (int y = 0; y < 102 && ink.x() < 0; ++y)
        for (int x = 0; x < 102 && ink.x() < 0; ++x)
            if (canvas->overlayInkAt(QPoint(x, y)) == overlay1)
                ink = QPoint(x, y);
    QVERIFY(ink.x() >= 0);
    const QPoint from = overlay1->pos();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);

    // A text.
    QTest::mousePress(canvas, Qt::LeftButton, {}, ink);
    QTest::mouseMove(canvas, ink + QPoint(15, 15));
    QVERIFY(radio1->isChecked());
    QTest::keyClick(focus, Qt::Key_Escape);
    QVERIFY(t->window->isVisible());
    QCOMPARE(overlay1->pos(), from);
    QVERIFY(radio2->isChecked());
    QVERIFY(!radio1->isChecked());
    // The rest of the gesture does nothing.
    QTest::mouseMove(canvas, ink + QPoint(25, 25));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, ink + QPoint(25, 25));
    QCOMPARE(overlay1->pos(), from);

    // The picture.
    overlay1->setCaption(QString());
    setPicture(encoded(quadrants(QSize(800, 400)), "PNG"));
    QTest::keyClick(focus, Qt::Key_9, Qt::ControlModifier);
    const Framing pressed = canvas->framing();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(canvas, QPoint(80, 50));
    QVERIFY(canvas->framing() != pressed);
    QTest::keyClick(focus, Qt::Key_Escape);
    QVERIFY(t->window->isVisible());
    QCOMPARE(canvas->framing(), pressed);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(80, 50));

    // With no drag going on, Esc closes the window as ever.
    QTest::keyClick(focus, Qt::Key_Escape);
    QVERIFY(!t->window->isVisible());
}

void FramingWindowTest::framingFollowsThePictureBytes()
{
    const QByteArray first = encoded(quadrants(QSize(300, 200)), "PNG");
    const QByteArray second = encoded(quadrants(QSize(200, 300)), "PNG");
    setPicture(first);
    QTest::keyClick(t->window.get(), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(t->window.get(), Qt::Key_Equal, Qt::ControlModifier);
    const Framing framed = canvas->framing();
    QVERIFY(framed != Framing{});

    // A picture dialog cancelled keeps the picture and its framing.
    t->platform.fileAnswers.clear();
    t->control<QAbstractButton>(names::kPictureButton)->click();
    QCOMPARE(canvas->framing(), framed);
    // The same bytes again, by whatever route, keep it.
    setPicture(first);
    QCOMPARE(canvas->framing(), framed);
    // A new picture starts at fit, unturned.
    setPicture(second);
    QCOMPARE(canvas->framing(), Framing{});
    // Clearing forgets it: the same bytes after that start afresh.
    setPicture(first);
    QTest::keyClick(t->window.get(), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(canvas->framing().mirror);
    clearBackgroundPicture(*t->window);
    QVERIFY(!canvas->hasPicture());
    setPicture(first);
    QCOMPARE(canvas->framing(), Framing{});
}

void FramingWindowTest::animationFramesAreFramedAlike()
{
    // 200 x 100: all red, then its left half blue.
    fixtures::GifBuilder gif(200, 100, {kRed, kGreen, kBlue, qRgb(255, 255, 255)});
    gif.control(0, 10).image(QRect(0, 0, 200, 100), fixtures::filled(200 * 100, 0));
    gif.control(0, 10).image(QRect(0, 0, 100, 100), fixtures::filled(100 * 100, 2));
    setPicture(gif.finish());
    QVERIFY(canvas->isAnimated());
    QTest::keyClick(t->window.get(), Qt::Key_9, Qt::ControlModifier);
    // The frame on screen is framed anew on the player's worker.
    QTRY_COMPARE(canvas->pictureRect(), QRect(0, 0, 102, 102));
    PicturePlayer *player = canvas->player();
    // Play a whole loop, so later frames come from the cache, then turn it.
    for (std::size_t i = 0; i < 2 * player->frameCount(); ++i)
        player->advance();
    QTest::keyClick(t->window.get(), Qt::Key_M, Qt::ControlModifier);
    for (int i = 0; i < 4; ++i) {
        if (player->currentFrame() == 1)
            break;
        player->advance();
    }
    QCOMPARE(player->currentFrame(), std::size_t(1));
    // Filled and mirrored, the blue left half is on the right.
    const QImage shown = canvas->snapshot();
    QCOMPARE(shown.pixel(90, 50), kBlue);
    QCOMPARE(shown.pixel(10, 50), kRed);
    QCOMPARE(canvas->pictureRect(), QRect(0, 0, 102, 102));
    QCOMPARE(render::renderAvatar(canvas->composition(), 102, render::Shape::Square, canvas->currentFrame()), shown);
}

void FramingWindowTest::zoomDecodesSharperOffTheGuiThread()
{
    const QByteArray photo = encoded(quadrants(QSize(1600, 1200)), "JPEG");
    setPicture(photo);
    // Kept small for the fit: 1/8 in the DCT.
    QCOMPARE(canvas->sourceSize(), QSize(200, 150));
    Framing zoomed;
    zoomed.zoom = 100; // limited to 8 x fill
    canvas->setFraming(zoomed);
    // The coarse picture is shown meanwhile, never a blank.
    QVERIFY(canvas->hasPicture());
    QCOMPARE(canvas->pictureRect(), QRect(0, 0, 102, 102));
    const decode::FramedRects rects = decode::frameRects(canvas->pictureSize(), 102, canvas->framing());
    const QSize needed = decode::neededDecodeSize(canvas->pictureSize(), canvas->framing(), rects);
    QCOMPARE(needed, QSize(1088, 816)); // 8 x fill, proportions kept
    QTRY_VERIFY(!canvas->sharperPending());
    QVERIFY(decode::coversNeeded(canvas->sourceSize(), needed));
    QVERIFY(canvas->sourceSize().width() <= 1600);

    // A late result for a picture no longer shown is dropped.
    setPicture(photo);
    canvas->setFraming(zoomed);
    QVERIFY(canvas->sharperPending());
    const QByteArray small = encoded(quadrants(QSize(80, 60)), "PNG");
    setPicture(small);
    QVERIFY(!canvas->sharperPending());
    QTest::qWait(200);
    QCOMPARE(canvas->sourceSize(), QSize(80, 60));
    QCOMPARE(canvas->pictureSize(), QSize(80, 60));
}

// A picture whose zoomed square would need a large copy of it is shown sharp
// from a decode of only the part in view: the canvas keeps its coarse
// picture, and shows the renderer's very pixels.
void FramingWindowTest::zoomedPanoramaDecodesOnlyThePartInView()
{
    const QByteArray panorama = encoded(quadrants(QSize(8000, 1000)), "JPEG");
    setPicture(panorama);
    const QSize coarse = canvas->sourceSize();
    Framing zoomed;
    zoomed.start = FramingStart::Fill;
    zoomed.zoom = 8;
    zoomed.centreX = 0.3;
    canvas->setFraming(zoomed);
    QTRY_VERIFY(!canvas->sharperPending() && canvas->isSharp());
    QCOMPARE(canvas->sourceSize(), coarse);
    QCOMPARE(canvas->snapshot(), render::renderAvatar(canvas->composition(), 102));
    // Moved on: sharp again for the new place.
    zoomed.centreX = 0.7;
    canvas->setFraming(zoomed);
    QTRY_VERIFY(!canvas->sharperPending() && canvas->isSharp());
    QCOMPARE(canvas->snapshot(), render::renderAvatar(canvas->composition(), 102));
}

void FramingWindowTest::outputsShowTheFraming_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Framing>("framing");
    QTest::newRow("fit") << "PNG" << QSize(300, 200) << Framing{};
    Framing fill;
    fill.start = FramingStart::Fill;
    QTest::newRow("fill, JPEG decoded sharper") << "JPEG" << QSize(300, 200) << fill;
    Framing zoomed;
    zoomed.zoom = 2.5;
    zoomed.centreX = 0.3;
    zoomed.centreY = 0.6;
    QTest::newRow("zoomed and panned") << "PNG" << QSize(300, 200) << zoomed;
    Framing turned = fill;
    turned.rotation = 90;
    turned.mirror = true;
    turned.zoom = 1.7;
    QTest::newRow("turned, mirrored, zoomed JPEG") << "JPEG" << QSize(640, 480) << turned;
    Framing small = fill;
    small.zoom = 3;
    QTest::newRow("small picture enlarged") << "PNG" << QSize(30, 20) << small;
}

void FramingWindowTest::outputsShowTheFraming()
{
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(Framing, framing);
    overlay1->setCaption(QStringLiteral("头像 Ag"));
    setPicture(encoded(quadrants(size), qPrintable(format)));
    canvas->setFraming(framing);
    QTRY_VERIFY(!canvas->sharperPending());
    const QImage snapshot = canvas->snapshot();
    // The saved avatar is what the screen shows.
    QCOMPARE(shownOnScreen(canvas), snapshot);
    // The renderer at 102 is the canvas.
    QCOMPARE(render::renderAvatar(canvas->composition(), 102), snapshot);
    // At 1020, the same crop: shrunk back to 102 it differs only along the
    // quadrants' edges and the text.
    const QImage large = render::renderAvatar(canvas->composition(), 1020)
                             .scaled(102, 102, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int differ = 0;
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 102; ++x)
            if (!canvas->overlayInkAt(QPoint(x, y)) && !near(large.pixel(x, y), snapshot.pixel(x, y), 60))
                ++differ;
    QVERIFY2(differ < 102 * 4, qPrintable(QString::number(differ)));
}

QTEST_MAIN(FramingWindowTest)
#include "test_framing_window.moc"
