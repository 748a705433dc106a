// Framing arithmetic: fit, fill, zoom, pan limits, turns and mirror, and the
// same crop at every output size.

#include "decode/Framing.h"
#include "decode/Picture.h"

#include <QTest>
#include <QTransform>
#include <climits>

using namespace tilvane;
using decode::Framing;
using decode::FramingStart;

// Registers Framing with Qt's metatype system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(tilvane::decode::Framing)

namespace {

// Framings equal up to floating-point noise.
bool same(const Framing &a, const Framing &b)
{
    // Rotation, mirror and start must match exactly. Zoom is compared relatively with
    // qFuzzyCompare. The centres are fractions of the picture, so a fixed 1e-9 absolute tolerance
    // is used for them.
    return a.rotation == b.rotation && a.mirror == b.mirror && a.start == b.start && qFuzzyCompare(a.zoom, b.zoom)
        && qAbs(a.centreX - b.centreX) < 1e-9 && qAbs(a.centreY - b.centreY) < 1e-9;
}

// A default Framing with only the start switched to Fill; zoom, centre, turn and mirror keep their
// defaults.
Framing fill()
{
    Framing f;
    f.start = FramingStart::Fill;
    return f;
}

// Every pixel its own colour, so a drawn pixel tells where it came from.
QImage numbered(int w, int h)
{
    // Red steps by 40 per column and green by 40 per row. Blue is the row-major index, so every
    // pixel differs while there are fewer than 256 of them. For 3 x 5, blue runs 0..14 with no
    // repeats.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 40 % 256, y * 40 % 256, (x + y * w) % 256));
    return image;
}

} // namespace

// Each slot named foo_data fills the rows that QTest feeds, one at a time, to the slot foo.
class FramingTest : public QObject {
    Q_OBJECT
private slots:
    void fitIsThePlacement_data();
    void fitIsThePlacement();
    void fitMatchesPlacementEverywhere();
    void rects_data();
    void rects();
    void zoomLimits();
    void turnsAndMirrorAreExact_data();
    void turnsAndMirrorAreExact();
    void turnKeepsZoomAndCentre();
    void sameCropAtEverySize_data();
    void sameCropAtEverySize();
    void drawnCropShowsTheRightPart();
};

// All rows frame into a 102 square at default framing. Larger pictures shrink to touch the square
// and are centred, with the leftover split rounding down. For 640 x 480: 102 * 480 / 640 = 76.5,
// which gives 76 rows, and (102 - 76) / 2 = 13. Pictures that fit keep their natural size: 50 x 40
// sits at (26, 31).
void FramingTest::fitIsThePlacement_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");
    // The placement table, unchanged.
    QTest::newRow("fits: natural size, centred") << QSize(50, 40) << QRect(26, 31, 50, 40);
    QTest::newRow("exact canvas") << QSize(102, 102) << QRect(0, 0, 102, 102);
    QTest::newRow("wide") << QSize(200, 100) << QRect(0, 25, 102, 51);
    QTest::newRow("wide, odd leftover") << QSize(200, 99) << QRect(0, 25, 102, 50);
    QTest::newRow("tall") << QSize(100, 300) << QRect(34, 0, 34, 102);
    QTest::newRow("photo 4:3") << QSize(640, 480) << QRect(0, 13, 102, 76);
    QTest::newRow("one column too wide") << QSize(103, 102) << QRect(0, 0, 102, 101);
    QTest::newRow("one row too tall") << QSize(102, 103) << QRect(0, 0, 101, 102);
    QTest::newRow("odd fit rounds down") << QSize(51, 51) << QRect(25, 25, 51, 51);
    QTest::newRow("1 x 1") << QSize(1, 1) << QRect(50, 50, 1, 1);
    QTest::newRow("0 x 0") << QSize(0, 0) << QRect();
    QTest::newRow("negative counts as 0") << QSize(-5, -7) << QRect();
    QTest::newRow("0 wide, too tall") << QSize(0, 500) << QRect();
    QTest::newRow("too wide, 0 tall") << QSize(500, 0) << QRect();
    QTest::newRow("huge square") << QSize(32767, 32767) << QRect(0, 0, 102, 102);
    QTest::newRow("huge sliver shrinks to no rows") << QSize(32767, 1) << QRect();
    QTest::newRow("int max") << QSize(INT_MAX, INT_MAX) << QRect(0, 0, 102, 102);
}

void FramingTest::fitIsThePlacement()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);
    const decode::FramedRects rects = decode::frameRects(picture, 102, Framing{});
    // Zero, negative, or a side that rounds to no pixels, such as 32767 x 1 whose height becomes
    // under half a pixel, gives rects that report empty. Nothing is drawn.
    if (expected.isEmpty()) {
        QVERIFY(rects.isEmpty()); // nothing to draw
        return;
    }
    QCOMPARE(rects.placed, expected);
    QCOMPARE(rects.target, expected);
    // At default framing the whole picture is the source, and the placement lies fully inside, so
    // placed and target coincide.
    QCOMPARE(rects.source, QRectF(QPointF(0, 0), QSizeF(picture)));
    QCOMPARE(decode::limitFraming(picture, Framing{}), Framing{});
}

void FramingTest::fitMatchesPlacementEverywhere()
{
    // Sweeps widths in steps of 7 and heights in steps of 11. It skips sizes whose fit is empty,
    // where frameRects has nothing to place.
    for (int w = 1; w < 400; w += 7)
        for (int h = 1; h < 400; h += 11) {
            const QRect fit = decode::fitPlacement(QSize(w, h), QSize(102, 102));
            if (fit.isEmpty())
                continue;
            QCOMPARE(decode::frameRects(QSize(w, h), 102, Framing{}).placed, fit);
        }
}

void FramingTest::rects_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<int>("op"); // 0 none, 1 zoom about point, 2 pan
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<QRectF>("source");

    // Fill scales the short side to 102, so 200 x 100 becomes 204 x 102. It is centred at -51, and
    // the source is the middle 100 x 100 square, x 50..150.
    QTest::newRow("fill wide: long side cropped") << QSize(200, 100) << fill() << 0 << 1.0 << QPointF()
                                                  << QRect(-51, 0, 204, 102) << QRectF(50, 0, 100, 100);
    QTest::newRow("fill tall") << QSize(100, 300) << fill() << 0 << 1.0 << QPointF()
                               << QRect(0, -102, 102, 306) << QRectF(0, 100, 100, 100);
    QTest::newRow("fill small is enlarged") << QSize(10, 20) << fill() << 0 << 1.0 << QPointF()
                                            << QRect(0, -51, 102, 204) << QRectF(0, 5, 10, 10);
    QTest::newRow("fill square") << QSize(51, 51) << fill() << 0 << 1.0 << QPointF()
                                 << QRect(0, 0, 102, 102) << QRectF(0, 0, 51, 51);
    // A 204 square fits at 102. Zoom 2 makes it 204, and the picture point under the canvas point
    // stays put. About (0, 0) the placement starts at the origin; about (30, 70) it shifts to
    // (-30, -70).
    QTest::newRow("zoom about top-left corner") << QSize(204, 204) << Framing{} << 1 << 2.0 << QPointF(0, 0)
                                                << QRect(0, 0, 204, 204) << QRectF(0, 0, 102, 102);
    QTest::newRow("zoom about bottom-right corner") << QSize(204, 204) << Framing{} << 1 << 2.0 << QPointF(102, 102)
                                                    << QRect(-102, -102, 204, 204) << QRectF(102, 102, 102, 102);
    QTest::newRow("zoom about a point inside") << QSize(204, 204) << Framing{} << 1 << 2.0 << QPointF(30, 70)
                                               << QRect(-30, -70, 204, 204) << QRectF(30, 70, 102, 102);
    // Zoom below 1 clamps back to fit, so the whole picture is shown again.
    QTest::newRow("zoom out stops at fit") << QSize(204, 204) << Framing{} << 1 << 0.5 << QPointF(30, 70)
                                           << QRect(0, 0, 102, 102) << QRectF(0, 0, 204, 204);
    // A picture smaller than the square cannot shrink below its natural 20 x 10. It is centred at
    // ((102-20)/2, (102-10)/2) = (41, 46).
    QTest::newRow("small picture zooms out no further than natural size")
        << QSize(20, 10) << fill() << 1 << 0.001 << QPointF(51, 51) << QRect(41, 46, 20, 10) << QRectF(0, 0, 20, 10);
    // Fill of 200 x 100 is 204 x 102, and 8 times that is 1632 x 816. The source is 100 / 8 = 12.5
    // picture pixels square, centred on the picture.
    QTest::newRow("zoom in stops at 8 x fill") << QSize(200, 100) << fill() << 1 << 100.0 << QPointF(51, 51)
                                               << QRect(-765, -357, 1632, 816) << QRectF(93.75, 43.75, 12.5, 12.5);
    // Panning right by 80 from -51 would open a gap, so the left edge clamps to 0. Panning left by
    // 500 clamps the right edge to the canvas, giving 204 - 102 = -102.
    QTest::newRow("pan larger axis: no gap on the left") << QSize(200, 100) << fill() << 2 << 1.0 << QPointF(80, 30)
                                                         << QRect(0, 0, 204, 102) << QRectF(0, 0, 100, 100);
    QTest::newRow("pan larger axis: no gap on the right") << QSize(200, 100) << fill() << 2 << 1.0
                                                          << QPointF(-500, 0) << QRect(-102, 0, 204, 102)
                                                          << QRectF(100, 0, 100, 100);
    QTest::newRow("pan within the limits") << QSize(204, 102) << fill() << 2 << 1.0 << QPointF(20, 0)
                                           << QRect(-31, 0, 204, 102) << QRectF(31, 0, 102, 102);
    // At fit the 102 x 51 strip stays inside the square. Down by 400 clamps the top to 102 - 51 =
    // 51, and up by 10 from 25 gives 15. Sideways moves have no room at all.
    QTest::newRow("pan smaller axis stays inside, down") << QSize(200, 100) << Framing{} << 2 << 1.0
                                                         << QPointF(0, 400) << QRect(0, 51, 102, 51)
                                                         << QRectF(0, 0, 200, 100);
    QTest::newRow("pan smaller axis stays inside, up") << QSize(200, 100) << Framing{} << 2 << 1.0
                                                       << QPointF(7, -10) << QRect(0, 15, 102, 51)
                                                       << QRectF(0, 0, 200, 100);
    // The natural-size 20 x 10 picture starts at (41, 46) and clamps to the bottom-left corner:
    // (0, 102 - 10).
    QTest::newRow("pan a small picture both ways") << QSize(20, 10) << Framing{} << 2 << 1.0
                                                   << QPointF(-1000, 1000) << QRect(0, 92, 20, 10)
                                                   << QRectF(0, 0, 20, 10);
}

void FramingTest::rects()
{
    QFETCH(QSize, picture);
    QFETCH(Framing, framing);
    QFETCH(int, op);
    QFETCH(double, factor);
    QFETCH(QPointF, point);
    QFETCH(QRect, placed);
    QFETCH(QRectF, source);
    // Op 0 leaves the row's framing as given, 1 zooms about point by factor, and 2 pans by point
    // as a canvas offset.
    if (op == 1)
        framing = decode::zoomFraming(picture, framing, factor, point);
    else if (op == 2)
        framing = decode::panFraming(picture, framing, point);
    const decode::FramedRects rects = decode::frameRects(picture, 102, framing);
    QCOMPARE(rects.placed, placed);
    // The target is the placement clipped to the 102 square.
    QCOMPARE(rects.target, placed.intersected(QRect(0, 0, 102, 102)));
    QCOMPARE(rects.source, source);
    // A limited framing is its own limit.
    QVERIFY(same(decode::limitFraming(picture, framing), framing));
}

void FramingTest::zoomLimits()
{
    // Nonsense values come back inside the limits.
    Framing wild;
    // A negative zoom and an infinite centre are both out of range; limiting maps them to zoom 1
    // and the middle, 0.5.
    wild.zoom = -3;
    wild.centreX = qInf();
    QCOMPARE(decode::limitFraming(QSize(300, 200), wild).zoom, 1.0);
    QCOMPARE(decode::limitFraming(QSize(300, 200), wild).centreX, 0.5);
    Framing huge;
    // Any huge zoom stops at 8 times fill. Fill of 300 x 200 is 153 wide, and 8 x 153 = 1224.
    huge.zoom = 1e9;
    // Fit of 300 x 200 shows 102 x 68; 8 x fill is 8 x 153 wide.
    QCOMPARE(decode::frameRects(QSize(300, 200), 102, huge).placed.width(), 1224);
    // Zoomed from a fit whose placement was rounded (1600 x 1200 shows 102 x
    // 76), the picture keeps its own proportions: 8 x fill is 1088 x 816.
    QCOMPARE(decode::frameRects(QSize(1600, 1200), 102, huge).placed.size(), QSize(1088, 816));
    Framing turned;
    // Rotation is taken modulo a full turn: 450 becomes 90.
    turned.rotation = 450;
    QCOMPARE(decode::limitFraming(QSize(300, 200), turned).rotation, 90);
}

void FramingTest::turnsAndMirrorAreExact_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("mirror");
    // Eight rows: each quarter turn, with and without the mirror.
    for (int r : {0, 90, 180, 270})
        for (bool m : {false, true})
            QTest::addRow("%d%s", r, m ? " mirrored" : "") << r << m;
}

void FramingTest::turnsAndMirrorAreExact()
{
    QFETCH(int, rotation);
    QFETCH(bool, mirror);
    // Odd sides, shown at natural size: every pixel must land exactly.
    const QImage picture = numbered(3, 5);
    Framing f;
    f.rotation = rotation;
    f.mirror = mirror;
    // A quarter turn swaps the sides: 3 x 5 becomes 5 x 3.
    const QSize turned = decode::turnedSize(picture.size(), rotation);
    const decode::FramedRects rects = decode::frameRects(picture.size(), 102, f);
    QCOMPARE(rects.placed, decode::fitPlacement(turned, QSize(102, 102)));
    const QImage drawn =
        decode::drawFramed(decode::orientForFraming(picture, f), turned, rects, Qt::SmoothTransformation);
    QCOMPARE(drawn.size(), turned);
    const int w = picture.width();
    const int h = picture.height();
    for (int Y = 0; Y < turned.height(); ++Y)
        for (int X0 = 0; X0 < turned.width(); ++X0) {
            // Undo the mirror, then the clockwise turn.
            const int X = mirror ? turned.width() - 1 - X0 : X0;
            int x = X, y = Y;
            // Inverse of a clockwise quarter turn: the drawn pixel (X, Y) comes from (Y, h-1-X).
            // The top-left drawn pixel is the source's bottom-left, (0, 4).
            if (rotation == 90) {
                x = Y;
                y = h - 1 - X;
            } else if (rotation == 180) {
                x = w - 1 - X;
                y = h - 1 - Y;
            } else if (rotation == 270) {
                x = w - 1 - Y;
                y = X;
            }
            QCOMPARE(drawn.pixel(X0, Y), picture.pixel(x, y));
        }
}

void FramingTest::turnKeepsZoomAndCentre()
{
    const QSize picture(300, 200);
    Framing f = fill();
    f.zoom = 3;
    f.centreX = 0.3;
    f.centreY = 0.4;
    // Limiting first makes f a framing that already lies within its limits, so later comparisons
    // with f are not disturbed by clamping.
    f = decode::limitFraming(picture, f);
    // A right turn maps the centre (x, y) to (1 - y, x). So (0.3, 0.4) becomes (0.6, 0.3); 1 - 0.4
    // is not exact in binary, hence the fuzzy check.
    const Framing right = decode::turnFraming(f, true);
    QCOMPARE(right.zoom, f.zoom);
    QCOMPARE(right.rotation, 90);
    QVERIFY(qFuzzyCompare(right.centreX, 0.6));
    QCOMPARE(right.centreY, 0.3);
    QVERIFY(same(decode::turnFraming(right, false), f));
    // Four quarter turns, with or without a mirror, come back.
    for (const Framing &start : {f, decode::mirrorFraming(f)}) {
        Framing g = start;
        for (int i = 0; i < 4; ++i)
            g = decode::turnFraming(g, true);
        QVERIFY(same(g, start));
    }
    // Under a mirror, turning right still turns what is shown right.
    QImage quadrants(40, 40, QImage::Format_RGB32);
    quadrants.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            quadrants.setPixel(x, y, qRgb(255, 0, 0));
    for (bool mirror : {false, true}) {
        Framing m;
        m.mirror = mirror;
        const Framing t = decode::turnFraming(m, true);
        const decode::FramedRects before = decode::frameRects(quadrants.size(), 102, m);
        const decode::FramedRects after = decode::frameRects(quadrants.size(), 102, t);
        const QImage a = decode::drawFramed(decode::orientForFraming(quadrants, m), quadrants.size(), before,
                                            Qt::FastTransformation);
        const QImage b = decode::drawFramed(decode::orientForFraming(quadrants, t), quadrants.size(), after,
                                            Qt::FastTransformation);
        // Unmirrored, red is at the left; mirrored, it moves to the right, at x 35.
        QCOMPARE(a.pixel(mirror ? 35 : 5, 5), qRgb(255, 0, 0));
        // QTransform rotate(90) in Qt's y-down coordinates turns clockwise on screen. So even
        // under a mirror, a right turn of the framing must turn the shown image clockwise.
        QCOMPARE(b, a.transformed(QTransform().rotate(90)));
    }
}

void FramingTest::sameCropAtEverySize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<Framing>("framing");
    QTest::newRow("fit wide") << QSize(200, 99) << Framing{};
    Framing z = fill();
    z.zoom = 2.7;
    z.centreX = 0.2;
    z.centreY = 0.7;
    z.rotation = 270;
    QTest::newRow("fill zoomed, panned, turned") << QSize(6000, 3999) << z;
    Framing m;
    m.mirror = true;
    m.zoom = 1.5;
    QTest::newRow("fit zoomed mirrored") << QSize(37, 111) << m;
}

void FramingTest::sameCropAtEverySize()
{
    QFETCH(QSize, picture);
    QFETCH(Framing, framing);
    const decode::FramedRects small = decode::frameRects(picture, 102, framing);
    const decode::FramedRects large = decode::frameRects(picture, 1024, framing);
    // Scale from the 102 canvas to the 1024 one, about 10.04.
    const double k = 1024.0 / 102;
    // Each edge within a pixel of the small one scaled.
    const auto near = [k](int big, int little) { return qAbs(big - little * k) <= k; };
    QVERIFY(near(large.placed.left(), small.placed.left()));
    QVERIFY(near(large.placed.top(), small.placed.top()));
    // QRect right and bottom are inclusive, so one is added to compare the exclusive edges.
    QVERIFY(near(large.placed.right() + 1, small.placed.right() + 1));
    QVERIFY(near(large.placed.bottom() + 1, small.placed.bottom() + 1));
    QVERIFY(large.target.isValid());
    // The source centres at both sizes may differ by up to 1 % of the picture plus one pixel.
    QVERIFY(qAbs(large.source.center().x() - small.source.center().x()) <= picture.width() / 100.0 + 1);
    QVERIFY(qAbs(large.source.center().y() - small.source.center().y()) <= picture.height() / 100.0 + 1);
}

void FramingTest::drawnCropShowsTheRightPart()
{
    // A picture of four quadrants, filled and zoomed into its top-left
    // quarter from a source at another resolution: all red.
    QImage quadrants(400, 400, QImage::Format_RGB32);
    quadrants.fill(Qt::blue);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            quadrants.setPixel(x, y, qRgb(255, 0, 0));
    // Fill of a 400 square at zoom 2 shows 200 x 200 picture pixels centred at (100, 100), which
    // is exactly the red quadrant.
    Framing f = fill();
    f.zoom = 2;
    f.centreX = 0.25;
    f.centreY = 0.25;
    // The rects are worked out in full-picture pixels of 400 x 400, while the source image is 400
    // or 150 wide. Drawing must rescale the source rect to the source's own resolution.
    for (int resolution : {400, 150}) { // shrunk or enlarged on the way
        const QImage source = quadrants.scaled(resolution, resolution);
        for (int side : {102, 512}) {
            const decode::FramedRects rects = decode::frameRects(quadrants.size(), side, f);
            const QImage drawn = decode::drawFramed(source, quadrants.size(), rects, Qt::SmoothTransformation);
            QCOMPARE(drawn.size(), QSize(side, side));
            // The points include a corner, the three-quarter point (picture 150, 150) and the
            // mid-top point, all within the red 200 square.
            for (QPoint p : {QPoint(1, 1), QPoint(side * 3 / 4, side * 3 / 4), QPoint(side / 2, side / 4)})
                QCOMPARE(drawn.pixel(p), qRgb(255, 0, 0));
        }
    }
    // At 102, the 200 picture pixels in view fill 102 canvas pixels. The whole picture at that
    // scale is 400 * 102 / 200 = 204 pixels per side.
    QCOMPARE(decode::neededDecodeSize(QSize(400, 400), f, decode::frameRects(QSize(400, 400), 102, f)),
             QSize(204, 204));
}

// A test main that starts QCoreApplication only, without a GUI application.
QTEST_GUILESS_MAIN(FramingTest)
#include "test_framing.moc"
