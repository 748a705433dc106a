// The preview canvas and its text overlays: what the 102 x 102 square shows.

#include "core/FontRecord.h"
#include "core/ControlNames.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "testsupport.h"

#include <QTest>

using namespace tilvane;
using tilvane::test::TestWindow;

namespace {

// The starting canvas colour; a snapshot with no captions and no picture is this grey everywhere.
const QRgb kGrey = qRgb(128, 128, 128);

// The bounding box of pixels that differ from the background.
QRect inkBox(const QImage &image, QRgb background = kGrey)
{
    // A default QRect is null, and uniting a null rect with a pixel gives that pixel, so the box
    // grows from the first differing pixel. An image with nothing but background returns a null
    // rect.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}

// A big bold face, so strokes cover whole pixels despite antialiasing.
QByteArray bigBoldRecord()
{
    // Starting from the definition record keeps every other field at its default; only height,
    // weight and face change.
    FontRecord r = songTiDefinitionRecord();
    r.height = -40;
    r.weight = 900;
    r.setFaceBytes(QByteArrayLiteral("WenQuanYi Micro Hei"));
    return r.serialise();
}

// Antialiased edges blend, so a thin white rim is only nearly white.
bool hasColour(const QImage &image, QRgb colour, int tolerance = 0)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The tolerance applies to each channel separately, so 0 demands an exact match.
            if (std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance
                && std::abs(qBlue(p) - qBlue(colour)) <= tolerance)
                return true;
        }
    return false;
}

} // namespace

class CanvasTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tilvane::setUpApplication(); }
    void init()
    {
        // Each test gets a new window, so captions, places and colours changed by one test never
        // reach the next.
        t = TestWindow::create();
        QVERIFY(t);
        canvas = t->control<PictureBox>(names::kCanvas);
        overlay1 = t->control<TextOverlay>(names::kOverlay1);
        overlay2 = t->control<TextOverlay>(names::kOverlay2);
    }
    void cleanup() { t.reset(); }

    void startPicture();
    void clamping_data();
    void clamping();
    void emptyCaptionsShowTheCanvasOnly();
    void ampersands();
    void lineBreakWraps();
    void singleLineIgnoresBreaks();
    void longLineIsCutAtTheCanvasEdge();
    void effects_data();
    void effects();
    void upperOverlayWinsWhereBothDraw();
    void movingLeavesNoTrace();
    void movedOffAndBack();
    void backgroundColourKeepsOverlaysOnTop();
    void fontRecordOfWrongLengthGivesDefaultFont();

private:
    std::unique_ptr<TestWindow> t;
    PictureBox *canvas = nullptr;
    TextOverlay *overlay1 = nullptr;
    TextOverlay *overlay2 = nullptr;
};

void CanvasTest::startPicture()
{
    const QImage shot = canvas->snapshot();
    QCOMPARE(shot.size(), QSize(102, 102));
    QCOMPARE(shot.pixel(0, 0), kGrey);
    QCOMPARE(shot.pixel(101, 101), kGrey);
    // "文字1" at 32,33 in 宋体 of 12 pixels, "文字2" at 32,56: both start at
    // the top-left corner of their rectangles.
    const QRect first = inkBox(shot.copy(0, 0, 102, 50)).translated(0, 0);
    // The canvas is searched in two bands, rows 0 to 49 and 52 to 101, so each caption is measured
    // on its own. translated adds the band's 52-row offset back.
    const QRect second = inkBox(shot.copy(0, 52, 102, 50)).translated(0, 52);
    QVERIFY2(first.left() >= 32 && first.left() <= 34 && first.top() >= 33 && first.top() <= 36,
             qPrintable(QStringLiteral("%1,%2").arg(first.left()).arg(first.top())));
    QVERIFY(first.height() <= 14);
    QVERIFY(second.left() >= 32 && second.left() <= 34 && second.top() >= 56 && second.top() <= 60);
    // Overlay 1 draws with the 12-pixel font from its record, while overlay 2 draws with its
    // widget font unchanged.
    QCOMPARE(overlay1->effectiveFont().pixelSize(), 12);
    QCOMPARE(overlay2->effectiveFont(), overlay2->font());
}

void CanvasTest::clamping_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("stored");
    // Positions and sizes are clamped to 32627 either way, and width to 0 from below. The effect
    // is clamped to 0 to 3 and the alignments to 0 to 2, so 7 becomes 3 and -3 becomes 0.
    QTest::newRow("left above") << "left" << 40000 << 32627;
    QTest::newRow("left below") << "left" << -40000 << -32627;
    QTest::newRow("top at bound") << "top" << -32627 << -32627;
    QTest::newRow("top above") << "top" << 32628 << 32627;
    QTest::newRow("width negative") << "width" << -5 << 0;
    QTest::newRow("height above") << "height" << 99999 << 32627;
    QTest::newRow("effect below") << "effect" << -1 << 0;
    QTest::newRow("effect above") << "effect" << 7 << 3;
    QTest::newRow("halign above") << "hAlign" << 5 << 2;
    QTest::newRow("valign below") << "vAlign" << -3 << 0;
}

void CanvasTest::clamping()
{
    QFETCH(QString, setting);
    QFETCH(int, written);
    QFETCH(int, stored);
    // Recorded first, so the left and top rows can check that moving the overlay never resizes it.
    const int width = overlay1->width();
    const int height = overlay1->height();
    int got = 0;
    if (setting == "left") {
        overlay1->setLeft(written);
        got = overlay1->left();
        QCOMPARE(overlay1->size(), QSize(width, height));
    } else if (setting == "top") {
        overlay1->setTop(written);
        got = overlay1->top();
        QCOMPARE(overlay1->size(), QSize(width, height));
    } else if (setting == "width") {
        // Width and height are set through setPlace, with the other dimension fixed at 10.
        overlay1->setPlace(0, 0, written, 10);
        got = overlay1->width();
    } else if (setting == "height") {
        overlay1->setPlace(0, 0, 10, written);
        got = overlay1->height();
    } else if (setting == "effect") {
        overlay1->setEffect(written);
        got = overlay1->effect();
    } else if (setting == "hAlign") {
        overlay1->setHorizontalAlignment(written);
        got = overlay1->horizontalAlignment();
    } else {
        overlay1->setVerticalAlignment(written);
        got = overlay1->verticalAlignment();
    }
    QCOMPARE(got, stored);
}

void CanvasTest::emptyCaptionsShowTheCanvasOnly()
{
    overlay1->setCaption(QString());
    overlay2->setCaption(QString());
    QCOMPARE(tilvane::test::countPixelsNot(canvas->snapshot(), kGrey), 0);
}

void CanvasTest::ampersands()
{
    overlay2->setCaption(QString());
    // Sets overlay 1's caption and returns the canvas as drawn with it, which lets the three
    // captions be compared.
    const auto render = [&](const char *caption) {
        overlay1->setCaption(QString::fromUtf8(caption));
        return canvas->snapshot();
    };
    const QImage plain = render("AB");
    const QImage mnemonic = render("A&B");
    const QImage doubled = render("A&&B");
    // "A&B" shows AB with the B underlined: same width, one line more below.
    QCOMPARE(inkBox(mnemonic).left(), inkBox(plain).left());
    QVERIFY(inkBox(mnemonic).bottom() > inkBox(plain).bottom());
    QVERIFY(plain != mnemonic);
    // "A&&B" shows A&B: wider than AB, and no underline.
    QVERIFY(inkBox(doubled).width() > inkBox(plain).width());
    QCOMPARE(inkBox(doubled).bottom(), inkBox(plain).bottom());
}

void CanvasTest::lineBreakWraps()
{
    overlay2->setCaption(QString());
    overlay1->setCaption(QStringLiteral("AB"));
    const QRect one = inkBox(canvas->snapshot());
    overlay1->setCaption(QStringLiteral("AB\r\nAB"));
    const QRect two = inkBox(canvas->snapshot());
    QVERIFY(two.height() > one.height() * 3 / 2);
    QCOMPARE(two.top(), one.top()); // wrapped text starts at the top, not centred
}

void CanvasTest::singleLineIgnoresBreaks()
{
    overlay2->setCaption(QString());
    // Word wrap 0 draws a single line, and vertical alignment 0 puts it at the top.
    overlay1->setWordWrap(0);
    overlay1->setVerticalAlignment(0);
    overlay1->setCaption(QStringLiteral("AB\r\nAB"));
    const QRect box = inkBox(canvas->snapshot());
    // Under 16 pixels high means the break started no second line.
    QVERIFY(box.height() < 16);
    // Vertical alignment applies in single-line mode: centred moves it down.
    overlay1->setPlace(0, 0, 102, 102);
    overlay1->setVerticalAlignment(1);
    const QRect centred = inkBox(canvas->snapshot());
    QVERIFY(centred.top() > 40 && centred.bottom() < 62);
    overlay1->setVerticalAlignment(2);
    QVERIFY(inkBox(canvas->snapshot()).bottom() > 90);
}

void CanvasTest::longLineIsCutAtTheCanvasEdge()
{
    overlay1->setCaption(QString());
    // Overlay 2 is 182 wide: a line of 12 characters fits its rectangle and
    // runs past the canvas's right edge instead of wrapping inside the square.
    overlay2->setCaption(QStringLiteral("一二三四五六七八九十一二"));
    const QRect box = inkBox(canvas->snapshot());
    // Column 101 is the canvas's last, so the ink runs to the edge and is cut there.
    QCOMPARE(box.right(), 101);
    QVERIFY(box.height() < 16);
}

void CanvasTest::effects_data()
{
    QTest::addColumn<int>("effect");
    QTest::addColumn<bool>("white");
    QTest::addColumn<bool>("black");
    QTest::addColumn<QPoint>("redShift");
    QTest::addColumn<QPoint>("copyShift"); // of the copy from the plain text drawn in the copy's colour
    // Each row gives the effect number, whether near-white or near-black pixels appear, how far
    // the red text moves, and how far the copy lies from plain text.
    QTest::newRow("none") << 0 << false << false << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("white below right") << 1 << true << false << QPoint(0, 0) << QPoint(1, 1);
    QTest::newRow("white under, text moved") << 2 << true << false << QPoint(1, 1) << QPoint(0, 0);
    QTest::newRow("drop shadow") << 3 << false << true << QPoint(0, 0) << QPoint(2, 2);
}

void CanvasTest::effects()
{
    QFETCH(int, effect);
    QFETCH(bool, white);
    QFETCH(bool, black);
    QFETCH(QPoint, redShift);
    QFETCH(QPoint, copyShift);
    overlay2->setCaption(QString());
    overlay1->setCaption(QStringLiteral("田"));
    overlay1->setFontRecord(bigBoldRecord());
    overlay1->setTextColour(0x000000FF); // red, stored as 0x00BBGGRR
    // Taken before the effect is set, so it gives where the red text sits without it.
    const QImage reference = canvas->snapshot();
    overlay1->setEffect(effect);
    const QImage shot = canvas->snapshot();
    // A tolerance of 40 per channel lets antialiased rims count as white or black.
    QCOMPARE(hasColour(shot, qRgb(255, 255, 255), 40), white);
    QCOMPARE(hasColour(shot, qRgb(0, 0, 0), 40), black);
    // Pure red pixels are where the text itself is drawn.
    const auto boxOf = [](const QImage &image, QRgb colour, int tolerance = 0) {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance
                    && std::abs(qBlue(p) - qBlue(colour)) <= tolerance)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    };
    const QRect red = boxOf(shot, qRgb(255, 0, 0));
    QVERIFY(!boxOf(reference, qRgb(255, 0, 0)).isEmpty());
    // Only effect 2 moves the text itself, by one pixel right and down.
    QCOMPARE(red.topLeft() - boxOf(reference, qRgb(255, 0, 0)).topLeft(), redShift);
    // The copy shows where the text does not cover it, so its far corner
    // tells its offset; measured against the plain text drawn in the copy's
    // colour, so both edges are antialiased alike.
    if (white || black) {
        const QRgb copyColour = white ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        const QRect copy = boxOf(shot, copyColour, 40);
        // Redrawn with no effect in the copy's colour, so both boxes have edges blended alike.
        overlay1->setEffect(0);
        overlay1->setTextColour(white ? 0x00FFFFFF : 0x00000000);
        const QRect plain = boxOf(canvas->snapshot(), copyColour, 40);
        QVERIFY(!copy.isEmpty() && !plain.isEmpty());
        // For the drop shadow, the black box's far corner lies 2,2 beyond that of plain black
        // text.
        QCOMPARE(copy.bottomRight() - plain.bottomRight(), copyShift);
    }
}

void CanvasTest::upperOverlayWinsWhereBothDraw()
{
    overlay1->setCaption(QStringLiteral("田田"));
    overlay2->setCaption(QStringLiteral("田田"));
    overlay1->setFontRecord(bigBoldRecord());
    overlay2->setFontRecord(bigBoldRecord());
    // Overlay 2 is laid exactly over overlay 1, so both draw the same glyphs on the same pixels.
    overlay2->setPlace(overlay1->left(), overlay1->top(), overlay1->width(), overlay1->height());
    overlay1->setTextColour(0x000000FF); // red
    overlay2->setTextColour(0x00FF0000); // blue
    const QImage both = canvas->snapshot();
    // Exact blue present and no exact red left means overlay 2 is drawn over overlay 1 wherever
    // both have ink.
    QVERIFY(hasColour(both, qRgb(0, 0, 255)));
    QVERIFY(!hasColour(both, qRgb(255, 0, 0)));
}

void CanvasTest::movingLeavesNoTrace()
{
    // What the screen shows, so a stale area left unpainted would show.
    const QImage before = tilvane::test::shownOnScreen(canvas);
    // Before any move, the screen and the snapshot must agree, or the later comparison would prove
    // nothing.
    QCOMPARE(before, canvas->snapshot());
    overlay1->setLeft(60);
    overlay1->setTop(70);
    const QImage moved = tilvane::test::shownOnScreen(canvas);
    QVERIFY(moved != before);
    // A new window whose overlay is placed at 60,70 from the start gives the reference. If the
    // moved window matches it, the old area was repainted.
    auto fresh = TestWindow::create();
    QVERIFY(fresh);
    auto *other = fresh->control<TextOverlay>(names::kOverlay1);
    other->setPlace(60, 70, other->width(), other->height());
    QCOMPARE(moved, tilvane::test::shownOnScreen(fresh->control<PictureBox>(names::kCanvas)));
}

void CanvasTest::movedOffAndBack()
{
    overlay2->setCaption(QString());
    const QImage before = canvas->snapshot();
    const QRect box = inkBox(before);
    // At -40 the ink is cut at column 0 and becomes narrower than before.
    overlay1->setLeft(-40);
    const QRect cut = inkBox(canvas->snapshot());
    QCOMPARE(cut.left(), 0);
    QVERIFY(cut.width() < box.width());
    // Column 102 lies just past the last column, so nothing of the caption shows.
    overlay1->setLeft(102);
    QCOMPARE(tilvane::test::countPixelsNot(canvas->snapshot(), kGrey), 0);
    // 32 is the starting left, and the snapshot must then equal the first one exactly.
    overlay1->setLeft(32);
    QCOMPARE(canvas->snapshot(), before);
}

void CanvasTest::backgroundColourKeepsOverlaysOnTop()
{
    const QImage before = canvas->snapshot();
    // Colours are stored as 0x00BBGGRR, so this value is pure green.
    canvas->setBackgroundColour(0x0000FF00); // green
    const QImage after = canvas->snapshot();
    QCOMPARE(after.pixel(0, 0), qRgb(0, 255, 0));
    QCOMPARE(inkBox(after, qRgb(0, 255, 0)), inkBox(before));
    // With the top byte set, the canvas takes the palette's button colour instead, as the check
    // below shows.
    canvas->setBackgroundColour(0xFF000000); // the button face
    QCOMPARE(canvas->snapshot().pixel(0, 0), canvas->palette().color(QPalette::Button).rgb());
}

void CanvasTest::fontRecordOfWrongLengthGivesDefaultFont()
{
    QByteArray record = songTiDefinitionRecord().serialise();
    // A record of the right length gives the 12-pixel drawing font.
    QCOMPARE(drawingFont(record, overlay1->font()).pixelSize(), 12);
    // One byte too many makes the record invalid, so the effective font falls back to the widget's
    // own.
    record.append('\0');
    overlay1->setFontRecord(record);
    QCOMPARE(overlay1->effectiveFont(), overlay1->font());
    // The stored character set never matters: the drawing copy replaces it.
    FontRecord r = songTiDefinitionRecord();
    // forDrawing sets the character set to 1 and the quality to 2 whatever the record holds.
    QCOMPARE(r.forDrawing().charSet, std::uint8_t(1));
    QCOMPARE(r.forDrawing().quality, std::uint8_t(2));
    // Serialising and parsing again must give back an equal record.
    QCOMPARE(FontRecord::parse(r.serialise()), r);
    QCOMPARE(r.face(), QStringLiteral("宋体"));
    // Two characters held in four bytes, so the face bytes are not UTF-8, which would take six.
    QCOMPARE(r.faceBytes().size(), 4);
}

QTEST_MAIN(CanvasTest)
#include "test_canvas.moc"
