// Pictures that arrive without the picture button: dropped files, the
// clipboard (Ctrl+V and the canvas menu), and clearing from the canvas menu.
#include "controls/ChooserState.h"
#include "controls/EditBox.h"
#include "controls/PictureBox.h"
#include "core/ControlNames.h"
#include "controls/TextOverlay.h"
#include "FixtureWriters.h"
#include "handlers/Handlers.h"
#include "handlers/WindowActions.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

using namespace tilvane;
using tilvane::test::waitForLoads;
using tilvane::test::TestWindow;

namespace {

// The starting picture is blue and the incoming ones are red, so a single corner pixel shows which
// picture is on the canvas.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// Fills a 100 x 100 image with one colour and encodes it in the given Qt image format. The bytes
// become test files or clipboard data, so each path reads an encoded picture rather than a ready
// QImage.
QByteArray encoded(QRgb colour, const char *format)
{
    QImage image(QSize(100, 100), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Keeps the paths in the given order, one local-file URL each, because the drop tests expect only
// the first entry to be used.
std::unique_ptr<QMimeData> filesData(const QStringList &paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// A drag over target and a drop there, as the window system delivers them;
// gives whether the drag was accepted (what the cursor shows).
bool dragAndDrop(QWidget *target, const QMimeData &data)
{
    // The centre of the target's own rectangle, in widget coordinates, so the point always lies
    // inside the target.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // The drop is sent only after an accepted enter, as a window system does. A refused drag
    // therefore never reaches the drop handling.
    const bool accepted = enter.isAccepted();
    if (accepted) {
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }
    return accepted;
}

// A corner of the picture that no text covers.
QRgb pictureCorner(PictureBox *canvas) { return canvas->snapshot().pixel(95, 95) & 0xFFFFFF; }

} // namespace

// Each test function gets a fresh window and temporary folder from init(), so nothing carries over
// between functions.
class PictureActionsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tilvane::setUpApplication(); }
    void init();

    void dropTakesFirstPictureFile_data();
    void dropTakesFirstPictureFile();
    void strayDropChangesNothing_data();
    void strayDropChangesNothing();
    void pasteByKeyOutsideEditBoxes_data();
    void pasteByKeyOutsideEditBoxes();
    void pasteInEditBoxPastesText();
    void pasteOfNothingUsableKeepsPicture();
    void keysAnswerWhileALargePasteLoads();
    void canvasMenu();
    void rightClickOnCanvasOpensMenu();

private:
    QString file(const QString &name, const QByteArray &bytes);

    // Replaced in each init(), which destroys the previous test's window.
    std::unique_ptr<TestWindow> t;
    // Resetting this deletes the previous QTemporaryDir, which removes its folder and files by
    // default.
    std::unique_ptr<QTemporaryDir> dir;
    // Points into the window held by t, so it is valid only until the next init() replaces that
    // window.
    PictureBox *canvas = nullptr;
};

// QTest calls this before every test function and before every data row.
void PictureActionsTest::init()
{
    t = TestWindow::create();
    QVERIFY(t);
    dir = std::make_unique<QTemporaryDir>();
    canvas = t->control<PictureBox>(names::kCanvas);
    // A picture already shown, which stray input must leave alone.
    const QString start = file(QStringLiteral("start.bmp"), encoded(kBlue, "BMP"));
    // The path is queued on the test platform before the click, so it is ready as the answer when
    // the picture button asks for a file.
    t->platform.fileAnswers.push_back(start);
    t->control<QAbstractButton>(names::kPictureButton)->click();
    QVERIFY(waitForLoads(canvas));
    // qRgb sets the alpha byte to 0xFF, and pictureCorner drops alpha, so the expected colour is
    // masked the same way.
    QCOMPARE(pictureCorner(canvas), kBlue & 0xFFFFFF);
}

QString PictureActionsTest::file(const QString &name, const QByteArray &bytes)
{
    const QString path = dir->filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

void PictureActionsTest::dropTakesFirstPictureFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("files");
    QTest::newRow("on the canvas") << names::kCanvas << 1;
    QTest::newRow("on an edit box") << names::kText1Edit << 1;
    // Three files dropped on a button: the two extra ones are green, so a red result shows that
    // only the first file counted.
    QTest::newRow("on a button, several files") << names::kSaveButton << 3;
}

void PictureActionsTest::dropTakesFirstPictureFile()
{
    QFETCH(QString, target);
    QFETCH(int, files);
    // The first file is a JPEG with a non-ASCII name, which also checks that the name survives the
    // URL round trip.
    QStringList paths{file(QStringLiteral("红.jpg"), encoded(kRed, "JPEG"))};
    for (int i = 1; i < files; ++i)
        paths << file(QStringLiteral("other%1.bmp").arg(i), encoded(qRgb(0, 255, 0), "BMP"));
    QWidget *widget = t->control<QWidget>(target);
    // The drag events are sent to the edit box's viewport widget rather than to the edit box
    // itself.
    if (auto *edit = qobject_cast<EditBox *>(widget))
        widget = edit->viewport();
    // Saved so the test can show that a drop on an edit box inserts no text, such as the file
    // path.
    const QString before = t->control<EditBox>(names::kText1Edit)->text();

    QVERIFY(dragAndDrop(widget, *filesData(paths)));
    QVERIFY(waitForLoads(canvas));

    const QRgb shown = pictureCorner(canvas);
    // JPEG is lossy, so near-pure red is checked with margins instead of an exact match. The hex
    // value is printed if the check fails.
    QVERIFY2(qRed(shown) > 230 && qGreen(shown) < 30 && qBlue(shown) < 30, qPrintable(QString::number(shown, 16)));
    // As if chosen in the dialog: the next dialog starts from it.
    QCOMPARE(t->control<ChooserState>(names::kPictureChooser)->fileName(), paths.first());
    QCOMPARE(t->control<EditBox>(names::kText1Edit)->text(), before);
    // A successful drop leaves no note on the platform.
    QVERIFY(t->platform.notes.isEmpty());
}

void PictureActionsTest::strayDropChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("cursorTakes");
    QTest::newRow("a text file") << QByteArray("just some words, no picture at all") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    // Starts like a GIF, so the cursor says yes; the drop then finds it damaged.
    QTest::newRow("damaged picture") << QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14) << true;
}

void PictureActionsTest::strayDropChangesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, cursorTakes);
    const QString path = file(QStringLiteral("stray.dat"), content);
    const QString chosen = t->control<ChooserState>(names::kPictureChooser)->fileName();
    // The encoded bytes are kept as well as the corner colour, so a re-encode of the same picture
    // would also count as a change.
    const QByteArray shownBytes = canvas->pictureBytes();

    QCOMPARE(dragAndDrop(canvas, *filesData({path})), cursorTakes);
    QVERIFY(waitForLoads(canvas));

    QCOMPARE(pictureCorner(canvas), kBlue & 0xFFFFFF);
    QCOMPARE(canvas->pictureBytes(), shownBytes);
    QCOMPARE(t->control<ChooserState>(names::kPictureChooser)->fileName(), chosen);
    // Only a file the cursor accepted goes on to a load that fails, and that failure leaves
    // exactly one note naming the file.
    if (cursorTakes) {
        QCOMPARE(t->platform.notes.size(), qsizetype(1));
        QVERIFY2(t->platform.notes.first().contains(QStringLiteral("stray.dat")), qPrintable(t->platform.notes.first()));
    }
}

void PictureActionsTest::pasteByKeyOutsideEditBoxes_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("bitmap") << "bitmap";
    QTest::newRow("encoded png") << "png";
    QTest::newRow("copied file") << "file";
}

void PictureActionsTest::pasteByKeyOutsideEditBoxes()
{
    QFETCH(QString, clipboard);
    QImage red(QSize(100, 100), QImage::Format_RGB32);
    red.fill(kRed);
    QString path;
    // The three clipboard forms are a decoded image, encoded PNG bytes, and a copied file's URL.
    if (clipboard == "bitmap") {
        t->platform.clipboard.setImageData(red);
    } else if (clipboard == "png") {
        t->platform.clipboard.setData(QStringLiteral("image/png"), encoded(kRed, "PNG"));
    } else {
        path = file(QStringLiteral("copied.bmp"), encoded(kRed, "BMP"));
        t->platform.clipboard.setUrls({QUrl::fromLocalFile(path)});
    }
    auto *button = t->control<QWidget>(names::kPictureButton);
    // Focus sits on a button, outside any edit box, so Ctrl+V should paste a picture rather than
    // text.
    button->setFocus();
    // The key goes to the window handle, so it travels the normal key and shortcut route instead
    // of reaching a widget directly.
    QTest::keyClick(t->window->windowHandle(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(waitForLoads(canvas));
    const QRgb shown = pictureCorner(canvas);
    QVERIFY2(qRed(shown) > 230 && qBlue(shown) < 30, qPrintable(QString::number(shown, 16)));
    // Only the copied-file case has a path. A pasted file is remembered by the chooser just as a
    // dropped one is.
    if (!path.isEmpty())
        QCOMPARE(t->control<ChooserState>(names::kPictureChooser)->fileName(), path);
}

void PictureActionsTest::pasteInEditBoxPastesText()
{
    QImage red(QSize(100, 100), QImage::Format_RGB32);
    red.fill(kRed);
    t->platform.clipboard.setImageData(red);
    // The picture sits on the test platform's clipboard and the text on the application clipboard.
    // Ctrl+V in a focused edit box must take the text and leave the blue picture alone.
    QApplication::clipboard()->setText(QStringLiteral("贴上"));
    auto *edit = t->control<EditBox>(names::kText1Edit);
    edit->setFocus();
    QTest::keyClick(t->window->windowHandle(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("贴上"));
    QCOMPARE(pictureCorner(canvas), kBlue & 0xFFFFFF);
}

// The largest picture of the memory table (8192², interlaced: every pass
// decoded) is decoded off the GUI thread: the paste returns at once, keys
// typed meanwhile reach the text, the previous picture stays until the new
// one is in, and a save waits for it.
void PictureActionsTest::keysAnswerWhileALargePasteLoads()
{
    const QSize size(8192, 8192);
    t->platform.clipboard.setData(QStringLiteral("image/png"),
                                  fixtures::pngStreamed(size, false, true, [&](int y, std::uint8_t *row) {
                                      fixtures::bandedRow(y, size.width(), size.height(), false, row);
                                  }));
    auto *edit = t->control<EditBox>(names::kText1Edit);
    edit->setFocus();
    // pastePicture returns at once with the load still running, which the next line checks.
    QVERIFY(pastePicture(*t->window));
    QVERIFY(canvas->isLoading());
    for (char key : {'a', 'b', 'c'})
        QTest::keyClick(t->window->windowHandle(), key);
    // Runs the queued events once, without waiting for the decode.
    QCoreApplication::processEvents();
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    QCOMPARE(t->control<TextOverlay>(names::kOverlay1)->caption(), QStringLiteral("abc"));
    // If typing had waited for the decode, the load would already have finished here.
    QVERIFY2(canvas->isLoading(), "the keys waited for the decode");
    QCOMPARE(pictureCorner(canvas), kBlue & 0xFFFFFF);
    QVERIFY(waitForLoads(canvas));
    QVERIFY(pictureCorner(canvas) != (kBlue & 0xFFFFFF));
    // The new picture keeps its own 8192 x 8192 size.
    QCOMPARE(canvas->pictureSize(), size);
}

void PictureActionsTest::pasteOfNothingUsableKeepsPicture()
{
    t->platform.clipboard.setText(QStringLiteral("only words"));
    // Text alone gives nothing to load, so the paste reports false and the picture stays.
    QVERIFY(!pastePicture(*t->window));
    t->platform.clipboard.setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n broken", 16));
    // Starts as a PNG does, so it is taken for a load, which finds it damaged.
    QVERIFY(pastePicture(*t->window));
    QVERIFY(waitForLoads(canvas));
    QCOMPARE(pictureCorner(canvas), kBlue & 0xFFFFFF);
    // The two pastes left two notes in all, and the blue picture was never replaced.
    QCOMPARE(t->platform.notes.size(), qsizetype(2));
}

void PictureActionsTest::canvasMenu()
{
    t->platform.clipboard.setText(QStringLiteral("only words"));
    // The menu is rebuilt at 389 after the clipboard changes, because the enabled states checked
    // here are read from each freshly built menu.
    std::unique_ptr<QMenu> menu(buildCanvasMenu(*t->window, canvas));
    auto *paste = menu->findChild<QAction *>(QStringLiteral("pastePicture"));
    auto *clear = menu->findChild<QAction *>(QStringLiteral("clearPicture"));
    QVERIFY(paste && clear);
    QCOMPARE(paste->text(), QStringLiteral("粘贴图片"));
    QCOMPARE(clear->text(), QStringLiteral("清除背景图片"));
    // With only text on the clipboard, paste is disabled. Clear is enabled because a picture is
    // shown.
    QVERIFY(!paste->isEnabled());
    QVERIFY(clear->isEnabled());

    clear->trigger();
    QVERIFY(!canvas->hasPicture());
    // With no picture left, the corner shows the plain grey (128, 128, 128) background.
    QCOMPARE(pictureCorner(canvas), qRgb(128, 128, 128) & 0xFFFFFF);

    t->platform.clipboard.setData(QStringLiteral("image/png"), encoded(kRed, "PNG"));
    menu.reset(buildCanvasMenu(*t->window, canvas));
    paste = menu->findChild<QAction *>(QStringLiteral("pastePicture"));
    QVERIFY(paste->isEnabled());
    // After clearing there is no picture, so the new menu disables clear.
    QVERIFY(!menu->findChild<QAction *>(QStringLiteral("clearPicture"))->isEnabled());
    paste->trigger();
    QVERIFY(waitForLoads(canvas));
    QCOMPARE(qRed(pictureCorner(canvas)), 255);
}

void PictureActionsTest::rightClickOnCanvasOpensMenu()
{
    // Over the first overlay, which covers much of the canvas: the menu is the canvas's.
    QWidget *overlay = t->control<QWidget>(names::kOverlay1);
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, overlay->mapToGlobal(at));
    QCoreApplication::sendEvent(overlay, &event);
    QMenu *menu = nullptr;
    // QTRY_VERIFY keeps polling, with the event loop running, until a popup becomes active or the
    // timeout passes.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QCOMPARE(menu->objectName(), QStringLiteral("canvasMenu"));
    // Closed so the popup does not stay open into the next test.
    menu->close();
}

QTEST_MAIN(PictureActionsTest)
#include "test_picture_actions.moc"
