// Face finding and the framing on a face: pictures composed here from the
// public-domain portrait in ../shared/testimages/faces (its face's centre at
// about (225, 125) of 512 × 512, the box about 100 wide) at known places,
// sizes and turns; each is searched as the square shows it, framed on each
// face found, and the face is checked where the square puts it at 102 and at
// 1024, and again by searching the framed picture itself. Also: the reasons
// given without the module or the cascades, and searches from several
// threads at once.

#include "decode/Faces.h"
#include "decode/Framing.h"
#include "decode/Picture.h"
#include "FacePictures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <thread>

using namespace tilvane;
using namespace tilvane::decode;

// Lets QTest data columns and QFETCH carry a list of rectangles, as the portrait places of
// framedOnEachFace do.
Q_DECLARE_METATYPE(QList<QRect>)

namespace {

// Every composed picture starts from this one portrait, so initTestCase checks it can be read
// before anything else runs.
const QString kPortrait = QStringLiteral(TILVANE_TESTIMAGES "/faces/astronaut.png");
#ifdef TILVANE_FACES_MODULE
// The face module's path as the build defines it; the finder below loads only this one.
const QString kModule = QStringLiteral(TILVANE_FACES_MODULE);
#else
// Left empty when the build defines no module, which initTestCase turns into a skip of the whole
// test class.
const QString kModule;
#endif
// The cascade directory given to every finder here, except where unavailableSaysWhy swaps it for a
// missing or unreadable one.
const QString kCascades = QStringLiteral("/usr/share/opencv4/haarcascades");

// The pictures are composed as the window's face tests and the benchmarks compose them.
QRectF knownFace(const QRect &at) { return test::portraitFace(at); }
// A picture with no face in it, used where the search must come back empty.
QImage background(QSize size) { return test::faceBackground(size); }

QImage portrait()
{
    // A function-local static, so the portrait is read and prepared once, on the first call, and
    // each later call returns a copy of that image.
    static const QImage image = test::facePortrait(kPortrait);
    return image;
}

// Puts the portrait at each rectangle of places on a background of the given size; the face's box
// follows the rectangle as knownFace computes it.
QImage composed(QSize size, const QList<QRect> &places) { return test::composedFaces(portrait(), size, places); }
QByteArray encoded(const QImage &image, const char *format) { return test::encodedImage(image, format); }

QByteArray storedFor(const QImage &shown, int orientation, const Framing &framing, const char *format)
{
    // framedOnEachFace relies on these bytes, once read with the EXIF orientation and turned by
    // the framing, showing the picture at the given size; it checks this through turnedSize.
    return test::storedAsShown(shown, orientation, framing, format);
}

// Where a point of the shown picture (fractions) lands in the square.
QPointF inSquare(const FramedRects &rects, QPointF fractions)
{
    // Scales the fractions by the placed rectangle, which may run past the square's edges. For
    // placed (-100, 0, 300 × 102), the centre (0.5, 0.5) lands at (50, 51).
    return QPointF(rects.placed.x() + fractions.x() * rects.placed.width(),
                   rects.placed.y() + fractions.y() * rects.placed.height());
}

// Along one axis: where the face would be put if the picture, which must
// cover the square, could go there; else as near as the edges allow.
double nearestReachable(double target, double fraction, double placedSize, int side)
{
    // edge is the picture's left or top in the square. It may lie from side - placedSize up to 0,
    // so the picture keeps covering the square; placedSize must be at least side. Example: side
    // 102, placed 459, fraction 0.05, target 51 gives 51 - 22.95 = 28.05, clamped to 0, so the
    // face lands at 22.95.
    const double edge = std::clamp(target - fraction * placedSize, side - placedSize, 0.0);
    return edge + fraction * placedSize;
}

// The finder on the module this build made.
FaceFinder &finder()
{
    // Built on first use and then shared by every test, including the threads of
    // sameFacesFromEveryThread; its module list holds kModule only.
    static FaceFinder instance(FaceFinderPlaces{{kModule}, kCascades});
    return instance;
}

bool centreNear(const QRectF &found, const QRectF &known)
{
    // Tolerances scale with the known width: for a known box 100 wide, the centre may be off by 30
    // in each direction and the found width may be from just over 70 to just under 145.
    const QPointF d = found.center() - known.center();
    const double ratio = found.width() / known.width();
    return std::abs(d.x()) <= 0.3 * known.width() && std::abs(d.y()) <= 0.3 * known.width() && ratio > 0.7
        && ratio < 1.45;
}

QString describe(const std::vector<QRectF> &boxes)
{
    // Formats each box as its position and size with one decimal, for failure messages only.
    QStringList parts;
    for (const QRectF &box : boxes)
        parts << QStringLiteral("(%1, %2 %3 × %4)").arg(box.x(), 0, 'f', 1).arg(box.y(), 0, 'f', 1)
                     .arg(box.width(), 0, 'f', 1).arg(box.height(), 0, 'f', 1);
    // An empty list prints as "none", so a search that found nothing is plain to see in the
    // failure message.
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs initTestCase before the other slots; a skip there skips them all.
class FacesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void framedOnEachFace_data();
    void framedOnEachFace();
    void noFaceFillsCentred_data();
    void noFaceFillsCentred();
    void framingArithmetic_data();
    void framingArithmetic();
    void decodeInHandWhenLargeEnough_data();
    void decodeInHandWhenLargeEnough();
    void searchFromTheDecodeInHand();
    void unavailableSaysWhy_data();
    void unavailableSaysWhy();
    void sameFacesFromEveryThread();
    void defaultFinderFindsTheModule();
};

void FacesTest::initTestCase()
{
    QVERIFY2(!portrait().isNull(), qPrintable(kPortrait + " cannot be read"));
    // Without a module nothing below can run, so the class is skipped rather than failed.
    if (kModule.isEmpty())
        QSKIP("the face module was not built (OpenCV's -dev packages are missing)");
    QString why;
    // A finder that cannot work fails here, with its own reason as the message.
    QVERIFY2(finder().available(&why), qPrintable(why));
}

void FacesTest::framedOnEachFace_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("portraits"); // the larger first
    QTest::addColumn<int>("orientation");        // EXIF, 1 for none
    QTest::addColumn<int>("rotation");           // the framing's turn
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("reachable"); // the face can go exactly to its place

    // 1600 × 1000: the short side is the height, which fill makes the square's height.
    const QSize wide(1600, 1000);
    using Places = QList<QRect>;
    QTest::newRow("face left") << wide << Places{{100, 250, 500, 500}} << 1 << 0 << false << QByteArray("JPG") << true;
    QTest::newRow("face right") << wide << Places{{1000, 250, 500, 500}} << 1 << 0 << false << QByteArray("JPG")
                                << true;
    QTest::newRow("face top") << wide << Places{{600, 0, 400, 400}} << 1 << 0 << false << QByteArray("JPG") << true;
    QTest::newRow("face bottom") << wide << Places{{600, 600, 400, 400}} << 1 << 0 << false << QByteArray("JPG")
                                 << true;
    // The face a little over 1/20 of the short side, the smallest searched
    // for: 8 × fill, the most the zoom allows, shows it at about 44 %.
    QTest::newRow("small face") << wide << Places{{700, 400, 280, 280}} << 1 << 0 << false << QByteArray("JPG")
                                << true;
    // Over half the short side: fill is as far out as the zoom goes, and the
    // picture fills the square's height, so the face stays where it is
    // along it, below its place.
    QTest::newRow("large face") << QSize(900, 700) << Places{{-450, -50, 2048, 2048}} << 1 << 0 << false
                                << QByteArray("JPG") << false;
    // Placed partly past the left and top edges, so the face sits near the corner and the clamp in
    // nearestReachable stops it short of its place.
    QTest::newRow("face in the corner") << wide << Places{{-100, -40, 400, 400}} << 1 << 0 << false
                                        << QByteArray("JPG") << false;
    // Taller than wide: here the short side is the width.
    QTest::newRow("tall picture") << QSize(900, 1400) << Places{{200, 100, 500, 500}} << 1 << 0 << false
                                  << QByteArray("JPG") << true;
    // The EXIF rows store the picture turned so that reading it with the orientation gives back
    // the same shown picture.
    QTest::newRow("EXIF turned a quarter (6)") << wide << Places{{100, 250, 500, 500}} << 6 << 0 << false
                                               << QByteArray("JPG") << true;
    QTest::newRow("EXIF turned back a quarter (8)") << wide << Places{{1000, 300, 450, 450}} << 8 << 0 << false
                                                    << QByteArray("JPG") << true;
    QTest::newRow("EXIF upside down (3)") << wide << Places{{600, 600, 400, 400}} << 3 << 0 << false
                                          << QByteArray("JPG") << true;
    QTest::newRow("turned by the framing") << wide << Places{{100, 250, 500, 500}} << 1 << 90 << false
                                           << QByteArray("JPG") << true;
    QTest::newRow("turned by EXIF and the framing") << wide << Places{{1000, 250, 500, 500}} << 6 << 270 << false
                                                    << QByteArray("JPG") << true;
    QTest::newRow("mirrored") << wide << Places{{1000, 250, 500, 500}} << 1 << 0 << true << QByteArray("JPG") << true;
    QTest::newRow("turned and mirrored") << wide << Places{{100, 250, 500, 500}} << 1 << 180 << true
                                         << QByteArray("JPG") << true;
    QTest::newRow("PNG") << wide << Places{{100, 250, 500, 500}} << 1 << 0 << false << QByteArray("PNG") << true;
    // faces[i] is checked against portraits[i], so these rows require the finder to give the
    // larger face first.
    QTest::newRow("two faces, the larger first") << wide << Places{{100, 250, 520, 520}, {1150, 500, 320, 320}} << 1
                                                 << 0 << false << QByteArray("JPG") << true;
    // The larger face is on the right here, so the order checked is by size and not by position.
    QTest::newRow("two faces, the larger right") << wide << Places{{950, 200, 560, 560}, {150, 150, 340, 340}} << 1
                                                 << 90 << false << QByteArray("JPG") << true;
}

void FacesTest::framedOnEachFace()
{
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, portraits);
    QFETCH(int, orientation);
    QFETCH(int, rotation);
    QFETCH(bool, mirror);
    QFETCH(QByteArray, format);
    QFETCH(bool, reachable);

    // The picture as the square shows it, after EXIF orientation and the framing's turn and
    // mirror.
    const QImage shown = composed(size, portraits);
    Framing current;
    current.rotation = rotation;
    current.mirror = mirror;
    current.zoom = 1.7; // whatever the framing was, only its turn and mirror stay
    current.centreX = 0.3;
    const QByteArray bytes = storedFor(shown, orientation, current, format.constData());

    QSize picture;
    // picture comes back as the size before the framing's own turn, which is why the next checks
    // compare through turnedSize.
    const QImage search = faceSearchImage(bytesOf(bytes), current, &picture);
    QVERIFY(!search.isNull());
    QVERIFY(std::max(search.width(), search.height()) <= kFaceSearchSide);
    QCOMPARE(turnedSize(picture, rotation), size);
    // Only the aspect ratio can be compared, since the search copy is scaled down to fit
    // kFaceSearchSide.
    QVERIFY2(std::abs(double(search.width()) / search.height() - double(size.width()) / size.height()) < 0.01,
             "the search copy is the picture as the square shows it");

    QString why;
    const std::vector<QRectF> faces = finder().find(search, &why);
    // An empty reason means the search ran; the count must then match the faces placed exactly.
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(faces.size() == std::size_t(portraits.size()),
             qPrintable(QStringLiteral("found %1").arg(describe(faces))));

    for (int i = 0; i < portraits.size(); ++i) {
        // Boxes are turned into fractions of the search copy and then scaled to the shown size, so
        // the sizes of the search copy and the shown picture do not matter.
        const QRectF face = faceFractions(faces[i], search.size());
        QVERIFY2(centreNear(QRectF(face.x() * size.width(), face.y() * size.height(), face.width() * size.width(),
                                   face.height() * size.height()),
                            knownFace(portraits[i])),
                 qPrintable(QStringLiteral("face %1 found at %2, is at %3").arg(i).arg(describe({faces[i]}))
                                .arg(describe({knownFace(portraits[i])}))));

        // The face is given in fractions of the picture as shown, and the framing keeps the turn
        // and mirror it was given.
        const Framing framed = framingOnFace(picture, current, face);
        QCOMPARE(framed.start, FramingStart::Fill);
        QCOMPARE(framed.rotation, rotation);
        QCOMPARE(framed.mirror, mirror);
        // The scale at which the picture just covers a 102 square. For 1600 × 1000 it is
        // max(0.06375, 0.102) = 0.102, so a 400-pixel face is 40.8 pixels at fill.
        const double fillScale = std::max(102.0 / size.width(), 102.0 / size.height());
        // The zoom that makes the face's larger side kFaceShareOfSide of the square, clamped
        // between fill and kMaxFillZoom.
        const double wanted = kFaceShareOfSide * 102
            / (std::max(face.width() * size.width(), face.height() * size.height()) * fillScale);
        QCOMPARE(framed.zoom, std::clamp(wanted, 1.0, kMaxFillZoom));

        // Checked at two sizes to show that the placement depends on fractions and not on the
        // side.
        for (const int side : {102, 1024}) {
            const FramedRects rects = frameRects(picture, side, framed);
            QVERIFY(!rects.isEmpty());
            // With a zoom of at least 1 from fill, the picture covers the whole square.
            QCOMPARE(rects.target, QRect(0, 0, side, side)); // filled: no gap
            const QPointF at = inSquare(rects, face.center());
            const QPointF target(0.5 * side, kFaceCentreFromTop * side);
            const QPointF nearest(nearestReachable(target.x(), face.center().x(), rects.placed.width(), side),
                                  nearestReachable(target.y(), face.center().y(), rects.placed.height(), side));
            // For rows marked reachable the face must land on its place, within 3 % of the side;
            // for the others, where the edges stop it.
            const QPointF expected = reachable ? target : nearest;
            const QString where = QStringLiteral("face %1 at %2: (%3, %4), expected (%5, %6)")
                                      .arg(i).arg(side).arg(at.x()).arg(at.y()).arg(expected.x()).arg(expected.y());
            QVERIFY2(std::abs(at.x() - expected.x()) <= 0.03 * side && std::abs(at.y() - expected.y()) <= 0.03 * side,
                     qPrintable(where));
            // Checks the data itself. A reachable row must really reach its place, and an
            // unreachable one must be stopped by more than the tolerance, or the row would not
            // test the clamp.
            if (reachable)
                QVERIFY2(std::abs(nearest.x() - target.x()) < 0.5 && std::abs(nearest.y() - target.y()) < 0.5,
                         qPrintable(where + QStringLiteral(": the target is reachable")));
            else
                QVERIFY2((nearest - target).manhattanLength() > 0.03 * side,
                         qPrintable(where + QStringLiteral(": the limits stop the face")));
        }

        // The framed picture itself, as the renderer draws it at 1024 from
        // the whole picture: the face is found again where it was put, at
        // about the size it was given.
        const DecodedPicture decoded = decodePicture(bytesOf(bytes), QSize());
        QVERIFY(!decoded.isNull());
        const FramedRects rects = frameRects(picture, 1024, framed);
        // The decode is turned and mirrored as the framing says, then drawn into the framed
        // rectangles at 1024, smoothly scaled.
        const QImage square = drawFramed(orientForFraming(decoded.still, framed), turnedSize(picture, rotation), rects,
                                         Qt::SmoothTransformation);
        QCOMPARE(square.size(), QSize(1024, 1024));
        // No reason is asked for here; finding nothing fails the next check.
        const std::vector<QRectF> again = finder().find(square);
        QVERIFY2(!again.empty(), "the face is in the framed picture");
        const QPointF put = inSquare(rects, face.center());
        const double putSize = std::max(face.width() * rects.placed.width(), face.height() * rects.placed.height());
        // Only the first box found is compared: its centre must be within 3 % of the side and its
        // width within 20 % of the size the framing gave the face.
        QVERIFY2(std::abs(again[0].center().x() - put.x()) <= 0.03 * 1024
                     && std::abs(again[0].center().y() - put.y()) <= 0.03 * 1024
                     && std::abs(again[0].width() / putSize - 1) < 0.2,
                 qPrintable(QStringLiteral("found at %1 in the framed picture, put at (%2, %3) %4 wide")
                                .arg(describe({again[0]})).arg(put.x()).arg(put.y()).arg(putSize)));
        // Only when the zoom is not clamped must the face's size be exactly its share of the side;
        // at fill or at kMaxFillZoom it is larger or smaller.
        if (framed.zoom > 1 && framed.zoom < kMaxFillZoom)
            QVERIFY2(std::abs(putSize / (kFaceShareOfSide * 1024) - 1) < 0.01, qPrintable(QString::number(putSize)));
    }
}

void FacesTest::noFaceFillsCentred_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("rotation");
    // A turned picture with no face must also fill centred, with the turn kept.
    QTest::newRow("no face") << background(QSize(1600, 1000)) << 0;
    QTest::newRow("no face, turned") << background(QSize(1000, 1600)) << 270;
    // The portrait scaled below the smallest face size that is searched for, so nothing can be
    // found.
    QTest::newRow("the portrait too small to hold a face") << portrait().scaled(18, 18) << 0;
    QTest::newRow("a strip") << portrait().scaled(400, 12) << 90;
    // A single pixel checks that the search and framing cope with the smallest picture there is.
    QTest::newRow("one pixel") << portrait().scaled(1, 1) << 0;
}

void FacesTest::noFaceFillsCentred()
{
    QFETCH(QImage, image);
    QFETCH(int, rotation);
    Framing current;
    current.rotation = rotation;
    // A zoom and centre that are not the defaults, to show that the framing with no face drops
    // them.
    current.zoom = 3;
    current.centreY = 0.2;
    QSize picture;
    const QImage search = faceSearchImage(bytesOf(encoded(image, "PNG")), current, &picture);
    // A PNG with no orientation, so the reported size is the image's own, whatever the framing's
    // turn.
    QCOMPARE(picture, image.size());
    QString why;
    const std::vector<QRectF> faces = finder().find(search, &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(faces.empty(), qPrintable(describe(faces)));

    // An empty box stands for no face: the result must equal a default Framing that keeps only the
    // turn and starts at Fill.
    const Framing framed = framingOnFace(picture, current, QRectF());
    Framing filled;
    filled.rotation = rotation;
    filled.start = FramingStart::Fill;
    QCOMPARE(framed, filled);
}

// The arithmetic alone, for what the composed pictures cannot show exactly.
void FacesTest::framingArithmetic_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRectF>("face");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("at"); // where the face's centre lands at 102

    // 1000 × 1000: fill is 0.102; a 100-pixel face is 10.2 at fill.
    QTest::newRow("centred, zoomed to 45 %") << QSize(1000, 1000) << QRectF(0.45, 0.45, 0.1, 0.1) << 4.5
                                             << QPointF(51, 45.9);
    // The box is 0.2 tall, which is 20.4 at fill, so the zoom is half as much: 2.25.
    QTest::newRow("the box's larger side counts") << QSize(1000, 1000) << QRectF(0.45, 0.4, 0.1, 0.2) << 2.25
                                                  << QPointF(51, 45.9);
    // A 0.02 box is 2.04 at fill; the zoom it would need, 22.5, is clamped to kMaxFillZoom.
    QTest::newRow("tiny face: 8 × fill") << QSize(1000, 1000) << QRectF(0.49, 0.49, 0.02, 0.02) << kMaxFillZoom
                                         << QPointF(51, 45.9);
    // At fill the square shows the whole height: the face cannot rise.
    QTest::newRow("huge face: fill") << QSize(1000, 1000) << QRectF(0.1, 0.1, 0.8, 0.8) << 1.0 << QPointF(51, 51);
    // At 4.5 the picture is 459 wide, so the face's centre at 0.05 is 22.95 from the picture's
    // edge, which cannot move right of 0.
    QTest::newRow("top-left corner: the edges stop it") << QSize(1000, 1000) << QRectF(0, 0, 0.1, 0.1) << 4.5
                                                        << QPointF(22.95, 22.95);
    QTest::newRow("bottom-right corner") << QSize(1000, 1000) << QRectF(0.9, 0.9, 0.1, 0.1) << 4.5
                                         << QPointF(102 - 22.95, 102 - 22.95);
    // Fill places 204 × 102 and 4.5 makes it 918 × 459. In x, 0.025 × 918 = 22.95 with the edge at
    // 0; in y the edge moves to -183.6, inside -357 to 0, so the target 45.9 is reached.
    QTest::newRow("wide picture, face at the left edge") << QSize(2000, 1000) << QRectF(0, 0.45, 0.05, 0.1) << 4.5
                                                         << QPointF(22.95, 45.9);
}

void FacesTest::framingArithmetic()
{
    QFETCH(QSize, picture);
    QFETCH(QRectF, face);
    QFETCH(double, zoom);
    QFETCH(QPointF, at);
    // A default current framing: no turn, no mirror.
    const Framing framed = framingOnFace(picture, Framing{}, face);
    QCOMPARE(framed.zoom, zoom);
    const FramedRects rects = frameRects(picture, 102, framed);
    QCOMPARE(rects.target, QRect(0, 0, 102, 102));
    // frameRects rounds each edge to a whole pixel.
    const QPointF landed = inSquare(rects, face.center());
    // Three quarters of a pixel allows for that rounding at 102.
    QVERIFY2(std::abs(landed.x() - at.x()) <= 0.75 && std::abs(landed.y() - at.y()) <= 0.75,
             qPrintable(QStringLiteral("at (%1, %2)").arg(landed.x()).arg(landed.y())));
}

void FacesTest::decodeInHandWhenLargeEnough_data()
{
    QTest::addColumn<QSize>("decoded");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<bool>("enough");
    // The rows show that a whole decode of 300 × 200 is enough while a reduced one of 600 × 399 is
    // not, so the answer depends on more than the decode's size.
    QTest::newRow("24 MP photo at 1/8") << QSize(750, 500) << QSize(6000, 4000) << true;
    QTest::newRow("4 MP photo at 1/8") << QSize(288, 216) << QSize(2304, 1728) << false;
    QTest::newRow("just short") << QSize(600, 399) << QSize(4800, 3192) << false;
    QTest::newRow("small picture, whole") << QSize(300, 200) << QSize(300, 200) << true;
    // An empty decode is never enough.
    QTest::newRow("nothing") << QSize() << QSize(300, 200) << false;
}

void FacesTest::decodeInHandWhenLargeEnough()
{
    QFETCH(QSize, decoded);
    QFETCH(QSize, stored);
    QFETCH(bool, enough);
    QCOMPARE(enoughForFaceSearch(decoded, stored), enough);
}

// A decode in hand that is large enough (a zoomed canvas's) is searched
// without decoding again, and finds the face the bytes' search does.
void FacesTest::searchFromTheDecodeInHand()
{
    // The face is right of centre in a 4800 wide picture, so after the mirror it must be on the
    // left, as the last check asks.
    const QList<QRect> places{{2600, 900, 1500, 1500}};
    const QByteArray bytes = encoded(composed(QSize(4800, 3200), places), "JPG");
    // Decoded for a 1024 square; the check after it makes sure this decode is large enough to
    // search.
    const DecodedPicture shown = decodePicture(bytesOf(bytes), QSize(1024, 1024));
    QVERIFY(enoughForFaceSearch(shown.still.size(), shown.storedSize));
    Framing framing;
    framing.mirror = true;
    // The same framing goes to both overloads, so the two search copies should show the same
    // picture.
    const QImage fromShown = faceSearchImage(shown.still, framing);
    const QImage fromBytes = faceSearchImage(bytesOf(bytes), framing);
    const std::vector<QRectF> a = finder().find(fromShown);
    const std::vector<QRectF> b = finder().find(fromBytes);
    QVERIFY2(a.size() == 1 && b.size() == 1, qPrintable(describe(a) + QStringLiteral(" / ") + describe(b)));
    const QRectF fa = faceFractions(a[0], fromShown.size());
    const QRectF fb = faceFractions(b[0], fromBytes.size());
    // Compared as fractions, because the two copies may differ in pixel size.
    QVERIFY2((fa.center() - fb.center()).manhattanLength() < 0.02 && std::abs(fa.width() / fb.width() - 1) < 0.15,
             qPrintable(describe(a) + QStringLiteral(" / ") + describe(b)));
    // Mirrored as the square shows it.
    QVERIFY(fa.center().x() < 0.5);
}

void FacesTest::unavailableSaysWhy_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("cascades");
    QTest::addColumn<QString>("named"); // what the reason must name

    // The reason for a module that is missing must name the package that provides it.
    QTest::newRow("no module") << QStringLiteral("/nonexistent/tilvane_faces.so") << kCascades
                               << QStringLiteral("libopencv-objdetect406");
    // Replaced below by a text file with the module's name in a temporary directory.
    QTest::newRow("not a library") << QStringLiteral("garbage") << kCascades
                                   << QStringLiteral("libopencv-objdetect406");
    // A real shared library that is not the module; the reason must name that library.
    QTest::newRow("a library, not the module") << QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1") << kCascades
                                               << QStringLiteral("libz.so.1");
    QTest::newRow("no cascades") << kModule << QStringLiteral("/nonexistent/haarcascades")
                                 << QStringLiteral("opencv-data");
    // Replaced below by a directory holding files with the cascades' names that contain only an
    // opening tag.
    QTest::newRow("cascades that are not cascades") << kModule << QStringLiteral("empty") << QStringLiteral("opencv-data");
}

void FacesTest::unavailableSaysWhy()
{
    QFETCH(QString, module);
    QFETCH(QString, cascades);
    QFETCH(QString, named);
    // The temporary directory and what is written into it are removed when the test ends.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (module == QLatin1String("garbage")) {
        module = dir.filePath(QStringLiteral("tilvane_faces.so"));
        QFile file(module);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a library at all") > 0);
    }
    if (cascades == QLatin1String("empty")) {
        cascades = dir.path();
        for (const char *name : {"haarcascade_frontalface_alt2.xml", "haarcascade_profileface.xml"}) {
            QFile file(dir.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("<opencv_storage>") > 0);
        }
    }

    // Only this row expects the warning; Qt Test fails the row if a message it was told to ignore
    // never comes.
    if (QTest::currentDataTag() == QLatin1String("cascades that are not cascades"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Face finding is not available")));
    FaceFinder broken(FaceFinderPlaces{{module}, cascades});
    QString why;
    // A picture with a real face, so an empty result can only come from the finder being broken.
    const QImage search = faceSearchImage(bytesOf(encoded(composed(QSize(800, 600), {{200, 100, 400, 400}}), "JPG")), Framing{});
    bool usable = broken.available(&why);
    // Cascades that cannot be read are found out when the first detector is
    // made; from then on the finder says so.
    if (usable) {
        // Calling find here is what builds the first detector and shows that the cascades are
        // broken.
        QVERIFY(broken.find(search, &why).empty());
        usable = broken.available(&why);
    }
    QVERIFY(!usable);
    QVERIFY2(why.contains(named), qPrintable(why));
    // The reason must also contain one of the two fixed phrases checked here.
    QVERIFY2(why.contains(QStringLiteral("对准人脸")) || why.contains(QStringLiteral("人脸识别模块")), qPrintable(why));
    // After failing, find still returns nothing and gives the reason again, and warmUp reports
    // failure.
    QVERIFY(broken.find(search, &why).empty());
    QVERIFY2(why.contains(named), qPrintable(why));
    QVERIFY(!broken.warmUp());
}

// Each thread gets a detector of its own; all find the same boxes.
void FacesTest::sameFacesFromEveryThread()
{
    const QImage search = faceSearchImage(
        bytesOf(encoded(composed(QSize(1600, 1000), {{100, 250, 520, 520}, {1150, 500, 320, 320}}), "JPG")), Framing{});
    // The result of a single search, made on the main thread, is the reference; this call also
    // builds the shared finder before any thread starts.
    const std::vector<QRectF> alone = finder().find(search);
    QCOMPARE(alone.size(), std::size_t(2));
    // Four threads, each writing only its own result, so no two threads write the same vector.
    std::vector<std::vector<QRectF>> found(4);
    std::vector<std::thread> threads;
    for (auto &result : found)
        threads.emplace_back([&search, &result] {
            // Three searches in each thread, so each thread's detector is used again after it is
            // made.
            for (int i = 0; i < 3; ++i)
                result = finder().find(search);
        });
    for (std::thread &thread : threads)
        thread.join();
    for (const auto &result : found)
        QVERIFY2(result == alone, qPrintable(describe(result) + QStringLiteral(" against ") + describe(alone)));
}

// The program's own finder takes the module named in the environment (the
// tests' and benchmarks' way to it; the program finds it beside itself).
void FacesTest::defaultFinderFindsTheModule()
{
    // Set before the default places are read, which must then list this module first.
    qputenv("TILVANE_FACES_MODULE", kModule.toLocal8Bit());
    QVERIFY(defaultFaceFinderPlaces().modules.first() == kModule);
    QString why;
    QVERIFY2(faceFindingAvailable(&why), qPrintable(why));
    QVERIFY2(defaultFaceFinder().warmUp(&why), qPrintable(why));
    const QImage search = faceSearchImage(bytesOf(encoded(composed(QSize(800, 600), {{200, 100, 400, 400}}), "JPG")), Framing{});
    // The free function finds the one face through the default finder.
    QCOMPARE(findFaces(search).size(), std::size_t(1));
}

// Runs the test class with a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(FacesTest)
#include "test_faces.moc"
