// Framing on faces in the real window and on the command line, with pictures
// composed from the public-domain portrait in ../shared/testimages/faces:
// Ctrl+F on faces at known places, sizes and turns (EXIF, Ctrl+R, Ctrl+M),
// the next face on the next press and round, starting again after another
// change, no face and a picture too small for one, one undo step back to the
// saved avatar, searches overtaken by a new picture or framing step, the
// automatic entry on and off and remembered, the entries without face
// finding; and `tilvane render --frame face` (and the batch's column frame)
// giving the window's pixels, its notes, its errors and its help.

#include "FacePictures.h"
#include "testsupport.h"

#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/Binary.h"
#include "core/ControlNames.h"
#include "decode/Faces.h"
#include "decode/Framing.h"
#include "handlers/FaceActions.h"
#include "handlers/Handlers.h"
#include "handlers/WindowActions.h"
#include "render/Avatar.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace tilvane;
using namespace tilvane::test;
using decode::Framing;
using decode::FramingStart;

Q_DECLARE_METATYPE(QList<QRect>)

namespace {

const QString kPortraitPath = QStringLiteral(TILVANE_TESTIMAGES "/faces/astronaut.png");
#ifdef TILVANE_FACES_MODULE
const QString kModule = QStringLiteral(TILVANE_FACES_MODULE);
#else
const QString kModule;
#endif
const QString kNoFace = QStringLiteral("未找到人脸");

const QImage &portrait()
{
    static const QImage image = facePortrait(kPortraitPath);
    return image;
}

// The face box the detector gives the portrait, as fractions of the
// portrait (its README's box is only "about"); found once, in initTestCase.
QRectF faceInPortrait;

// The face box of the portrait drawn into at.
QRectF faceAt(const QRect &at)
{
    return QRectF(at.x() + faceInPortrait.x() * at.width(), at.y() + faceInPortrait.y() * at.height(),
                  faceInPortrait.width() * at.width(), faceInPortrait.height() * at.height());
}

// Where a point of the picture as shown (fractions of it) lands in a square
// of side.
QPointF landsAt(QSize picture, const Framing &framing, int side, QPointF fraction)
{
    const decode::FramedRects rects = decode::frameRects(picture, side, framing);
    return QPointF(rects.placed.x() + fraction.x() * rects.placed.width(),
                   rects.placed.y() + fraction.y() * rects.placed.height());
}

// Along one axis: where a point goes when the picture, which must cover the
// square, is put as near its target as the edges allow.
double nearestReachable(double target, double fraction, double placedSize, int side)
{
    const double edge = std::clamp(target - fraction * placedSize, side - placedSize, 0.0);
    return edge + fraction * placedSize;
}

struct Run {
    int code = -1;
    QString err;
    QString out;
};

Run tilvaneRun(const QStringList &args, const QString &folder, const QString &binary = QStringLiteral(TILVANE_BINARY),
               const QString &lang = QStringLiteral("C.UTF-8"))
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("TILVANE_FACES_MODULE"));
    env.insert(QStringLiteral("LANG"), lang);
    env.insert(QStringLiteral("LC_ALL"), lang);
    process.setProcessEnvironment(env);
    process.start(binary, args);
    Run run;
    if (!process.waitForFinished(120000))
        return run;
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

QImage readImage(const QString &path) { return QImage(path).convertToFormat(QImage::Format_RGB32); }

} // namespace

class FaceWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void framesOnEachFaceInTurn_data();
    void framesOnEachFaceInTurn();
    void noFaceFillsCentred_data();
    void noFaceFillsCentred();
    void anotherChangeStartsFromTheLargest();
    void laterStepsOvertakeTheSearch();
    void oneUndoStepBackToTheSavedAvatar();
    void automaticFraming_data();
    void automaticFraming();
    void withoutFaceFinding();
    void commandLineEqualsTheWindow_data();
    void commandLineEqualsTheWindow();
    void batchRowsFrameOnFaces();
    void commandLineErrors_data();
    void commandLineErrors();
    void commandLineWithoutTheModule();
    void helpKeepsOptionNamesWhole_data();
    void helpKeepsOptionNamesWhole();

private:
    bool haveFaces() const { return !kModule.isEmpty(); }
    // The picture given to the window as a chosen file is (the load route).
    QString showPicture(const QByteArray &bytes, const QString &name = QStringLiteral("picture.jpg"));
    void pressCtrlF();
    QAction *menuAction(const QString &name);
    QByteArray saved();
    QPlainTextEdit *edit() const { return t->control<QPlainTextEdit>(names::kText1Edit); }

    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<TestWindow> t;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QMenu> menu;
    PictureBox *canvas = nullptr;
};

void FaceWindowTest::initTestCase()
{
    // The automatic entry is remembered in the settings: these go to a
    // folder of the test's own, never the user's.
    config = std::make_unique<QTemporaryDir>();
    QVERIFY(config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
    QVERIFY2(!portrait().isNull(), qPrintable(kPortraitPath + QStringLiteral(" cannot be read")));
    if (!haveFaces())
        return;
    qputenv("TILVANE_FACES_MODULE", QFile::encodeName(kModule));
    const QRect at(100, 250, 500, 500);
    const QImage search = decode::faceSearchImage(
        bytesOf(encodedImage(composedFaces(portrait(), QSize(1600, 1000), {at}), "JPG")), Framing{});
    QString why;
    const std::vector<QRectF> faces = decode::findFaces(search, &why);
    QVERIFY2(faces.size() == 1, qPrintable(why));
    const QRectF box = decode::faceFractions(faces.front(), search.size());
    faceInPortrait = QRectF((box.x() * 1600 - at.x()) / at.width(), (box.y() * 1000 - at.y()) / at.height(),
                            box.width() * 1600 / at.width(), box.height() * 1000 / at.height());
    // Where the README says, give or take.
    const QPointF readme = portraitFace(QRect(0, 0, 512, 512)).center() / 512;
    QVERIFY2(std::abs(readme.x() - faceInPortrait.center().x()) < 0.05
                 && std::abs(readme.y() - faceInPortrait.center().y()) < 0.05,
             qPrintable(QStringLiteral("(%1, %2)").arg(faceInPortrait.center().x()).arg(faceInPortrait.center().y())));
}

void FaceWindowTest::init()
{
    setFramesNewPicturesOnFaces(false);
    t = TestWindow::create();
    QVERIFY(t);
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    t->platform.desktop = dir->path();
    canvas = t->control<PictureBox>(names::kCanvas);
    QVERIFY(canvas && edit());
    edit()->setFocus();
}

void FaceWindowTest::cleanup()
{
    menu.reset();
    if (t)
        QTRY_VERIFY(!faceSearchPending(*t->window));
    t.reset();
}

QString FaceWindowTest::showPicture(const QByteArray &bytes, const QString &name)
{
    const QString path = dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    loadPictureFile(*t->window, path, bytes);
    return waitForLoads(canvas) ? path : QString();
}

void FaceWindowTest::pressCtrlF()
{
    QTest::keyClick(edit(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!faceSearchPending(*t->window), 30000);
}

QAction *FaceWindowTest::menuAction(const QString &name)
{
    menu.reset(buildCanvasMenu(*t->window, canvas));
    return menu->findChild<QAction *>(name);
}

QByteArray FaceWindowTest::saved()
{
    QTest::mouseClick(t->control<QAbstractButton>(names::kSaveButton), Qt::LeftButton);
    QFile file(QDir(dir->path()).filePath(QStringLiteral("头像文件.jpg")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void FaceWindowTest::framesOnEachFaceInTurn_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("portraits"); // the larger first
    QTest::addColumn<int>("orientation");        // EXIF, 1 for none
    QTest::addColumn<int>("turns");              // Ctrl+R presses
    QTest::addColumn<bool>("mirror");            // Ctrl+M
    QTest::addColumn<bool>("reachable");         // the face can go exactly to its place

    const QSize wide(1600, 1000);
    using Places = QList<QRect>;
    QTest::newRow("face left") << wide << Places{{100, 250, 500, 500}} << 1 << 0 << false << true;
    QTest::newRow("face right") << wide << Places{{1000, 250, 500, 500}} << 1 << 0 << false << true;
    QTest::newRow("face top") << wide << Places{{600, 0, 400, 400}} << 1 << 0 << false << true;
    QTest::newRow("face bottom") << wide << Places{{600, 600, 400, 400}} << 1 << 0 << false << true;
    // A little over 1/20 of the short side, the smallest looked for.
    QTest::newRow("small face") << wide << Places{{700, 400, 280, 280}} << 1 << 0 << false << true;
    // Over half the short side: fill is as far out as the zoom goes, and the
    // face stays below its place.
    QTest::newRow("large face") << QSize(900, 700) << Places{{-450, -50, 2048, 2048}} << 1 << 0 << false << false;
    QTest::newRow("EXIF orientation 6") << wide << Places{{100, 250, 500, 500}} << 6 << 0 << false << true;
    QTest::newRow("EXIF orientation 3") << wide << Places{{600, 600, 400, 400}} << 3 << 0 << false << true;
    QTest::newRow("turned by Ctrl+R") << wide << Places{{100, 250, 500, 500}} << 1 << 1 << false << true;
    QTest::newRow("mirrored by Ctrl+M") << wide << Places{{1000, 250, 500, 500}} << 1 << 0 << true << true;
    QTest::newRow("EXIF 8, turned twice, mirrored") << wide << Places{{1000, 300, 450, 450}} << 8 << 2 << true << true;
    QTest::newRow("two faces") << wide << Places{{100, 250, 520, 520}, {1150, 500, 320, 320}} << 1 << 0 << false << true;
    QTest::newRow("two faces, turned") << wide << Places{{950, 200, 560, 560}, {150, 150, 340, 340}} << 1 << 3 << false
                                       << true;
}

void FaceWindowTest::framesOnEachFaceInTurn()
{
    if (!haveFaces())
        QSKIP("the face module was not built");
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, portraits);
    QFETCH(int, orientation);
    QFETCH(int, turns);
    QFETCH(bool, mirror);
    QFETCH(bool, reachable);

    Framing turned;
    turned.rotation = 90 * turns;
    turned.mirror = mirror;
    QVERIFY(!showPicture(storedAsShown(composedFaces(portrait(), size, portraits), orientation, turned, "JPG")).isEmpty());
    for (int i = 0; i < turns; ++i)
        QTest::keyClick(edit(), Qt::Key_R, Qt::ControlModifier);
    if (mirror)
        QTest::keyClick(edit(), Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(decode::turnedSize(canvas->pictureSize(), canvas->framing().rotation), size);

    // Each face in turn, largest first, then round to the first again.
    for (int press = 0; press <= portraits.size(); ++press) {
        pressCtrlF();
        const QRect place = portraits[press % portraits.size()];
        const Framing framed = canvas->framing();
        QCOMPARE(framed.start, FramingStart::Fill);
        QCOMPARE(framed.rotation, turned.rotation);
        QCOMPARE(framed.mirror, mirror);
        const QRectF face = faceAt(place);
        const QPointF centre(face.center().x() / size.width(), face.center().y() / size.height());
        for (const int side : {102, 1024}) {
            const decode::FramedRects rects = decode::frameRects(canvas->pictureSize(), side, framed);
            QCOMPARE(rects.target, QRect(0, 0, side, side));
            const QPointF at = landsAt(canvas->pictureSize(), framed, side, centre);
            const QPointF target(0.5 * side, decode::kFaceCentreFromTop * side);
            const QPointF expected = reachable
                ? target
                : QPointF(nearestReachable(target.x(), centre.x(), rects.placed.width(), side),
                          nearestReachable(target.y(), centre.y(), rects.placed.height(), side));
            QVERIFY2(std::abs(at.x() - expected.x()) <= 0.03 * side && std::abs(at.y() - expected.y()) <= 0.03 * side,
                     qPrintable(QStringLiteral("press %1 at %2: the face at (%3, %4), expected (%5, %6)")
                                    .arg(press + 1).arg(side).arg(at.x()).arg(at.y()).arg(expected.x()).arg(expected.y())));
            // About 45 % of the side, where the zoom's limits allow it.
            const double shown = face.width() / size.width() * rects.placed.width();
            if (framed.zoom > 1.0 && framed.zoom < decode::kMaxFillZoom)
                QVERIFY2(std::abs(shown / (decode::kFaceShareOfSide * side) - 1) < 0.25,
                         qPrintable(QStringLiteral("the face %1 wide at %2").arg(shown).arg(side)));
        }
    }
    QVERIFY(!t->platform.notes.contains(kNoFace));
}

void FaceWindowTest::noFaceFillsCentred_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("turns");
    QTest::newRow("no face") << encodedImage(faceBackground(QSize(1600, 1000)), "JPG") << 0;
    QTest::newRow("no face, turned") << encodedImage(faceBackground(QSize(1600, 1000)), "JPG") << 1;
    QTest::newRow("a picture too small to hold a face") << encodedImage(portrait().scaled(18, 18), "PNG") << 0;
}

void FaceWindowTest::noFaceFillsCentred()
{
    if (!haveFaces())
        QSKIP("the face module was not built");
    QFETCH(QByteArray, bytes);
    QFETCH(int, turns);
    QVERIFY(!showPicture(bytes).isEmpty());
    for (int i = 0; i < turns; ++i)
        QTest::keyClick(edit(), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(edit(), Qt::Key_Equal, Qt::ControlModifier); // zoomed a little, to see it undone
    pressCtrlF();
    Framing filled;
    filled.start = FramingStart::Fill;
    filled.rotation = 90 * turns;
    QCOMPARE(canvas->framing(), filled);
    QCOMPARE(t->platform.notes.count(kNoFace), 1);
    QCOMPARE(t->window->history().undoName(), QStringLiteral("对准人脸"));
    // Again: still nothing, said again.
    pressCtrlF();
    QCOMPARE(canvas->framing(), filled);
    QCOMPARE(t->platform.notes.count(kNoFace), 2);
}

void FaceWindowTest::anotherChangeStartsFromTheLargest()
{
    if (!haveFaces())
        QSKIP("the face module was not built");
    const QList<QRect> places{{100, 250, 520, 520}, {1150, 500, 320, 320}};
    QVERIFY(!showPicture(encodedImage(composedFaces(portrait(), QSize(1600, 1000), places), "JPG")).isEmpty());
    const auto onFace = [this](int index) {
        const QRectF face = faceAt(QList<QRect>{{100, 250, 520, 520}, {1150, 500, 320, 320}}[index]);
        const QPointF at = landsAt(canvas->pictureSize(), canvas->framing(), 102,
                                   QPointF(face.center().x() / 1600, face.center().y() / 1000));
        return std::abs(at.x() - 51) <= 3 && std::abs(at.y() - 45.9) <= 3;
    };
    pressCtrlF();
    QVERIFY(onFace(0));
    pressCtrlF();
    QVERIFY(onFace(1));
    pressCtrlF();
    QVERIFY(onFace(0));
    // Typing is a change: the next press starts from the largest again, not
    // from the face after the one shown.
    QTest::keyClicks(edit(), QStringLiteral("x"));
    pressCtrlF();
    QVERIFY(onFace(0));
    // So is an undo.
    t->window->history().undo();
    pressCtrlF();
    QVERIFY(onFace(0));
    // Two presses before the search ends: the second face.
    QTest::keyClick(edit(), Qt::Key_0, Qt::ControlModifier);
    QTest::keyClick(edit(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(edit(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(faceSearchPending(*t->window));
    QTRY_VERIFY_WITH_TIMEOUT(!faceSearchPending(*t->window), 30000);
    QVERIFY(onFace(1));
}

// A framing step or a new picture given before the search ends stands; the
// search's result is dropped.
void FaceWindowTest::laterStepsOvertakeTheSearch()
{
    if (!haveFaces())
        QSKIP("the face module was not built");
    const QByteArray face = encodedImage(composedFaces(portrait(), QSize(1600, 1000), {{100, 250, 500, 500}}), "JPG");
    QVERIFY(!showPicture(face).isEmpty());
    QTest::keyClick(edit(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(faceSearchPending(*t->window));
    QTest::keyClick(edit(), Qt::Key_R, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!faceSearchPending(*t->window), 30000);
    Framing turned;
    turned.rotation = 90;
    QCOMPARE(canvas->framing(), turned);
    QCOMPARE(t->window->history().undoName(), QStringLiteral("调整图片"));

    QTest::keyClick(edit(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(faceSearchPending(*t->window));
    const QByteArray other = encodedImage(composedFaces(portrait(), QSize(1000, 1000), {{400, 400, 500, 500}}), "PNG");
    canvas->setPictureBytes(other);
    QTRY_VERIFY_WITH_TIMEOUT(!faceSearchPending(*t->window), 30000);
    QCOMPARE(canvas->framing(), Framing{});
    QCOMPARE(canvas->pictureBytes(), other);
    QVERIFY(t->platform.notes.isEmpty());
}

void FaceWindowTest::oneUndoStepBackToTheSavedAvatar()
{
    if (!haveFaces())
        QSKIP("the face module was not built");
    QVERIFY(!showPicture(encodedImage(composedFaces(portrait(), QSize(1600, 1000), {{1000, 250, 500, 500}}), "JPG"))
                 .isEmpty());
    // Zoomed in so far that a sharper decode shows it; the face's framing
    // needs a sharper one still.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(edit(), Qt::Key_Equal, Qt::ControlModifier);
    QTRY_VERIFY(!canvas->sharperPending());
    QVERIFY(canvas->sourceSize().width() > 200);
    const QSize zoomedSource = canvas->sourceSize();
    const QByteArray before = saved();
    QVERIFY(!before.isEmpty());
    const std::size_t steps = t->window->history().undoCount();

    pressCtrlF();
    QTRY_VERIFY(!canvas->sharperPending());
    QCOMPARE(t->window->history().undoCount(), steps + 1);
    QCOMPARE(t->window->history().undoName(), QStringLiteral("对准人脸"));
    QAction *undo = menuAction(QStringLiteral("undo"));
    QVERIFY(undo);
    QCOMPARE(undo->text(), QStringLiteral("撤销 对准人脸"));
    const QByteArray framed = saved();
    QVERIFY(framed != before);
    QVERIFY(canvas->sourceSize().width() > zoomedSource.width());

    t->window->history().undo();
    QTRY_VERIFY(!canvas->sharperPending());
    QCOMPARE(saved(), before);
    t->window->history().redo();
    QTRY_VERIFY(!canvas->sharperPending());
    QCOMPARE(saved(), framed);
}

void FaceWindowTest::automaticFraming_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void FaceWindowTest::automaticFraming()
{
    if (!haveFaces())
        QSKIP("the face module was not built");
    QFETCH(bool, on);
    // Turned on or off in the menu, as a person does.
    QAction *automatic = menuAction(QStringLiteral("frameNewPicturesOnFaces"));
    QVERIFY(automatic && automatic->isCheckable());
    QVERIFY(!automatic->isChecked()); // off by default
    if (on)
        automatic->trigger();
    QCOMPARE(framesNewPicturesOnFaces(), on);

    // What the canvas showed when the picture came.
    QList<Framing> shownAtPicture;
    connect(&t->window->document(), &document::Document::changed, canvas, [&](const document::Change &change) {
        if (change.field == document::Field::Picture && canvas->hasPicture())
            shownAtPicture << canvas->framing();
    });
    const QList<QRect> places{{1000, 250, 500, 500}};
    QVERIFY(!showPicture(encodedImage(composedFaces(portrait(), QSize(1600, 1000), places), "JPG")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!faceSearchPending(*t->window), 30000);
    // The fit placement first, never a blank.
    QCOMPARE(shownAtPicture.size(), 1);
    QCOMPARE(shownAtPicture.first(), Framing{});
    const QRectF face = faceAt(places.first());
    const QPointF at = landsAt(canvas->pictureSize(), canvas->framing(), 102,
                               QPointF(face.center().x() / 1600, face.center().y() / 1000));
    if (on) {
        QCOMPARE(canvas->framing().start, FramingStart::Fill);
        QVERIFY2(std::abs(at.x() - 51) <= 3 && std::abs(at.y() - 45.9) <= 3,
                 qPrintable(QStringLiteral("(%1, %2)").arg(at.x()).arg(at.y())));
    } else {
        QCOMPARE(canvas->framing(), Framing{});
    }
    // One step with the picture: undone, there is no picture.
    QCOMPARE(t->window->history().undoCount(), std::size_t(1));
    QCOMPARE(t->window->history().undoName(), QStringLiteral("背景图片"));
    t->window->history().undo();
    QVERIFY(!canvas->hasPicture());
    QCOMPARE(canvas->framing(), Framing{});
    // Undo and redo put pictures back as they were, never framed afresh.
    t->window->history().redo();
    QVERIFY(!faceSearchPending(*t->window));

    // Remembered: on disk, and in the next window's menu.
    QFile stored(QDir(config->path()).filePath(QStringLiteral("Tilvane/Tilvane.conf")));
    if (on) {
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(stored.readAll().contains("frameNewPictures=true"));
    }
    menu.reset();
    t.reset();
    t = TestWindow::create();
    QVERIFY(t);
    canvas = t->control<PictureBox>(names::kCanvas);
    automatic = menuAction(QStringLiteral("frameNewPicturesOnFaces"));
    QVERIFY(automatic);
    QCOMPARE(automatic->isChecked(), on);
    if (on) {
        automatic->trigger();
        QVERIFY(!framesNewPicturesOnFaces());
    }
}

void FaceWindowTest::withoutFaceFinding()
{
    static decode::FaceFinder missing(decode::FaceFinderPlaces{{QStringLiteral("/nonexistent/tilvane_faces.so")},
                                                               QStringLiteral("/usr/share/opencv4/haarcascades")});
    useFaceFinder(*t->window, missing);
    const QByteArray bytes = encodedImage(composedFaces(portrait(), QSize(800, 600), {{200, 100, 400, 400}}), "JPG");
    QVERIFY(!showPicture(bytes).isEmpty());
    // The question is answered off the GUI thread; then both entries are
    // disabled and say which packages to install.
    QTRY_VERIFY(!menuAction(QStringLiteral("frameOnFace"))->isEnabled());
    for (const QString &name : {QStringLiteral("frameOnFace"), QStringLiteral("frameNewPicturesOnFaces")}) {
        QAction *entry = menuAction(name);
        QVERIFY(!entry->isEnabled());
        QVERIFY2(entry->toolTip().contains(QStringLiteral("libopencv-objdetect406"))
                     && entry->toolTip().contains(QStringLiteral("opencv-data")),
                 qPrintable(entry->toolTip()));
    }
    QVERIFY(menu->toolTipsVisible());
    // Ctrl+F says so beside the canvas and changes nothing.
    QTest::keyClick(edit(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!faceSearchPending(*t->window));
    QCOMPARE(canvas->framing(), Framing{});
    QVERIFY(!t->platform.notes.isEmpty() && t->platform.notes.last().contains(QStringLiteral("opencv-data")));
}

void FaceWindowTest::commandLineEqualsTheWindow_data()
{
    QTest::addColumn<QList<QRect>>("portraits");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<int>("size");
    using Places = QList<QRect>;
    QTest::newRow("one face at 256") << Places{{1000, 250, 500, 500}} << 1 << 0 << false << 256;
    QTest::newRow("two faces: the larger") << Places{{100, 250, 520, 520}, {1150, 500, 320, 320}} << 1 << 0 << false
                                           << 102;
    QTest::newRow("EXIF, turned and mirrored") << Places{{100, 250, 500, 500}} << 6 << 1 << true << 300;
    QTest::newRow("no face") << Places{} << 1 << 0 << false << 102;
}

void FaceWindowTest::commandLineEqualsTheWindow()
{
    if (!haveFaces())
        QSKIP("the face module was not built");
    QFETCH(QList<QRect>, portraits);
    QFETCH(int, orientation);
    QFETCH(int, turns);
    QFETCH(bool, mirror);
    QFETCH(int, size);
    Framing turned;
    turned.rotation = 90 * turns;
    turned.mirror = mirror;
    // The picture alone: the command line draws only the texts it is given.
    for (const names::TextSlot &slot : names::kTextSlots)
        t->control<TextOverlay>(slot.overlay)->setCaption(QString());
    const QString path = showPicture(
        storedAsShown(composedFaces(portrait(), QSize(1600, 1000), portraits), orientation, turned, "JPG"));
    QVERIFY(!path.isEmpty());
    for (int i = 0; i < turns; ++i)
        QTest::keyClick(edit(), Qt::Key_R, Qt::ControlModifier);
    if (mirror)
        QTest::keyClick(edit(), Qt::Key_M, Qt::ControlModifier);
    pressCtrlF();
    const QImage window = render::renderAvatar(canvas->composition(), size);

    QStringList args{"render", "--picture", path, "--frame", "face", "--size", QString::number(size), "-o", "out.png"};
    if (turns)
        args << "--rotate" << QString::number(90 * turns);
    if (mirror)
        args << "--mirror";
    const Run run = tilvaneRun(args, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(readImage(dir->filePath(QStringLiteral("out.png"))), window);
    QCOMPARE(run.err.contains(QStringLiteral("no face found in")), portraits.isEmpty());
}

// Each row framed as its column says, the option's rule for a cell left
// empty; a row with no face is made, filled and centred, with a note.
void FaceWindowTest::batchRowsFrameOnFaces()
{
    if (!haveFaces())
        QSKIP("the face module was not built");
    for (const names::TextSlot &slot : names::kTextSlots)
        t->control<TextOverlay>(slot.overlay)->setCaption(QString());
    const QString face = showPicture(
        encodedImage(composedFaces(portrait(), QSize(1600, 1000), {{1000, 250, 500, 500}}), "JPG"), "face.jpg");
    QVERIFY(!face.isEmpty());
    const QImage fitted = render::renderAvatar(canvas->composition(), 128);
    pressCtrlF();
    const QImage framed = render::renderAvatar(canvas->composition(), 128);
    QVERIFY(framed != fitted);
    const QString plain = dir->filePath(QStringLiteral("plain.png"));
    QVERIFY(faceBackground(QSize(600, 400)).save(plain));

    QFile csv(dir->filePath(QStringLiteral("rows.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("name,picture,frame\n"
              "a,face.jpg,face\n"
              "b,face.jpg,none\n"
              "c,face.jpg,\n"
              "d,plain.png,FACE\n");
    csv.close();
    const Run run = tilvaneRun({"render", "--batch", "rows.csv", "--out-dir", "out", "--size", "128", "--frame", "face"},
                               dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QDir out(dir->filePath(QStringLiteral("out")));
    QCOMPARE(readImage(out.filePath(QStringLiteral("a.png"))), framed);
    QCOMPARE(readImage(out.filePath(QStringLiteral("b.png"))), fitted);
    QCOMPARE(readImage(out.filePath(QStringLiteral("c.png"))), framed);
    QVERIFY(out.exists(QStringLiteral("d.png")));
    QVERIFY2(run.err.contains(QStringLiteral("row 5: no face found in plain.png")), qPrintable(run.err));
    QCOMPARE(run.err.count(QStringLiteral("no face found")), 1);

    // Without --frame the rows' own say goes; a bad value fails its row only.
    QVERIFY(csv.open(QIODevice::WriteOnly | QIODevice::Truncate));
    csv.write("name,picture,frame\n"
              "e,face.jpg,\n"
              "f,face.jpg,sideways\n"
              "g,face.jpg,face\n");
    csv.close();
    const Run rows = tilvaneRun({"render", "--batch", "rows.csv", "--out-dir", "out", "--size", "128"}, dir->path());
    QCOMPARE(rows.code, 1);
    QCOMPARE(readImage(out.filePath(QStringLiteral("e.png"))), fitted);
    QVERIFY(!out.exists(QStringLiteral("f.png")));
    QVERIFY2(rows.err.contains(QStringLiteral("row 3")) && rows.err.contains(QStringLiteral("sideways")),
             qPrintable(rows.err));
    QCOMPARE(readImage(out.filePath(QStringLiteral("g.png"))), framed);
}

void FaceWindowTest::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("said");
    QTest::newRow("with --fill") << QStringList{"--frame", "face", "--fill"} << "--fill";
    QTest::newRow("with --zoom") << QStringList{"--zoom", "2", "--frame", "face"} << "--zoom";
    QTest::newRow("with --centre") << QStringList{"--frame", "face", "--centre", "0.5,0.4"} << "--centre";
    QTest::newRow("with --fit") << QStringList{"--frame", "face", "--fit"} << "--fit";
    QTest::newRow("not a rule") << QStringList{"--frame", "eyes"} << "eyes";
    QTest::newRow("batch with --fill") << QStringList{"--frame", "face", "--fill", "--batch", "rows.csv", "--out-dir", "out"}
                                       << "--fill";
}

void FaceWindowTest::commandLineErrors()
{
    QFETCH(QStringList, options);
    QFETCH(QString, said);
    QVERIFY(faceBackground(QSize(300, 200)).save(dir->filePath(QStringLiteral("p.png"))));
    QFile csv(dir->filePath(QStringLiteral("rows.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly) && csv.write("name,picture\na,p.png\n") > 0);
    csv.close();
    QStringList args{"render", "--picture", "p.png"};
    args << options;
    if (!options.contains(QStringLiteral("--batch")))
        args << "-o" << "out.png";
    const Run run = tilvaneRun(args, dir->path());
    QCOMPARE(run.code, 2);
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("out.png"))));
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("out"))));
}

// The program copied where no module is beside it: --frame face is refused
// in one line naming the packages, and the rest works as before.
void FaceWindowTest::commandLineWithoutTheModule()
{
    const QString alone = dir->filePath(QStringLiteral("tilvane"));
    QVERIFY(QFile::copy(QStringLiteral(TILVANE_BINARY), alone));
    QVERIFY(QFile::setPermissions(alone, QFile::permissions(alone) | QFileDevice::ExeOwner));
    QVERIFY(faceBackground(QSize(300, 200)).save(dir->filePath(QStringLiteral("p.png"))));
    const Run refused = tilvaneRun({"render", "--picture", "p.png", "--frame", "face", "-o", "out.png"}, dir->path(), alone);
    QCOMPARE(refused.code, 2);
    QCOMPARE(refused.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(refused.err.contains(QStringLiteral("libopencv-objdetect406")) && refused.err.contains(QStringLiteral("opencv-data")),
             qPrintable(refused.err));
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("out.png"))));
    const Run plain = tilvaneRun({"render", "--picture", "p.png", "--frame", "none", "-o", "out.png"}, dir->path(), alone);
    QVERIFY2(plain.code == 0, qPrintable(plain.err));
    QVERIFY(QFile::exists(dir->filePath(QStringLiteral("out.png"))));
}

// --frame's help names the framing options in the middle of Chinese text,
// where Unicode lets a line end after a hyphen: no option is cut in two.
void FaceWindowTest::helpKeepsOptionNamesWhole_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("said");
    QTest::newRow("Chinese") << QStringLiteral("zh_CN.UTF-8") << QStringLiteral("对准图片里最大的人脸");
    QTest::newRow("English") << QStringLiteral("C.UTF-8") << QStringLiteral("frames the picture on its largest face");
}

void FaceWindowTest::helpKeepsOptionNamesWhole()
{
    QFETCH(QString, lang);
    QFETCH(QString, said);
    const Run run = tilvaneRun({"render", "--help"}, dir->path(), QStringLiteral(TILVANE_BINARY), lang);
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains(said), qPrintable(run.out));
    for (const QString &line : run.out.split(QLatin1Char('\n')))
        QVERIFY2(!line.trimmed().endsWith(QLatin1Char('-')), qPrintable(line));
    for (const char *option : {"--fit", "--fill", "--zoom", "--centre"})
        QVERIFY2(run.out.count(QLatin1String(option)) >= 2, option); // its own line and --frame's
}

QTEST_MAIN(FaceWindowTest)
#include "test_face_window.moc"
