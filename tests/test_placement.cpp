// Fit placement and scaling: where a picture lands on the 102 x 102 canvas.

#include "controls/PictureScaling.h"

#include <QTest>
#include <climits>

using namespace tilvane;

class PlacementTest : public QObject {
    Q_OBJECT
private slots:
    void fit_data();
    void fit();
    void otherArea();
    void scalingModes();
    void scalingKeepsTransparency();
};

void PlacementTest::fit_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");

    // (102 − 50) / 2 = 26 columns to the left and (102 − 40) / 2 = 31 rows above.
    QTest::newRow("fits: natural size, centred") << QSize(50, 40) << QRect(26, 31, 50, 40);
    QTest::newRow("exact canvas") << QSize(102, 102) << QRect(0, 0, 102, 102);
    // The width limits the fit, so height = 100 × 102 / 200 = 51, and the top is (102 − 51) / 2 =
    // 25.5, kept as 25.
    QTest::newRow("wide") << QSize(200, 100) << QRect(0, 25, 102, 51);
    // Centred in two steps: 25 rows above and 27 below, not 26 and 26.
    QTest::newRow("wide, odd leftover") << QSize(200, 99) << QRect(0, 25, 102, 50);
    // The height limits the fit, so width = 100 × 102 / 300 = 34, and the left is (102 − 34) / 2 =
    // 34.
    QTest::newRow("tall") << QSize(100, 300) << QRect(34, 0, 34, 102);
    // Height = 480 × 102 / 640 = 76.5, given as 76 rows starting at row 13.
    QTest::newRow("photo 4:3") << QSize(640, 480) << QRect(0, 13, 102, 76);
    // 102 × 102 / 103 ≈ 101.01, so one row is lost.
    QTest::newRow("one column too wide") << QSize(103, 102) << QRect(0, 0, 102, 101);
    QTest::newRow("one row too tall") << QSize(102, 103) << QRect(0, 0, 101, 102);
    // A picture that fits is never enlarged. The 51 spare columns split as 25 before and 26 after.
    QTest::newRow("odd fit rounds down") << QSize(51, 51) << QRect(25, 25, 51, 51);
    QTest::newRow("1 x 1") << QSize(1, 1) << QRect(50, 50, 1, 1);
    // A zero-size picture lands at the canvas centre, 102 / 2 = 51.
    QTest::newRow("0 x 0") << QSize(0, 0) << QRect(51, 51, 0, 0);
    QTest::newRow("negative counts as 0") << QSize(-5, -7) << QRect(51, 51, 0, 0);
    QTest::newRow("0 wide, too tall") << QSize(0, 500) << QRect(51, 0, 0, 102);
    QTest::newRow("too wide, 0 tall") << QSize(500, 0) << QRect(0, 51, 102, 0);
    QTest::newRow("huge square") << QSize(32767, 32767) << QRect(0, 0, 102, 102);
    QTest::newRow("huge sliver shrinks to no rows") << QSize(32767, 1) << QRect(0, 50, 102, 0);
    // INT_MAX on both sides still gives the full canvas, so no overflow shows in the result.
    QTest::newRow("int max") << QSize(INT_MAX, INT_MAX) << QRect(0, 0, 102, 102);
}

void PlacementTest::fit()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);
    const QRect placed = fitPlacement(picture);
    QCOMPARE(placed, expected);
    // QRect::contains returns false for a null rectangle, so empty placements are let through by
    // the second test.
    QVERIFY(QRect(0, 0, 102, 102).contains(placed) || placed.isEmpty());
}

void PlacementTest::otherArea()
{
    // The second argument is the area to fit into. A zero area gives an empty rectangle at the
    // origin.
    QCOMPARE(fitPlacement(QSize(10, 10), QSize(0, 0)), QRect(0, 0, 0, 0));
    // 300 x 100 into 200 x 200: height = 100 × 200 / 300 ≈ 66.7, kept as 66, and the top is (200 −
    // 66) / 2 = 67.
    QCOMPARE(fitPlacement(QSize(300, 100), QSize(200, 200)), QRect(0, 67, 200, 66));
}

void PlacementTest::scalingModes()
{
    // Alternate black and white columns, halved: area-averaging blends each
    // pair into grey, dropping columns keeps pure black or white.
    QImage stripes(204, 204, QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x)
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));

    const QImage smooth = scaleForPlacement(stripes, QSize(102, 102), Qt::SmoothTransformation);
    QCOMPARE(smooth.size(), QSize(102, 102));
    // Each averaged black-and-white pair comes out near 128, allowing ±2.
    QVERIFY(qAbs(qRed(smooth.pixel(50, 50)) - 128) <= 2);

    const QImage fast = scaleForPlacement(stripes, QSize(102, 102), Qt::FastTransformation);
    QCOMPARE(fast.size(), QSize(102, 102));
    const int red = qRed(fast.pixel(50, 50));
    QVERIFY(red == 0 || red == 255);

    // Offscreen screens report 24 bits per pixel.
    QCOMPARE(scalingModeForScreen(), Qt::SmoothTransformation);

    // A target with zero height gives a null image, and so does a null source at 495.
    QVERIFY(scaleForPlacement(stripes, QSize(102, 0), Qt::SmoothTransformation).isNull());
    QVERIFY(scaleForPlacement(QImage(), QSize(10, 10), Qt::SmoothTransformation).isNull());
}

void PlacementTest::scalingKeepsTransparency()
{
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x)
            icon.setPixel(x, y, qRgba(255, 0, 0, 255));
    const QImage scaled = scaleForPlacement(icon, QSize(32, 32), Qt::SmoothTransformation);
    QVERIFY(scaled.hasAlphaChannel());
    // Column 2 lies deep in the transparent left half and column 29 deep in the red right half.
    // Both are away from the blended seam at column 16.
    QCOMPARE(qAlpha(scaled.pixel(2, 16)), 0);
    QCOMPARE(qAlpha(scaled.pixel(29, 16)), 255);

    QImage opaque(10, 10, QImage::Format_ARGB32);
    opaque.fill(Qt::blue);
    // A source without alpha must not gain an alpha channel when scaled.
    QVERIFY(!scaleForPlacement(opaque.convertToFormat(QImage::Format_RGB32), QSize(5, 5),
                               Qt::SmoothTransformation).hasAlphaChannel());
}

QTEST_GUILESS_MAIN(PlacementTest)
#include "test_placement.moc"
