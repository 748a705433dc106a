// Text set along the circle and gradient backgrounds: where each glyph stands
// (worked out here from the font's metrics, against the placements and
// against the ink drawn at 1024), which way it reads and stands, emoji, the
// effect copies, the outline and the lines, the bounds and the ink for the
// hit-test, the renderer at 102 against the canvas's way, the gradients'
// colours and smoothness, the names, and bad input.
#include "core/Colour.h"
#include "core/FontRecord.h"
#include "render/ArcText.h"
#include "render/Avatar.h"
#include "render/Gradient.h"
#include "render/OverlayText.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTest>
#include <cmath>
#include <numbers>

using namespace tilvane;
using render::BackgroundGradient;
using render::TextArc;

namespace {

// Every angle and radius in these tests is measured from (51, 51), the middle of the 102-pixel
// canvas; `inkCentre` maps larger images back to it by dividing by width/102.
constexpr double kCentre = 51;
// Multiplying degrees by this gives radians; dividing a radian result by it gives degrees, as
// `angleOf` does with atan2.
constexpr double kDegree = std::numbers::pi / 180;
// `initTestCase` stops the run if this family is not installed, because every expected position
// below is worked out from its metrics.
const QString kFace = QStringLiteral("WenQuanYi Micro Hei");
const QChar kSquare(0x25A0);   // ■: its ink's centre is its box's, however it is turned
const QChar kTriangle(0x25B2); // ▲: its apex shows which way is up

// The font the arcs are measured in: kFace at pixels, as a font record.
FontRecord faceRecord(int pixels = 16)
{
    // Starts from the default GUI description of `kFace` and keeps all its other fields; only the
    // size is set.
    FontRecord record = defaultGuiFontDescription(kFace);
    // The size is stored negated, so the default 16 pixels becomes -16; `linesFollowTheArc` builds
    // the same record by hand with -16.
    record.height = -pixels;
    return record;
}

// The `QFont` the tests measure with, built from the same record `arcLook` puts in its layer, so
// the computed advances, ascents and ink offsets belong to the face the layer names.
QFont face(int pixels = 16) { return qfontFromRecord(faceRecord(pixels).forDrawing(), render::defaultGuiFont()); }

// A look centred in a label whose centre is at, so that its anchor is there.
render::TextLayer arcLook(const QString &caption, TextArc arc, QPointF at, int pixels = 16)
{
    // Black text is used so that `darkness` on a white background measures ink directly, 0 where
    // nothing is drawn.
    render::TextLayer look;
    look.caption = caption;
    look.colour = 0x000000;
    look.font = faceRecord(pixels);
    // With both alignments at 1 the caption is centred in the rectangle, which is what makes `at`
    // the anchor the placement is expected to report.
    look.hAlign = 1;
    look.vAlign = 1;
    // A 100×20 box whose centre is `at`: for (51, 12) it is QRect(1, 2, 100, 20). The `int` casts
    // truncate, so only whole-pixel anchors land exactly, and all the data rows use them.
    look.rect = QRect(int(at.x()) - 50, int(at.y()) - 10, 100, 20);
    look.arc = arc;
    return look;
}

// Outward unit vector at an angle clockwise from 12 o'clock in y-down coordinates: up(0) is (0,
// -1), up(90) is (1, 0).
QPointF up(double degrees) { return QPointF(std::sin(degrees * kDegree), -std::cos(degrees * kDegree)); }
// Clockwise tangent at the same angle, a quarter turn on from `up`: along(0) is (1, 0), along(90)
// is (0, 1).
QPointF along(double degrees) { return QPointF(std::cos(degrees * kDegree), std::sin(degrees * kDegree)); }
double length(QPointF p) { return std::hypot(p.x(), p.y()); }

// Degrees clockwise from 12 o'clock of a point in canvas pixels.
double angleOf(QPointF p) { return std::atan2(p.x() - kCentre, kCentre - p.y()) / kDegree; }

// a - b folded into -180..180.
double turnBetween(double a, double b) { return std::remainder(a - b, 360.0); }

// Renders a square avatar of the given side from a background colour, an optional gradient and the
// text layers, with nothing else in the composition.
QImage avatar(const std::vector<render::TextLayer> &looks, int size, QColor background = Qt::white,
              BackgroundGradient gradient = {})
{
    render::Composition composition;
    composition.background = fromQColor(background);
    composition.gradient = gradient;
    composition.texts = looks;
    return render::renderAvatar(composition, size);
}

// 0 for white and 255 for black, from Qt's grey weighting, so it works as an ink weight on a white
// background.
int darkness(QRgb c) { return 255 - qGray(c); }

// Channel-by-channel comparison within a tolerance. Alpha is ignored, so an opaque pixel can be
// matched against a colour given without one.
bool near(QRgb a, QColor b, int tolerance)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Picks out the yellow of a colour emoji. The blue limit rules out white background pixels and the
// red limit rules out black text, so neither counts.
bool isEmojiYellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 140 && qBlue(c) < 110; }

// The darkness-weighted centre, in canvas pixels, of the ink of an image of
// side pixels between two angles and two radii (canvas pixels).
QPointF inkCentre(const QImage &image, double fromAngle, double toAngle, double inner, double outer,
                  bool (*counts)(QRgb) = nullptr)
{
    // Image pixels per canvas pixel, about 10.04 at 1024. Every pixel centre is divided by it so
    // the results come out in canvas units.
    const double scale = image.width() / 102.0;
    double sum = 0, x = 0, y = 0;
    for (int py = 0; py < image.height(); ++py)
        for (int px = 0; px < image.width(); ++px) {
            const QPointF p((px + 0.5) / scale, (py + 0.5) / scale);
            const double r = length(p - QPointF(kCentre, kCentre));
            if (r < inner || r > outer)
                continue;
            // The angle is folded relative to `fromAngle`, so a window that crosses 12 o'clock
            // still works: from 350° to 10°, a pixel at 5° gives remainder(5 − 350) = 15, which
            // lies inside 0..20.
            const double a = turnBetween(angleOf(p), fromAngle);
            if (a < 0 || a > toAngle - fromAngle)
                continue;
            const QRgb c = image.pixel(px, py);
            // With a predicate each matching pixel weighs 1, so colour is located regardless of
            // shade; otherwise darker pixels weigh more.
            const double weight = counts ? (counts(c) ? 1 : 0) : darkness(c);
            sum += weight;
            x += weight * p.x();
            y += weight * p.y();
        }
    // An empty window returns a point far off the canvas, so any following distance check fails
    // instead of comparing against (0, 0).
    return sum > 0 ? QPointF(x / sum, y / sum) : QPointF(-1000, -1000);
}

// Where the ink of one glyph lies from its pen position, on its own line.
QPointF inkOffset(const QFont &font, QChar glyph)
{
    // The glyph's outline is placed with its pen at the origin on the baseline. The centre of its
    // bounding box is its ink offset, with negative y above the baseline. For a square this is
    // also the ink's weighted centre.
    QPainterPath path;
    path.addText(QPointF(0, 0), font, QString(glyph));
    return path.boundingRect().center();
}

// How far (in pixels, diagonal steps counting one) each pixel lies from the ink of plain.
std::vector<int> distanceFromInk(const QImage &plain, QRgb background)
{
    const int w = plain.width(), h = plain.height();
    // Larger than any distance a 2048-pixel image can hold, yet small enough that adding 1 cannot
    // overflow an int.
    constexpr int kFar = 1 << 20;
    std::vector<int> distance(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            distance[std::size_t(y) * w + x] = plain.pixel(x, y) != background ? 0 : kFar;
    // Lowers the distance at (x, y) to one more than its neighbour's. Every one of the eight
    // neighbours costs 1, so the result is the chessboard distance.
    const auto relax = [&](int x, int y, int dx, int dy) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < w && ny < h) {
            int &d = distance[std::size_t(y) * w + x];
            d = std::min(d, distance[std::size_t(ny) * w + nx] + 1);
        }
    };
    // The forward pass only reads neighbours already visited (left and the row above). The
    // backward pass mirrors it. Without both passes, distances would only spread down and to the
    // right.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            relax(x, y, -1, 0);
            relax(x, y, -1, -1);
            relax(x, y, 0, -1);
            relax(x, y, 1, -1);
        }
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            relax(x, y, 1, 0);
            relax(x, y, 1, 1);
            relax(x, y, 0, 1);
            relax(x, y, -1, 1);
        }
    return distance;
}

// Largest single-channel difference between two images of the same size.
int largestDifference(const QImage &a, const QImage &b)
{
    // 256 is beyond any channel difference, so images of different sizes fail every tolerance used
    // here.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// Straight per-channel interpolation: with t = 0.5, (200, 40, 10) and (20, 100, 240) give (110,
// 70, 125), which is the expected centre of a linear gradient.
QColor mix(QColor a, QColor b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

// Slots with a matching _data slot run once per row that it adds. The shared helpers above assume
// the 102-unit canvas and the face checked in `initTestCase`.
class ArcTextTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void placesGlyphsOnTheCircle_data();
    void placesGlyphsOnTheCircle();
    void readsAndStands_data();
    void readsAndStands();
    void typingKeepsTheCircle();
    void emojiInArc();
    void effectCopiesFollowTheArc_data();
    void effectCopiesFollowTheArc();
    void outlineFollowsTheArc();
    void linesFollowTheArc_data();
    void linesFollowTheArc();
    void longCaptionRunsOn();
    void boundsAndInk_data();
    void boundsAndInk();
    void rendererEqualsCanvasWay_data();
    void rendererEqualsCanvasWay();

    void gradientColours_data();
    void gradientColours();
    void gradientHasNoBands_data();
    void gradientHasNoBands();
    void gradientOnOtherImages();

    void names();
    void badInput();
};

void ArcTextTest::initTestCase()
{
    // Font substitutions are installed before the checks, so the family list and the emoji test
    // see the same fonts the renderer will use.
    installFontSubstitutions();
    QVERIFY2(QFontDatabase::families().contains(kFace), "WenQuanYi Micro Hei is missing: run tools/deps.sh test");
    QVERIFY2(render::hasColourEmojiFont(), "Noto Color Emoji is missing: run tools/deps.sh test");
}

void ArcTextTest::placesGlyphsOnTheCircle_data()
{
    QTest::addColumn<TextArc>("arc");
    QTest::addColumn<QPointF>("anchor");
    // Each anchor's distance from (51, 51) sets the radius: 39 here, 35 at 90°, 37 at 180°, and 26
    // for "radius changed".
    QTest::newRow("top at 0°") << TextArc::Top << QPointF(51, 12);
    QTest::newRow("top at 90°") << TextArc::Top << QPointF(86, 51);
    QTest::newRow("bottom at 180°") << TextArc::Bottom << QPointF(51, 88);
    QTest::newRow("top at 180°") << TextArc::Top << QPointF(51, 88);
    QTest::newRow("bottom at 270°") << TextArc::Bottom << QPointF(16, 51);
    QTest::newRow("top at 135°") << TextArc::Top << QPointF(76, 76);
    QTest::newRow("radius changed") << TextArc::Top << QPointF(51, 25);
    // The anchor is the centre itself, so its distance is 0. This exercises the clamp to one line
    // height and the fixed starting angle of 0.
    QTest::newRow("radius under the line height") << TextArc::Bottom << QPointF(51, 51);
}

void ArcTextTest::placesGlyphsOnTheCircle()
{
    QFETCH(TextArc, arc);
    QFETCH(QPointF, anchor);
    constexpr int kGlyphs = 5;
    const render::TextLayer look = arcLook(QString(kGlyphs, kSquare), arc, anchor);
    const bool bottom = arc == TextArc::Bottom;

    // The rules, from the font's own metrics.
    const QFontMetricsF metrics(face());
    const double advance = metrics.horizontalAdvance(kSquare);
    const double ascent = metrics.ascent(), descent = metrics.descent();
    const double width = kGlyphs * advance;
    // The radius is the anchor's distance from the centre, but never less than ascent + descent.
    // At the centre row it is exactly the line height.
    const double radius = std::max(length(anchor - QPointF(kCentre, kCentre)), ascent + descent);
    // At the exact centre there is no direction to take, so the expected start angle is fixed at 0
    // rather than read from atan2(0, 0).
    const double start = anchor == QPointF(kCentre, kCentre) ? 0 : angleOf(anchor);
    const auto angleAt = [&](int i) {
        // Glyph i's middle, measured along the arc from the caption's middle and turned into
        // degrees by dividing by the radius. With 5 glyphs, glyph 2 gives 2.5·advance −
        // 2.5·advance = 0 and sits on the anchor. Top adds this offset (clockwise) and Bottom
        // subtracts it.
        const double along = ((i + 0.5) * advance - width / 2) / radius / kDegree;
        return bottom ? start - along : start + along;
    };

    const render::ArcPlacement placement = render::arcPlacement(look);
    QVERIFY(std::abs(placement.anchor.x() - anchor.x()) < 1e-6 && std::abs(placement.anchor.y() - anchor.y()) < 1e-6);
    QVERIFY2(std::abs(placement.radius - radius) < 1e-3, qPrintable(QString::number(placement.radius)));
    // The placement's advance is the whole caption's width, five square advances, not one glyph's.
    QVERIFY(std::abs(placement.advance - width) < 0.05);
    QCOMPARE(placement.glyphs.size(), std::size_t(kGlyphs));
    // A pixel at 1024 is a tenth of the canvas's.
    const double pixel = 102.0 / 1024;
    // For Top the baseline lies on the circle with the ascent outward, so the box centre is
    // (ascent − descent)/2 out. For Bottom the turned glyph's top touches the circle and its box
    // runs out to radius + ascent + descent, so the centre is half that height out.
    const double centreRadius = bottom ? radius + (ascent + descent) / 2 : radius + (ascent - descent) / 2;
    for (int i = 0; i < kGlyphs; ++i) {
        const render::ArcGlyph &glyph = placement.glyphs[std::size_t(i)];
        const QPointF expected = QPointF(kCentre, kCentre) + centreRadius * up(angleAt(i));
        QVERIFY2(length(glyph.centre - expected) < pixel,
                 qPrintable(QStringLiteral("glyph %1 at %2,%3, not %4,%5")
                                .arg(i).arg(glyph.centre.x()).arg(glyph.centre.y()).arg(expected.x()).arg(expected.y())));
        QVERIFY(std::abs(turnBetween(glyph.angle, angleAt(i))) < 0.01);
        // Top glyphs face along their angle; Bottom glyphs are turned a half turn more. `turn`
        // must also stay in (−180, 180], as the next check requires.
        QVERIFY(std::abs(turnBetween(glyph.turn, angleAt(i) + (bottom ? 180 : 0))) < 0.01);
        QVERIFY(glyph.turn > -180 && glyph.turn <= 180);
        QVERIFY(std::abs(glyph.advance - advance) < 0.01);
    }

    // The ink at 1024: each square's centre where its glyph's ink centre
    // lands, turned with it, within a pixel.
    const QImage drawn = avatar({look}, 1024);
    const QPointF ink = inkOffset(face(), kSquare); // from the pen position; y up is negative
    // How far the square's ink sits from the middle of its advance, along the line. It is applied
    // along the tangent, and reversed for Bottom because those glyphs are upside down.
    const double dx = ink.x() - advance / 2;
    const double step = advance / radius / kDegree;
    for (int i = 0; i < kGlyphs; ++i) {
        const double a = angleAt(i);
        // Bottom's baseline lies at radius + ascent, and the ink's negative y moves inward from
        // it. For Top the ink rises outward from the baseline on the circle, hence radius − ink.y.
        const QPointF expected = bottom ? QPointF(kCentre, kCentre) + (radius + ascent + ink.y()) * up(a) - dx * along(a)
                                        : QPointF(kCentre, kCentre) + (radius - ink.y()) * up(a) + dx * along(a);
        // A square whose expected centre is within two canvas pixels of an edge would be cut,
        // which shifts its measured centre, so it is skipped.
        if (expected.x() < 2 || expected.y() < 2 || expected.x() > 100 || expected.y() > 100)
            continue; // cut by the square's edge
        // The ring starts a pixel inside the glyph box, which reaches descent below the circle for
        // Top and starts on the circle for Bottom, and it ends two pixels beyond the box's outer
        // side.
        const double inner = bottom ? radius - 1 : radius - descent - 1;
        // A wedge one advance wide around each glyph's angle keeps the neighbouring squares out of
        // the measurement.
        const QPointF found = inkCentre(drawn, a - step / 2, a + step / 2, inner, inner + ascent + descent + 2);
        QVERIFY2(length(found - expected) < pixel,
                 qPrintable(QStringLiteral("square %1 drawn at %2,%3, not %4,%5 (%6 pixels at 1024)")
                                .arg(i).arg(found.x()).arg(found.y()).arg(expected.x()).arg(expected.y())
                                .arg(length(found - expected) / pixel)));
    }
}

void ArcTextTest::readsAndStands_data()
{
    QTest::addColumn<TextArc>("arc");
    QTest::addColumn<QPointF>("anchor");
    QTest::newRow("top at 0°") << TextArc::Top << QPointF(51, 14);
    QTest::newRow("top at 90°") << TextArc::Top << QPointF(88, 51);
    QTest::newRow("top at 225°") << TextArc::Top << QPointF(25, 77);
    QTest::newRow("bottom at 180°") << TextArc::Bottom << QPointF(51, 86);
    QTest::newRow("bottom at 90°") << TextArc::Bottom << QPointF(84, 51);
    QTest::newRow("bottom at 300°") << TextArc::Bottom << QPointF(22, 34);
}

void ArcTextTest::readsAndStands()
{
    QFETCH(TextArc, arc);
    QFETCH(QPointF, anchor);
    const bool bottom = arc == TextArc::Bottom;
    // A triangle followed by two squares at 18 pixels. Only the first glyph is examined, and its
    // apex shows whether it stands upright or upside down.
    const render::TextLayer look = arcLook(QString(kTriangle) + QString(2, kSquare), arc, anchor, 18);
    const render::ArcPlacement placement = render::arcPlacement(look);
    QCOMPARE(placement.glyphs.size(), std::size_t(3));
    const render::ArcGlyph &first = placement.glyphs.front();
    QCOMPARE(first.textStart, qsizetype(0));
    // Top reads clockwise, so the first glyph stands anticlockwise of the
    // anchor; Bottom the other way round.
    const double before = turnBetween(first.angle, placement.angle);
    // A margin of 5° keeps the check from passing on rounding when the first glyph sits almost on
    // the anchor.
    QVERIFY2(bottom ? before > 5 : before < -5, qPrintable(QString::number(before)));
    QVERIFY(std::abs(turnBetween(first.turn, first.angle + (bottom ? 180 : 0))) < 1e-6);

    // In the pixels: the triangle lies there, and its apex points away from
    // the centre (Top) or towards it (Bottom). Along the line from its base
    // to its apex, a triangle's ink centre lies a third of the way up.
    const QImage drawn = avatar({look}, 1024);
    const double step = first.advance / placement.radius / kDegree;
    // The ring and wedge around the first glyph come from the placement's own radius and metrics,
    // not from a recomputation as in `placesGlyphsOnTheCircle`.
    const double inner = placement.radius - placement.descent - 2;
    const double outer = placement.radius + placement.ascent + placement.descent + 2;
    const QPointF centre = inkCentre(drawn, first.angle - step / 2, first.angle + step / 2, inner, outer);
    // The glyph's `centre` is its box centre, which is not the triangle's ink centre, so three
    // canvas pixels are allowed.
    QVERIFY2(length(centre - first.centre) < 3, qPrintable(QString::number(length(centre - first.centre))));
    const QPointF outwards = up(first.angle);
    const double scale = 1024 / 102.0;
    double low = 1e9, high = -1e9, sum = 0, weight = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QPointF p((x + 0.5) / scale, (y + 0.5) / scale);
            const int dark = darkness(drawn.pixel(x, y));
            const double r = length(p - QPointF(kCentre, kCentre));
            // Pixels lighter than 64 are dropped, so faint anti-aliasing does not stretch the
            // measured extent of the triangle.
            if (dark < 64 || r < inner || r > outer || std::abs(turnBetween(angleOf(p), first.angle)) > step / 2)
                continue;
            // Signed distance from the canvas centre along the outward direction at the glyph's
            // angle.
            const double along = (p.x() - kCentre) * outwards.x() + (p.y() - kCentre) * outwards.y();
            low = std::min(low, along);
            high = std::max(high, along);
            sum += dark * along;
            weight += dark;
        }
    QVERIFY(weight > 0 && high > low);
    // Where the ink's weighted middle falls between its innermost and outermost points: about 1/3
    // when the base is inward (Top), about 2/3 when the apex is inward (Bottom).
    const double share = (sum / weight - low) / (high - low);
    QVERIFY2(bottom ? share > 0.6 : share < 0.4, qPrintable(QString::number(share)));
}

void ArcTextTest::typingKeepsTheCircle()
{
    // The anchor is the centre of the caption's own box: typing in a centred
    // label keeps it, and so the circle and the caption's middle.
    const QPointF at(51, 16);
    const render::ArcPlacement one = render::arcPlacement(arcLook(QStringLiteral("张"), TextArc::Top, at));
    const render::ArcPlacement three = render::arcPlacement(arcLook(QStringLiteral("张三丰"), TextArc::Top, at));
    // Adding glyphs to a centred label must leave the radius and the anchor exactly unchanged.
    QCOMPARE(one.radius, three.radius);
    QCOMPARE(one.anchor, three.anchor);
    // The single glyph and the middle of three glyphs both sit on the anchor, so their angles must
    // agree.
    QVERIFY(std::abs(three.glyphs[1].angle - one.glyphs[0].angle) < 1e-6);
    // In a label aligned left the box grows to the right: its centre moves by
    // half of what was added, and no more.
    render::TextLayer left = arcLook(QStringLiteral("张"), TextArc::Top, at);
    left.hAlign = 0;
    const render::ArcPlacement before = render::arcPlacement(left);
    left.caption = QStringLiteral("张三");
    const render::ArcPlacement after = render::arcPlacement(left);
    // After one glyph is added to a left-aligned label, the anchor moves right by half of the new
    // glyph's advance.
    QVERIFY(std::abs(after.anchor.x() - before.anchor.x() - after.glyphs[1].advance / 2) < 1e-6);
    QCOMPARE(after.anchor.y(), before.anchor.y());
}

void ArcTextTest::emojiInArc()
{
    // A family emoji joined by zero-width joiners: several code points that must be placed as a
    // single glyph.
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    // Four clusters: a CJK character, a smiley, the family and a Latin letter. Only the middle two
    // are expected to be emoji.
    render::TextLayer look = arcLook(QStringLiteral("像😀") + family + QStringLiteral("A"), TextArc::Top, QPointF(51, 16));
    const render::ArcPlacement placement = render::arcPlacement(look);
    QCOMPARE(placement.glyphs.size(), std::size_t(4));
    QVERIFY(!placement.glyphs[0].emoji && !placement.glyphs[3].emoji);
    QVERIFY(placement.glyphs[1].emoji && placement.glyphs[2].emoji);
    // The smiley is a surrogate pair, so its glyph covers two UTF-16 units of the caption.
    QCOMPARE(placement.glyphs[1].textLength, qsizetype(2));
    QCOMPARE(placement.glyphs[2].textLength, family.size()); // the family is one glyph

    // In colour, on its place along the circle, at 102 and at 1024.
    const render::ArcGlyph &smiley = placement.glyphs[1];
    const double step = smiley.advance / placement.radius / kDegree;
    const double inner = placement.radius - placement.descent - 2;
    const double outer = placement.radius + placement.ascent + placement.descent + 2;
    for (int size : {102, 1024}) {
        const QImage drawn = avatar({look}, size);
        int yellow = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                yellow += isEmojiYellow(drawn.pixel(x, y));
        // At least 1/400 of the image must be emoji yellow: 26 pixels at 102 and 2621 at 1024.
        QVERIFY2(yellow > size * size / 400, qPrintable(QString::number(yellow)));
        const QPointF centre = inkCentre(drawn, smiley.angle - step / 2, smiley.angle + step / 2, inner, outer,
                                         [](QRgb c) { return isEmojiYellow(c); });
        // The yellow must centre within a quarter of the smiley's advance of its placed centre, at
        // both sizes.
        QVERIFY2(length(centre - smiley.centre) < smiley.advance / 4,
                 qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
    }

    // The text colour, the effect's copy and the outline leave emoji alone.
    look.caption = QStringLiteral("😀😀");
    // A caption of emoji only, rendered once with the defaults as the reference.
    const QImage plain = avatar({look}, 256);
    look.colour = 0x0000FF;
    look.effect = render::textEffectFromNumber(3);
    look.outline = true;
    look.outlineColour = 0x00FF00;
    // Changing the colour, turning on effect 3 and adding an outline must not change a single
    // pixel.
    QCOMPARE(avatar({look}, 256), plain);
}

void ArcTextTest::effectCopiesFollowTheArc_data()
{
    QTest::addColumn<int>("effect");
    QTest::addColumn<QColor>("copyColour");
    QTest::addColumn<QPointF>("copyShift");
    QTest::addColumn<QPointF>("textShift");
    // Columns: effect number, colour of the copy, where the copy is drawn, and where the text
    // itself is drawn. Shifts are in canvas pixels.
    QTest::newRow("white copy") << 1 << QColor(Qt::white) << QPointF(1, 1) << QPointF();
    // Effect 2 keeps the white copy in place and moves the text by (1, 1) instead.
    QTest::newRow("raised") << 2 << QColor(Qt::white) << QPointF() << QPointF(1, 1);
    QTest::newRow("shadow") << 3 << QColor(Qt::black) << QPointF(2, 2) << QPointF();
}

void ArcTextTest::effectCopiesFollowTheArc()
{
    QFETCH(int, effect);
    QFETCH(QColor, copyColour);
    QFETCH(QPointF, copyShift);
    QFETCH(QPointF, textShift);
    // The copy is the whole arc offset on the canvas, at any size.
    render::TextLayer look = arcLook(QStringLiteral("阴影 Shadow"), TextArc::Bottom, QPointF(51, 84));
    look.colour = 0x000080FF;
    // Shifts are applied after scaling, so at 512 a one-pixel shift becomes about five image
    // pixels. The effect must follow the arc at both sizes.
    for (int size : {102, 512}) {
        const double scale = size / 102.0;
        QImage withEffect(size, size, QImage::Format_RGB32);
        // Both images start from the same gray fill, so any difference comes from the drawing
        // alone.
        withEffect.fill(Qt::gray);
        QImage layered = withEffect;
        {
            QPainter painter(&withEffect);
            painter.scale(scale, scale);
            look.effect = render::textEffectFromNumber(effect);
            render::drawArcText(painter, look);
        }
        {
            QPainter painter(&layered);
            painter.scale(scale, scale);
            render::TextLayer copy = look;
            copy.effect = render::TextEffect::None;
            copy.colour = fromQColor(copyColour);
            // The copy is drawn first and the text after it, so the text lies on top of its copy,
            // as the effect is expected to look.
            painter.translate(copyShift);
            render::drawArcText(painter, copy);
            // Moves from the copy's offset to the text's: for "raised" that is from (0, 0) to (1,
            // 1).
            painter.translate(textShift - copyShift);
            copy.colour = look.colour;
            render::drawArcText(painter, copy);
        }
        // Up to 2 levels of difference are allowed for anti-aliasing where the copy and the text
        // overlap.
        QVERIFY2(largestDifference(withEffect, layered) <= 2,
                 qPrintable(QString::number(largestDifference(withEffect, layered))));
        // The effect must visibly change the render. Otherwise a row could pass with an effect
        // that draws nothing, since two empty results would also match.
        QVERIFY(withEffect != avatar({[&] { auto l = look; l.effect = render::TextEffect::None; return l; }()}, size, Qt::gray));
    }
}

void ArcTextTest::outlineFollowsTheArc()
{
    render::TextLayer look = arcLook(QStringLiteral("描边 Ring"), TextArc::Top, QPointF(51, 14), 18);
    // The outline colour stored here is expected to show in the render as (0, 192, 0), the `green`
    // matched below.
    look.outlineColour = 0x0000C000;
    const QColor green(0, 192, 0);
    const QImage plain = avatar({look}, 1024);
    look.outline = true;
    const QImage outlined = avatar({look}, 1024);
    // Ten pixels beyond every edge at 1024, as the straight text's, and the
    // fill on top.
    const std::vector<int> distance = distanceFromInk(plain, qRgb(255, 255, 255));
    int ring = 0, farthest = 0;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            const QRgb p = plain.pixel(x, y);
            // Every pure black fill pixel of the plain text must still be black when the outline
            // is on, so the outline never covers the fill.
            if (p == qRgb(0, 0, 0))
                QCOMPARE(outlined.pixel(x, y), p);
            if (near(outlined.pixel(x, y), green, 30)) {
                ++ring;
                // Records how far the outline reaches from the plain ink, over all pixels near its
                // colour.
                farthest = std::max(farthest, distance[std::size_t(y) * 1024 + x]);
            }
        }
    QVERIFY2(ring > 20000, qPrintable(QString::number(ring)));
    // 9 to 12 pixels leaves room for the outline's anti-aliased edge and for the chessboard metric
    // around rounded corners.
    QVERIFY2(farthest >= 9 && farthest <= 12, qPrintable(QString::number(farthest)));
}

void ArcTextTest::linesFollowTheArc_data()
{
    QTest::addColumn<TextArc>("arc");
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<bool>("strikeOut");
    QTest::newRow("top, underline") << TextArc::Top << QPointF(51, 18) << false;
    QTest::newRow("bottom, underline") << TextArc::Bottom << QPointF(51, 78) << false;
    QTest::newRow("top, strike-out") << TextArc::Top << QPointF(51, 18) << true;
    QTest::newRow("bottom, strike-out") << TextArc::Bottom << QPointF(51, 78) << true;
}

void ArcTextTest::linesFollowTheArc()
{
    QFETCH(TextArc, arc);
    QFETCH(QPointF, anchor);
    QFETCH(bool, strikeOut);
    const bool bottom = arc == TextArc::Bottom;
    render::TextLayer look = arcLook(QStringLiteral("AVATAR TITLE"), arc, anchor);
    FontRecord record = defaultGuiFontDescription(kFace);
    record.height = -16;
    // Each call sets the chosen flag on the shared record, so the two renders differ only in that
    // flag.
    const auto withLine = [&](bool on) {
        (strikeOut ? record.strikeOut : record.underline) = on ? 1 : 0;
        look.font = record;
        return avatar({look}, 1024);
    };
    // The placement is taken from the look's plain 16-pixel font before any line flag is set, and
    // is used for both renders.
    const render::ArcPlacement placement = render::arcPlacement(look);
    QVERIFY(!placement.glyphs.empty());
    // Where the line runs: below the baseline by the font's underline
    // position, or a third of the ascent above it.
    const QRawFont raw = QRawFont::fromFont(render::drawingFontOf([&] { auto l = look; l.font = record; return l; }()));
    const double thickness = std::max<double>(1, raw.lineThickness());
    // Distance of the line below the baseline: the underline position rounded up, or a negative
    // third of the ascent for a strike-out, which puts it above the baseline.
    const double below = strikeOut ? -raw.ascent() / 3 : std::ceil(raw.underlinePosition());
    // For Bottom the baseline lies at radius + ascent and "below" points outward. For Top the
    // baseline is on the circle and "below" points inward. Either way the line's middle is half
    // its thickness further on.
    const double middle = bottom ? placement.radius + placement.ascent + below + thickness / 2
                                 : placement.radius - below - thickness / 2;
    // Half the caption's sweep in degrees, the total advance divided by the radius.
    const double half = placement.advance / placement.radius / kDegree / 2;
    const auto darkAlong = [&](const QImage &image) {
        int dark = 0, all = 0;
        // Samples every quarter degree, skipping the last degree at each end, where the line may
        // stop short of the text's ends.
        for (double a = placement.angle - half + 1; a < placement.angle + half - 1; a += 0.25, ++all) {
            const QPoint p = ((QPointF(kCentre, kCentre) + middle * up(a)) * (1024 / 102.0)).toPoint();
            if (!image.rect().contains(p))
                return -1.0;
            dark += darkness(image.pixel(p)) > 128;
        }
        return double(dark) / all;
    };
    const double with = darkAlong(withLine(true));
    const double without = darkAlong(withLine(false));
    QVERIFY2(with > 0.97, qPrintable(QString::number(with))); // -1: the line leaves the square
    // Without the line, the glyphs alone darken well under 80% of that circle, so the 97% above
    // cannot come from the text itself.
    QVERIFY2(without < 0.8, qPrintable(QString::number(without)));
}

void ArcTextTest::longCaptionRunsOn()
{
    // Nearly four turns: every glyph is placed and drawn, none is cut.
    const render::TextLayer look = arcLook(QString(30, QChar(0x5706)), TextArc::Top, QPointF(51, 30)); // 圆
    const render::ArcPlacement placement = render::arcPlacement(look);
    QCOMPARE(placement.glyphs.size(), std::size_t(30));
    // The angles keep increasing past 360 instead of wrapping, so a sweep over 1080° proves the
    // caption runs on round the circle.
    const double sweep = (placement.glyphs.back().angle - placement.glyphs.front().angle);
    QVERIFY2(sweep > 3 * 360, qPrintable(QString::number(sweep)));
    const QImage ink = render::arcTextInk(look);
    const QRect bounds = render::arcTextBounds(look);
    int quadrants[4] = {};
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 102; ++x)
            if (qAlpha(ink.pixel(x, y)) > 0) {
                // Every ink pixel, on every turn, must lie inside the reported bounds.
                QVERIFY(bounds.contains(x, y));
                ++quadrants[(x >= 51 ? 1 : 0) + (y >= 51 ? 2 : 0)];
            }
    // Each quadrant needs more than 150 ink pixels, so the text really goes all the way round.
    for (int n : quadrants)
        QVERIFY2(n > 150, qPrintable(QString::number(n)));
}

void ArcTextTest::boundsAndInk_data()
{
    // Rows add the shadow with the outline, emoji with the raised effect, a caption with an
    // ampersand with the white copy, and an anchor above the canvas.
    QTest::addColumn<render::TextLayer>("look");
    QTest::newRow("plain") << arcLook(QStringLiteral("张三"), TextArc::Top, QPointF(51, 14));
    render::TextLayer look = arcLook(QStringLiteral("阴影 outline"), TextArc::Top, QPointF(80, 30));
    look.effect = render::textEffectFromNumber(3);
    look.outline = true;
    QTest::newRow("shadow and outline") << look;
    look = arcLook(QStringLiteral("😀 emoji 👍🏽"), TextArc::Bottom, QPointF(51, 84));
    look.effect = render::textEffectFromNumber(2);
    QTest::newRow("emoji, raised") << look;
    look = arcLook(QStringLiteral("&Underlined"), TextArc::Bottom, QPointF(20, 60));
    look.effect = render::textEffectFromNumber(1);
    QTest::newRow("mnemonic, white copy") << look;
    look = arcLook(QStringLiteral("超出画布"), TextArc::Top, QPointF(51, -3));
    QTest::newRow("partly beyond the square") << look;
}

void ArcTextTest::boundsAndInk()
{
    QFETCH(render::TextLayer, look);
    // The hit-test's ink is a 102×102 image whose alpha marks ink, in canvas pixels.
    const QImage ink = render::arcTextInk(look);
    QCOMPARE(ink.size(), QSize(102, 102));
    const QRect bounds = render::arcTextBounds(look);
    QRect inked;
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 102; ++x)
            if (qAlpha(ink.pixel(x, y)) > 0)
                inked |= QRect(x, y, 1, 1);
    QVERIFY(!inked.isEmpty());
    QVERIFY2(bounds.contains(inked), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(bounds.x()).arg(bounds.y())
                                                    .arg(bounds.width()).arg(bounds.height())));
    // Not much larger, where the square cuts nothing (an emoji's picture
    // has a clear margin, and its turned box sticks out beyond its round ink).
    if (QRect(0, 0, 102, 102).contains(bounds)) {
        // Within the canvas the bounds may exceed the ink by at most 6 pixels on each side.
        QVERIFY(inked.left() - bounds.left() <= 6 && bounds.right() - inked.right() <= 6);
        QVERIFY(inked.top() - bounds.top() <= 6 && bounds.bottom() - inked.bottom() <= 6);
    }
    // The hit-test's ink is what the canvas shows: every pixel the text
    // changes is ink.
    const QImage drawn = avatar({look}, 102, Qt::gray);
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 102; ++x)
            if (drawn.pixel(x, y) != QColor(Qt::gray).rgb())
                QVERIFY(qAlpha(ink.pixel(x, y)) > 0);
}

void ArcTextTest::rendererEqualsCanvasWay_data()
{
    QTest::addColumn<BackgroundGradient>("gradient");
    QTest::addColumn<bool>("straightToo");
    // Columns: the background gradient, and whether a straight text is added after the two arcs.
    QTest::newRow("linear, two arcs") << BackgroundGradient{BackgroundGradient::Kind::Linear, 0x00603010, 30} << false;
    QTest::newRow("radial, arcs and a straight text") << BackgroundGradient{BackgroundGradient::Kind::Radial, 0x00F0F0F0, 0}
                                                      << true;
    QTest::newRow("no gradient") << BackgroundGradient{} << true;
}

void ArcTextTest::rendererEqualsCanvasWay()
{
    QFETCH(BackgroundGradient, gradient);
    QFETCH(bool, straightToo);
    const QColor background(40, 120, 200);
    // The upper arc combines an outline with an emoji, and the lower arc has a 13-pixel underlined
    // font and a shadow, so each feature is covered by the comparison.
    render::TextLayer top = arcLook(QStringLiteral("张三 😀 Zhang"), TextArc::Top, QPointF(51, 13));
    top.outline = true;
    top.colour = 0x0000FFFF;
    FontRecord record = defaultGuiFontDescription(kFace);
    record.height = -13;
    record.underline = 1;
    render::TextLayer bottom = arcLook(QStringLiteral("头像 Avatar"), TextArc::Bottom, QPointF(51, 89));
    bottom.font = record;
    bottom.effect = render::TextEffect::Shadow;
    std::vector<render::TextLayer> looks{top, bottom};
    if (straightToo) {
        // A straight label centred on the canvas, drawn through the overlay path instead of the
        // arc path.
        render::TextLayer straight = arcLook(QStringLiteral("直"), TextArc::Off, QPointF(51, 51));
        looks.push_back(straight);
    }

    // The canvas's way: its background at 102, then each text drawn at 102.
    QImage canvas = render::backgroundImage(102, background, gradient);
    {
        QPainter painter(&canvas);
        for (const render::TextLayer &look : looks) {
            // Saving and restoring keeps one text's clip and translation from reaching the next.
            painter.save();
            if (look.arc != TextArc::Off) {
                render::drawArcText(painter, look);
            } else {
                // Straight text is clipped to its label and drawn in label coordinates. Arc text
                // is drawn in canvas coordinates with no clip.
                painter.setClipRect(look.rect);
                painter.translate(look.rect.topLeft());
                render::drawOverlayText(painter, look);
            }
            painter.restore();
        }
    }
    // The renderer at 102 must match these steps pixel for pixel.
    QCOMPARE(avatar(looks, 102, background, gradient), canvas);

    // Round: only the circle, the gradient inside it as in the square.
    render::Composition composition;
    composition.background = fromQColor(background);
    composition.gradient = gradient;
    composition.texts = looks;
    const QImage round = render::renderAvatar(composition, 256, render::Shape::Round);
    const QImage square = render::renderAvatar(composition, 256);
    // With the round shape, a corner pixel is fully transparent.
    QCOMPARE(qAlpha(round.pixel(2, 2)), 0);
    // A pixel inside the circle must be the same as in the square render.
    QCOMPARE(round.pixel(128, 140), square.pixel(128, 140));
}

void ArcTextTest::gradientColours_data()
{
    QTest::addColumn<BackgroundGradient::Kind>("kind");
    QTest::addColumn<int>("angle");
    // How far from the first colour to the second: top left, top right,
    // bottom left, bottom right, centre.
    QTest::addColumn<QList<double>>("shares");
    using Kind = BackgroundGradient::Kind;
    // Each row gives, for the four corners and the centre, how far the colour has gone from the
    // first colour (0) to the second (1).
    QTest::newRow("0°, left to right") << Kind::Linear << 0 << QList<double>{0, 1, 0, 1, 0.5};
    QTest::newRow("90°, top to bottom") << Kind::Linear << 90 << QList<double>{0, 0, 1, 1, 0.5};
    QTest::newRow("180°, right to left") << Kind::Linear << 180 << QList<double>{1, 0, 1, 0, 0.5};
    QTest::newRow("270°, bottom to top") << Kind::Linear << 270 << QList<double>{1, 1, 0, 0, 0.5};
    // At 45° the gradient runs from the top-left corner to the bottom-right one, so the other two
    // corners are halfway.
    QTest::newRow("45°, corner to corner") << Kind::Linear << 45 << QList<double>{0, 0.5, 0.5, 1, 0.5};
    QTest::newRow("405° is 45°") << Kind::Linear << 405 << QList<double>{0, 0.5, 0.5, 1, 0.5};
    // −225 folds to 135°, which runs from top right to bottom left: the top-right corner is 0 and
    // the bottom-left one is 1.
    QTest::newRow("-225° is 135°") << Kind::Linear << -225 << QList<double>{0.5, 0, 1, 0.5, 0.5};
    // A radial gradient has the first colour at the centre and the second at every corner. Its
    // angle is not used.
    QTest::newRow("radial") << Kind::Radial << 0 << QList<double>{1, 1, 1, 1, 0};
}

void ArcTextTest::gradientColours()
{
    QFETCH(BackgroundGradient::Kind, kind);
    QFETCH(int, angle);
    QFETCH(QList<double>, shares);
    const QColor first(200, 40, 10), second(20, 100, 240);
    // The background is the first colour, and the gradient carries the second one and the angle.
    const BackgroundGradient gradient{kind, fromQColor(second), angle};
    for (int side : {102, 256}) {
        const QImage image = render::backgroundImage(side, first, gradient);
        QCOMPARE(image.size(), QSize(side, side));
        const QPoint places[] = {{0, 0}, {side - 1, 0}, {0, side - 1}, {side - 1, side - 1}, {side / 2, side / 2}};
        for (int i = 0; i < 5; ++i) {
            const QColor expected = mix(first, second, shares[i]);
            const QRgb found = image.pixel(places[i]);
            // A tolerance of 3 levels per channel leaves room for rounding and for any dithering
            // of the gradient.
            QVERIFY2(near(found, expected, 3), qPrintable(QStringLiteral("%1 at %2,%3: %4 against %5")
                                                              .arg(side).arg(places[i].x()).arg(places[i].y())
                                                              .arg(QColor(found).name(), expected.name())));
        }
    }
    // The renderer paints it under the picture and the texts.
    render::Composition composition;
    composition.background = fromQColor(first);
    composition.gradient = gradient;
    // With no picture and no texts, the rendered avatar must be exactly the background image.
    QCOMPARE(render::renderAvatar(composition, 256), render::backgroundImage(256, first, gradient));
}

void ArcTextTest::gradientHasNoBands_data()
{
    QTest::addColumn<int>("angle");
    QTest::addColumn<bool>("alongColumns");
    QTest::newRow("0°, rows") << 0 << false;
    QTest::newRow("90°, columns") << 90 << true;
    QTest::newRow("30°, rows") << 30 << false;
    QTest::newRow("200°, rows") << 200 << false;
}

void ArcTextTest::gradientHasNoBands()
{
    QFETCH(int, angle);
    QFETCH(bool, alongColumns);
    // Eight levels across 2048 pixels: undithered, each level would be a
    // band 256 pixels wide.
    const QColor first(100, 100, 100), second(108, 108, 108);
    const BackgroundGradient gradient{BackgroundGradient::Kind::Linear, fromQColor(second), angle};
    render::Composition composition;
    composition.background = fromQColor(first);
    composition.gradient = gradient;
    const QImage image = render::renderAvatar(composition, 2048);
    QCOMPARE(image.size(), QSize(2048, 2048));
    const double radians = angle * kDegree;
    // The gradient's span across a square along its direction: at 0° it is 2048, at 30° it is
    // 2048·(0.866 + 0.5) ≈ 2797.
    const double lineLength = 2048 * (std::abs(std::cos(radians)) + std::abs(std::sin(radians)));
    int longest = 0;
    double worstMean = 0;
    // Every seventh row or column is scanned, enough to find bands while keeping the loop short.
    for (int line = 0; line < 2048; line += 7) {
        int run = 0;
        QRgb previous = 0;
        double sum = 0;
        for (int i = 0; i < 2048; ++i) {
            const int x = alongColumns ? line : i, y = alongColumns ? i : line;
            const QRgb c = image.pixel(x, y);
            // Length of the current run of identical pixels; the longest over all scanned lines is
            // kept.
            run = c == previous ? run + 1 : 1;
            previous = c;
            longest = std::max(longest, run);
            // Unbiased: each 128 pixels average to the exact colour there.
            sum += qRed(c) + qGreen(c) + qBlue(c);
            if (i % 128 == 127) {
                double ideal = 0;
                for (int k = i - 127; k <= i; ++k) {
                    const int kx = alongColumns ? line : k, ky = alongColumns ? k : line;
                    // Distance of the pixel's centre along the gradient from where it starts: at
                    // 0°, pixel x = 0 gives 1024 + (0.5 − 1024) = 0.5.
                    const double d = lineLength / 2 + (kx + 0.5 - 1024) * std::cos(radians) + (ky + 0.5 - 1024) * std::sin(radians);
                    // The exact colour at that point: 100 + 8·d/L, on each channel.
                    ideal += 100 + 8 * d / lineLength;
                }
                // The block's mean error in levels per pixel; the sum was taken over three
                // channels, hence the division by 3.
                worstMean = std::max(worstMean, std::abs(sum / 3 - ideal) / 128);
                sum = 0;
            }
        }
    }
    // No run may be longer than 64 pixels, a quarter of the 256-pixel band an undithered gradient
    // would give.
    QVERIFY2(longest <= 64, qPrintable(QString::number(longest)));
    QVERIFY2(worstMean < 0.2, qPrintable(QString::number(worstMean)));
}

void ArcTextTest::gradientOnOtherImages()
{
    const QColor first(250, 220, 180);
    const BackgroundGradient gradient{BackgroundGradient::Kind::Radial, 0x00C06020, 0};
    const QImage reference = render::backgroundImage(64, first, gradient);
    // The painter is also tested on a premultiplied and a 24-bit image. Each starts transparent,
    // so any pixel the background misses would show.
    for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888}) {
        QImage image(64, 64, format);
        image.fill(Qt::transparent);
        render::paintBackground(image, first, gradient);
        // Converted back to RGB32, both must equal the reference exactly.
        QCOMPARE(image.convertToFormat(QImage::Format_RGB32), reference);
    }
    // Without a gradient: exactly the flat fill.
    QImage flat(64, 64, QImage::Format_RGB32);
    flat.fill(first);
    QCOMPARE(render::backgroundImage(64, first, {}), flat);
    // A side of 0 still gives a 1×1 image.
    QCOMPARE(render::backgroundImage(0, first, gradient).size(), QSize(1, 1));
    // Too large a side gives 2048×2048.
    QCOMPARE(render::backgroundImage(100000, first, {}).size(), QSize(2048, 2048));
}

void ArcTextTest::names()
{
    // Display labels for each arc setting, which are distinct from the option strings tested
    // below.
    QCOMPARE(render::textArcLabel(TextArc::Off), QStringLiteral("关"));
    QCOMPARE(render::textArcLabel(TextArc::Top), QStringLiteral("上弧"));
    QCOMPARE(render::textArcLabel(TextArc::Bottom), QStringLiteral("下弧"));
    for (TextArc arc : {TextArc::Off, TextArc::Top, TextArc::Bottom}) {
        QVERIFY(render::textArcFromOption(render::textArcOption(arc)) == arc);
        // Options round-trip exactly, and also when written in upper case.
        QVERIFY(render::textArcFromOption(render::textArcOption(arc).toUpper()) == arc);
    }
    // Rejected: empty, an unknown word, a trailing space, and the display label itself, so labels
    // are not accepted as options.
    for (const char *bad : {"", "left", "top ", "上弧", "on"})
        QVERIFY(!render::textArcFromOption(QString::fromUtf8(bad)));

    using Kind = BackgroundGradient::Kind;
    QCOMPARE(render::gradientKindLabel(Kind::None), QStringLiteral("无"));
    QCOMPARE(render::gradientKindLabel(Kind::Linear), QStringLiteral("线性"));
    QCOMPARE(render::gradientKindLabel(Kind::Radial), QStringLiteral("径向"));
    for (Kind kind : {Kind::None, Kind::Linear, Kind::Radial})
        QVERIFY(render::gradientKindFromOption(render::gradientKindOption(kind)) == kind);
    // An unknown gradient kind is rejected.
    QVERIFY(!render::gradientKindFromOption(u"conic"));
    QVERIFY((BackgroundGradient{Kind::Linear, 1, 2}) == (BackgroundGradient{Kind::Linear, 1, 2}));
    // Equality compares the angle too: the same kind and colour with a different angle are not
    // equal.
    QVERIFY(!((BackgroundGradient{Kind::Linear, 1, 2}) == (BackgroundGradient{Kind::Linear, 1, 3})));
}

void ArcTextTest::badInput()
{
    const QPointF at(51, 14);
    // Nothing to draw: no glyphs, no bounds, no ink, the square untouched.
    const QImage empty = avatar({}, 102);
    // An empty caption, a lone ampersand, spaces and a line break must all draw nothing, have
    // empty bounds and the same ink as an empty caption.
    for (const QString &caption : {QString(), QStringLiteral("&"), QStringLiteral("   "), QStringLiteral("\r\n")}) {
        const render::TextLayer look = arcLook(caption, TextArc::Top, at);
        QCOMPARE(avatar({look}, 102), empty);
        QVERIFY(render::arcTextBounds(look).isEmpty());
        QCOMPARE(render::arcTextInk(look), render::arcTextInk(arcLook(QString(), TextArc::Top, at)));
    }
    // A look with the arc off gets no arc placement at all.
    QVERIFY(render::arcPlacement(arcLook(QStringLiteral("直"), TextArc::Off, at)).glyphs.empty());

    // Thousands of glyphs: set up to the 1024th, drawn at once.
    QString many;
    // 1500 emoji with 1500 letters give 3000 glyphs, but the placement must stop at 1024.
    for (int i = 0; i < 1500; ++i)
        many += QStringLiteral("😀a");
    render::TextLayer look = arcLook(many, TextArc::Bottom, at);
    QCOMPARE(render::arcPlacement(look).glyphs.size(), std::size_t(1024));
    // Such a caption must still render at full size.
    QCOMPARE(avatar({look}, 512).size(), QSize(512, 512));

    // Broken sequences, a label far away, a huge font, an empty label.
    QString broken = QStringLiteral("‍́̈‍‍a‍") + QChar(0xDC00) + QStringLiteral("🇨‍️⃣󠁧󠁿");
    look = arcLook(broken, TextArc::Top, at);
    QVERIFY(!render::arcPlacement(look).glyphs.empty());
    QCOMPARE(avatar({look}, 256).size(), QSize(256, 256));
    // An anchor about 42,000 pixels away gives a huge radius, which must stay finite while nothing
    // lands on the canvas.
    look = arcLook(QStringLiteral("远方"), TextArc::Top, QPointF(30000, -30000));
    QVERIFY(std::isfinite(render::arcPlacement(look).radius));
    QCOMPARE(avatar({look}, 102), empty);
    for (const QString &caption : {QStringLiteral("大字"), QStringLiteral("😀")}) {
        // A 3000-pixel font, both for text and for an emoji, must render at the requested size.
        look = arcLook(caption, TextArc::Bottom, at, 3000);
        QCOMPARE(avatar({look}, 1024).size(), QSize(1024, 1024));
    }
    look = arcLook(QStringLiteral("空"), TextArc::Top, at);
    // With an empty label rectangle, a one-character caption still gets exactly one glyph.
    look.rect = QRect();
    QCOMPARE(render::arcPlacement(look).glyphs.size(), std::size_t(1));
}

// Creates the application the font and painting checks need, then runs every slot.
QTEST_MAIN(ArcTextTest)
#include "test_arc_text.moc"
