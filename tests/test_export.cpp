// Avatars at other sizes and shapes: the renderer, the encoders read back by
// ImageMagick, the export dialog's flow, the copy, the round preview, the
// effect menus and the shortcuts.
#include "controls/EditBox.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "core/FontRecord.h"
#include "encode/Encoders.h"
#include "handlers/ExportHandlers.h"
#include "handlers/Handlers.h"
#include "handlers/WindowActions.h"
#include "render/Avatar.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

using namespace tilvane;
using tilvane::test::TestWindow;

namespace {

// Encodes image into memory in the named Qt format at quality 95; tests hand the bytes to
// setPicture() as though read from a file.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// Fills four quadrants: top-left red, top-right green, bottom-left yellow, bottom-right blue; with
// alpha the top-left is fully transparent instead.
QImage quadrants(QSize size, bool alpha)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // The split is at half size by integer division: for 90 × 120, columns from 45 are
            // right and rows from 60 are bottom.
            const bool right = x >= size.width() / 2, bottom = y >= size.height() / 2;
            QRgb c = right ? (bottom ? qRgb(0, 0, 255) : qRgb(0, 200, 0)) : (bottom ? qRgb(250, 220, 0) : qRgb(220, 0, 0));
            if (alpha && !right && !bottom)
                c = qRgba(0, 0, 0, 0);
            image.setPixel(x, y, c);
        }
    return image;
}

// Reads a file with ImageMagick: its "format width height" and its pixels.
bool identify(const QString &path, QString *description, QImage *pixels)
{
    // Each process gets 20 seconds; a timeout, a non-zero exit, or output Qt cannot read as PNG
    // gives false.
    QProcess magick;
    magick.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
    if (!magick.waitForFinished(20000) || magick.exitCode() != 0)
        return false;
    *description = QString::fromLatin1(magick.readAllStandardOutput()).trimmed();
    QProcess convert;
    // png32:- asks convert for 32-bit RGBA PNG on standard output, so alpha is compared whatever
    // format the file is in.
    convert.start(QStringLiteral("convert"), {path, QStringLiteral("png32:-")});
    if (!convert.waitForFinished(20000) || convert.exitCode() != 0)
        return false;
    *pixels = QImage::fromData(convert.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_ARGB32);
    return !pixels->isNull();
}

// Largest difference in any one channel, alpha included, over all pixels; 0 means identical.
int largestDifference(const QImage &a, const QImage &b)
{
    // 256 exceeds any channel difference, which is at most 255, so a size mismatch fails every
    // tolerance check.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

// The share of a text's pixels, within its ink box, that are neither the
// ground's colour nor the ink's: the soft edge. A vector glyph has a one-pixel
// edge at any size; an enlarged small bitmap has one as wide as the scale.
double softEdgeShare(const QImage &image, QRgb ground, QRgb ink)
{
    // The ink box: bounding rectangle of all pixels whose RGB differs from the ground's, alpha
    // masked off by 0xFFFFFF.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (ground & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    int soft = 0, all = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const int g = qGray(image.pixel(x, y));
            ++all;
            // A pixel is soft when its grey lies more than 24 from both the ground's grey and the
            // ink's.
            if (std::abs(g - qGray(ground)) > 24 && std::abs(g - qGray(ink)) > 24)
                ++soft;
        }
    // With no ink the box is empty, the loops do not run and 1.0 is returned.
    return all ? double(soft) / all : 1.0;
}

} // namespace

// init() creates a fresh TestWindow and cleanup() drops it, so controls and the platform's
// recorded requests, answers and messages do not carry over between tests.
class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tilvane::setUpApplication(); }
    void init();
    void cleanup() { t.reset(); }

    void rendererAt102IsTheCanvas_data();
    void rendererAt102IsTheCanvas();
    void layoutScalesExactly();
    void largeTextIsDrawnAsVectors();
    void formatsReadBack_data();
    void formatsReadBack();
    void webpBeyondItsLimitIsNoFile();
    void pngPaletteKeepsEveryPixel_data();
    void pngPaletteKeepsEveryPixel();
    void exportFlow();
    void exportFailureNamesPathAndReason();
    void copyPutsAvatarOnClipboard();
    void roundPreviewIsForTheEyeOnly();
    void effectMenus();
    void shortcuts();

private:
    void setPicture(const QByteArray &bytes) { canvas->setPictureBytes(bytes); }

    // Holds the window and its scripted platform: queued dialog answers, and recorded requests,
    // messages, notes and clipboard contents.
    std::unique_ptr<TestWindow> t;
    // Temporary folder set as the platform's desktop, so default save paths land in it.
    std::unique_ptr<QTemporaryDir> dir;
    // Pointers into t's window; valid only between init() and cleanup().
    PictureBox *canvas = nullptr;
    TextOverlay *overlay1 = nullptr;
    TextOverlay *overlay2 = nullptr;
};

void ExportTest::init()
{
    t = TestWindow::create();
    QVERIFY(t);
    dir = std::make_unique<QTemporaryDir>();
    // exportFlow and roundPreviewIsForTheEyeOnly expect their default file names in this folder.
    t->platform.desktop = dir->path();
    canvas = t->control<PictureBox>(names::kCanvas);
    overlay1 = t->control<TextOverlay>(names::kOverlay1);
    overlay2 = t->control<TextOverlay>(names::kOverlay2);
}

void ExportTest::rendererAt102IsTheCanvas_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("effect");
    // The effect column is passed to setEffect(), 0 to 3.
    QTest::newRow("text only") << "" << 0;
    QTest::newRow("photo behind") << "jpeg" << 0;
    QTest::newRow("transparent picture") << "png" << 0;
    QTest::newRow("white copy") << "jpeg" << 1;
    QTest::newRow("raised") << "" << 2;
    QTest::newRow("shadow") << "png" << 3;
}

void ExportTest::rendererAt102IsTheCanvas()
{
    QFETCH(QString, picture);
    QFETCH(int, effect);
    // A JPEG without alpha, wider than tall, or a PNG taller than wide with its top-left quadrant
    // transparent.
    if (picture == "jpeg")
        setPicture(encoded(quadrants(QSize(300, 200), false), "JPEG"));
    else if (picture == "png")
        setPicture(encoded(quadrants(QSize(90, 120), true), "PNG"));
    overlay1->setCaption(QStringLiteral("头像 Ag"));
    overlay1->setTextColour(0x000000FF);
    overlay1->setEffect(effect);
    overlay2->setCaption(QStringLiteral("文字二"));
    overlay2->setTextColour(0x00FFFFFF);
    canvas->setBackgroundColour(0x00336699);
    // The renderer at 102 must equal the canvas snapshot pixel for pixel.
    QCOMPARE(render::renderAvatar(canvas->composition(), 102), canvas->snapshot());
}

void ExportTest::layoutScalesExactly()
{
    setPicture(encoded(quadrants(QSize(300, 200), false), "JPEG"));
    overlay1->setCaption(QStringLiteral("田字"));
    overlay1->setFontRecord(songTiDefinitionRecord().serialise());
    overlay1->setEffect(3);
    const render::Composition composition = canvas->composition();
    // 408 is four times 102; shrunk back down, every element should land in the same place as in
    // the small render.
    const QImage small = render::renderAvatar(composition, 102);
    const QImage shrunk =
        render::renderAvatar(composition, 408).scaled(102, 102, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Antialiasing differs at the edges, but nothing moves: every pixel is close.
    int far = 0;
    // Of 102 × 102 = 10404 pixels, fewer than 40 may differ in grey by more than 90 in either
    // direction.
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 102; ++x)
            if (qGray(small.pixel(x, y)) - qGray(shrunk.pixel(x, y)) > 90
                || qGray(shrunk.pixel(x, y)) - qGray(small.pixel(x, y)) > 90)
                ++far;
    QVERIFY2(far < 40, qPrintable(QString::number(far)));
}

void ExportTest::largeTextIsDrawnAsVectors()
{
    // A single glyph, black on white, with the other text emptied so it adds no ink.
    overlay2->setCaption(QString());
    overlay1->setCaption(QStringLiteral("田"));
    overlay1->setTextColour(0);
    canvas->setBackgroundColour(0x00FFFFFF);
    const render::Composition composition = canvas->composition();
    // A 1024 render against a 102 render scaled up about ten-fold; the enlarged edge widens with
    // the scale, so the vector share must be under a third of it.
    const double vector = softEdgeShare(render::renderAvatar(composition, 1024), qRgb(255, 255, 255), qRgb(0, 0, 0));
    const double enlarged = softEdgeShare(
        render::renderAvatar(composition, 102).scaled(1024, 1024, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
        qRgb(255, 255, 255), qRgb(0, 0, 0));
    QVERIFY2(vector < enlarged / 3, qPrintable(QStringLiteral("%1 vs %2").arg(vector).arg(enlarged)));
}

void ExportTest::formatsReadBack_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("round");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("magick");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("photo");
    // Columns: format, round shape, side in pixels, the format name identify prints, the largest
    // channel difference allowed at the check point, and whether a photo lies behind.
    QTest::newRow("png square 256") << int(ImageFormat::Png) << false << 256 << "PNG" << 0 << true;
    QTest::newRow("png round 1024") << int(ImageFormat::Png) << true << 1024 << "PNG" << 0 << true;
    // No picture: few colours, written as a palette.
    QTest::newRow("png flat square 256") << int(ImageFormat::Png) << false << 256 << "PNG" << 0 << false;
    QTest::newRow("jpeg 512") << int(ImageFormat::Jpeg) << false << 512 << "JPEG" << 40 << true;
    QTest::newRow("jpeg round") << int(ImageFormat::Jpeg) << true << 200 << "JPEG" << 40 << true;
    QTest::newRow("webp lossless round") << int(ImageFormat::Webp) << true << 300 << "WEBP" << 0 << true;
    QTest::newRow("webp lossy 600") << int(ImageFormat::Webp) << false << 600 << "WEBP" << 48 << true;
    // identify names this BMP3.
    QTest::newRow("bmp 102") << int(ImageFormat::Bmp) << false << 102 << "BMP3" << 0 << true;
}

void ExportTest::formatsReadBack()
{
    QFETCH(int, format);
    QFETCH(bool, round);
    QFETCH(int, size);
    QFETCH(QString, magick);
    QFETCH(int, tolerance);
    QFETCH(bool, photo);
    // Needs identify on the PATH; convert is then used without its own check.
    if (QStandardPaths::findExecutable(QStringLiteral("identify")).isEmpty())
        QSKIP("ImageMagick is not installed (tools/deps.sh test installs it)");
    if (photo)
        setPicture(encoded(quadrants(QSize(300, 300), false), "JPEG"));
    // Where the format has no alpha, round corners are expected to show this green.
    canvas->setBackgroundColour(0x0000FF00); // green corners for formats without alpha
    ExportSettings settings;
    settings.size = size;
    settings.round = round;
    settings.format = ImageFormat(format);
    const QImage avatar = renderExport(*t->window, settings);
    const QString path = dir->filePath(QStringLiteral("avatar.") + formatExtension(settings.format));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = encodeAvatar(avatar, settings.format, round);
    file.write(bytes);
    file.close();
    // Byte 25 of a PNG is IHDR's colour type: 8 signature, 4 length, 4 "IHDR", 4 width, 4 height
    // and 1 bit-depth bytes come first; 3 is a palette.
    if (!photo && settings.format == ImageFormat::Png)
        QCOMPARE(int(bytes.at(25)), 3); // a palette

    QString description;
    QImage read;
    QVERIFY(identify(path, &description, &read));
    // For example "JPEG 512 512": always square.
    QCOMPARE(description, QStringLiteral("%1 %2 %2").arg(magick).arg(size));
    const QImage expected = avatar.convertToFormat(QImage::Format_ARGB32);
    const int worst = largestDifference(read, expected);
    // Lossy formats: compare where the picture is flat, away from its edges.
    if (tolerance == 0)
        QCOMPARE(worst, 0);
    // Centre of the bottom-right blue quadrant, for size 512 the point (384, 384); only blue and
    // red are compared there.
    const QPoint centreOfQuadrant(size * 3 / 4, size * 3 / 4);
    const QRgb p = read.pixel(centreOfQuadrant), q = expected.pixel(centreOfQuadrant);
    QVERIFY2(std::abs(qBlue(p) - qBlue(q)) <= tolerance && std::abs(qRed(p) - qRed(q)) <= tolerance,
             qPrintable(QString::number(p, 16) + " " + QString::number(q, 16)));
    // The centre is opaque for every shape and format.
    QCOMPARE(qAlpha(read.pixel(size / 2, size / 2)), 255);
    if (round) {
        // (1, 1) lies outside the circle: transparent where the format has alpha, otherwise the
        // green background.
        const QRgb corner = read.pixel(1, 1);
        if (formatHasAlpha(settings.format))
            QCOMPARE(qAlpha(corner), 0);
        else
            QVERIFY2(qGreen(corner) > 200 && qRed(corner) < 50 && qBlue(corner) < 50, qPrintable(QString::number(corner, 16)));
    }
}

void ExportTest::webpBeyondItsLimitIsNoFile()
{
    // WebP holds at most 16383 pixels a side: the encoder gives nothing
    // rather than a broken file, lossy or lossless.
    QImage wide(16384, 1, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QVERIFY(encodeWebp(wide, false).isEmpty());
    QVERIFY(encodeWebp(wide, true).isEmpty());
    // One pixel narrower, at the 16383 limit, lossless encoding gives bytes.
    QVERIFY(!encodeWebp(wide.copy(0, 0, 16383, 1), true).isEmpty());
}

// A PNG of at most 256 colours is written as a palette, with the palette's
// alpha when a colour is translucent; one colour more and it is RGB or RGBA.
// Qt's own reader (libpng) gets every pixel back either way.
void ExportTest::pngPaletteKeepsEveryPixel_data()
{
    QTest::addColumn<int>("colours");
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<int>("colourType"); // the header's: 2 RGB, 3 palette, 6 RGBA
    QTest::newRow("one colour") << 1 << false << 3;
    QTest::newRow("256 colours") << 256 << false << 3;
    QTest::newRow("257 colours") << 257 << false << 2;
    QTest::newRow("256 translucent") << 256 << true << 3;
    QTest::newRow("257 translucent") << 257 << true << 6;
}

void ExportTest::pngPaletteKeepsEveryPixel()
{
    QFETCH(int, colours);
    QFETCH(bool, translucent);
    QFETCH(int, colourType);
    // Premultiplied, as the renderer draws; the colours stay apart premultiplied
    // and unpremultiplied (alpha at least 128).
    QImage image(61, 67, translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // i walks the pixels in reading order and wraps at colours.
            const int i = (y * image.width() + x) % colours;
            // Alpha stays within 128 to 255.
            const int alpha = translucent ? 128 + (i % 128) : 255;
            // Index 256 differs from index 0 only in blue, 256 / 256 × 200 = 200, so 257 colours
            // remain distinct.
            image.setPixel(x, y, qPremultiply(qRgba(i % 256, (i * 7) % 256, i / 256 * 200, alpha)));
        }
    const QByteArray png = encodePng(image);
    // More than 26 bytes, so at(25) exists.
    QVERIFY(png.size() > 26);
    QCOMPARE(int(png.at(25)), colourType);
    // tRNS is expected only for a palette of translucent colours; RGBA carries its own alpha.
    QCOMPARE(png.contains("tRNS"), translucent && colourType == 3);
    const QImage read = QImage::fromData(png, "PNG");
    QCOMPARE(read.size(), image.size());
    // Both sides are converted to unpremultiplied ARGB32 before comparing, and must match exactly.
    QCOMPARE(largestDifference(read.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32)), 0);
}

void ExportTest::exportFlow()
{
    ExportSettings settings;
    settings.size = 1024;
    settings.round = true;
    settings.format = ImageFormat::Png;
    // The scripted dialogs take queued answers in order.
    t->platform.exportAnswers.push_back(settings);
    const QString chosen = dir->filePath(QStringLiteral("我的头像")); // no ending: the format's is added
    t->platform.saveAnswers.push_back(chosen);
    exportAvatar(*t->window);
    QCOMPARE(t->platform.saveRequests.size(), size_t(1));
    // The save dialog is offered 头像.png in the desktop folder set in init().
    QCOMPARE(t->platform.saveRequests[0].first, QDir(dir->path()).filePath(QStringLiteral("头像.png")));
    QVERIFY(t->platform.saveRequests[0].second.contains(QStringLiteral("*.png")));
    const QImage written(chosen + QStringLiteral(".png"));
    QCOMPARE(written.size(), QSize(1024, 1024));
    // A round export leaves the corner transparent.
    QCOMPARE(qAlpha(written.pixel(0, 0)), 0);
    QVERIFY(t->platform.messages.empty());
    // The note beside the canvas names the file written.
    QCOMPARE(t->platform.notes.size(), 1);
    QCOMPARE(t->platform.notes.back(), QStringLiteral("已导出 ") + QDir::toNativeSeparators(chosen + QStringLiteral(".png")));

    // The next dialog starts from these choices; a cancel writes nothing.
    exportAvatar(*t->window);
    // The second dialog opens with the settings chosen before; nothing is queued for it, and the
    // test expects no further save dialog.
    QCOMPARE(t->platform.exportRequests.size(), size_t(2));
    QCOMPARE(t->platform.exportRequests[1], settings);
    QCOMPARE(t->platform.saveRequests.size(), size_t(1));
}

void ExportTest::exportFailureNamesPathAndReason()
{
    QTemporaryDir locked;
    if (!tilvane::test::setReadOnly(locked.path(), true))
        QSKIP("this file system cannot make a folder read-only for root");
    // Declared after locked, so the guard runs first and makes the folder writable again before
    // QTemporaryDir removes it.
    const auto unlock = qScopeGuard([&] { tilvane::test::setReadOnly(locked.path(), false); });
    ExportSettings settings;
    settings.format = ImageFormat::Jpeg;
    t->platform.exportAnswers.push_back(settings);
    const QString path = QDir(locked.path()).filePath(QStringLiteral("头像.jpg"));
    t->platform.saveAnswers.push_back(path);
    exportAvatar(*t->window);
    QCOMPARE(t->platform.messages.size(), size_t(1));
    QCOMPARE(t->platform.messages[0].icon, MessageIcon::Error);
    QVERIFY2(t->platform.messages[0].text.contains(QDir::toNativeSeparators(path)), qPrintable(t->platform.messages[0].text));
    QVERIFY(t->platform.messages[0].text.contains(QStringLiteral("原因")));
    // No file is left at the path after the failure.
    QVERIFY(!QFile::exists(path));
    QVERIFY(t->platform.notes.isEmpty()); // no word of success for a failure
}

void ExportTest::copyPutsAvatarOnClipboard()
{
    setPicture(encoded(quadrants(QSize(200, 200), false), "JPEG"));
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    // A fresh menu each call, read for the copy entry's label; empty if no action has that object
    // name.
    const auto copyEntry = [&] {
        std::unique_ptr<QMenu> menu(buildCanvasMenu(*t->window, canvas));
        QAction *copy = menu->findChild<QAction *>(QStringLiteral("copyAvatar"));
        return copy ? copy->text() : QString();
    };
    // Before any export the copy is 512 × 512 and square.
    QCOMPARE(copyEntry(), QStringLiteral("复制头像（512 × 512，方形）"));
    copyAvatar(*t->window);
    QVERIFY(t->platform.clipboardSet);
    QCOMPARE(t->platform.notes.back(), QStringLiteral("已复制 512 × 512 头像"));
    // clipboardSet holds what would go to the clipboard: an image, PNG bytes and a file URL.
    const QMimeData &data = *t->platform.clipboardSet;
    const QImage image = qvariant_cast<QImage>(data.imageData());
    QCOMPARE(image.size(), QSize(512, 512)); // no export yet
    const QImage png = QImage::fromData(data.data(QStringLiteral("image/png")), "PNG");
    // The PNG bytes must hold the same image, compared as RGB32.
    QCOMPARE(png.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
    QVERIFY(data.hasUrls());
    // The URL points to a local file of the same size.
    QCOMPARE(QImage(data.urls().first().toLocalFile()).size(), QSize(512, 512));

    // After an export the copy takes its size.
    ExportSettings settings;
    settings.size = 256;
    t->platform.exportAnswers.push_back(settings);
    t->platform.saveAnswers.push_back(dir->filePath(QStringLiteral("a.png")));
    exportAvatar(*t->window);
    QCOMPARE(copyEntry(), QStringLiteral("复制头像（256 × 256，方形）"));
    copyAvatar(*t->window);
    QCOMPARE(qvariant_cast<QImage>(t->platform.clipboardSet->imageData()).size(), QSize(256, 256));
    QCOMPARE(t->platform.notes.back(), QStringLiteral("已复制 256 × 256 头像"));
    // The same settings with round added; the size stays 256.
    settings.round = true;
    t->platform.exportAnswers.push_back(settings);
    t->platform.saveAnswers.push_back(dir->filePath(QStringLiteral("b.png")));
    exportAvatar(*t->window);
    QCOMPARE(copyEntry(), QStringLiteral("复制头像（256 × 256，圆形）"));
    copyAvatar(*t->window);
    // For a round copy the note adds 圆形.
    QCOMPARE(t->platform.notes.back(), QStringLiteral("已复制 256 × 256 圆形头像"));
}

void ExportTest::roundPreviewIsForTheEyeOnly()
{
    // A white background, so dimmed corners show as grey below 200.
    canvas->setBackgroundColour(0x00FFFFFF);
    const QImage before = canvas->snapshot();
    const render::Composition composition = canvas->composition();
    toggleRoundPreview(*t->window);
    QVERIFY(canvas->roundPreview());
    // The screen dims the corners ...
    const QImage shown = tilvane::test::shownOnScreen(canvas);
    QVERIFY2(qGray(shown.pixel(1, 1)) < 200, qPrintable(QString::number(shown.pixel(1, 1), 16)));
    // (51, 5), near the top centre and inside the circle, stays white.
    QCOMPARE(shown.pixel(51, 5), qRgb(255, 255, 255));
    // ... but nothing of the canvas changes, and the save is as before.
    QCOMPARE(canvas->snapshot(), before);
    QCOMPARE(canvas->composition().texts, composition.texts);
    // The save button writes 头像文件.jpg into the desktop folder, compared as RGB32 with before.
    QTest::mouseClick(t->control<QAbstractButton>(names::kSaveButton), Qt::LeftButton);
    QCOMPARE(QImage(QDir(dir->path()).filePath(QStringLiteral("头像文件.jpg"))).convertToFormat(QImage::Format_RGB32), before);
    std::unique_ptr<QMenu> menu(buildCanvasMenu(*t->window, canvas));
    // The menu's check mirrors the preview state.
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("roundPreview"))->isChecked());
    toggleRoundPreview(*t->window);
    QVERIFY(!canvas->roundPreview());
    QCOMPARE(tilvane::test::shownOnScreen(canvas), before);
}

void ExportTest::effectMenus()
{
    std::unique_ptr<QMenu> menu(buildCanvasMenu(*t->window, canvas));
    auto *first = menu->findChild<QMenu *>(QStringLiteral("effects1"));
    auto *second = menu->findChild<QMenu *>(QStringLiteral("effects2"));
    QVERIFY(first && second);
    QCOMPARE(first->title(), QStringLiteral("文字1效果"));
    QCOMPARE(second->title(), QStringLiteral("文字2效果"));
    // Exactly four actions named effect0 to effect3, one for each effect value 0 to 3.
    QCOMPARE(first->findChildren<QAction *>(QRegularExpression(QStringLiteral("^effect\\d$"))).size(), qsizetype(4));
    QVERIFY(first->findChild<QAction *>(QStringLiteral("effect0"))->isChecked());
    // Triggering effect3 in the first menu changes only overlay1.
    first->findChild<QAction *>(QStringLiteral("effect3"))->trigger();
    QCOMPARE(overlay1->effect(), 3);
    QCOMPARE(overlay2->effect(), 0);
    second->findChild<QAction *>(QStringLiteral("effect1"))->trigger();
    QCOMPARE(overlay2->effect(), 1);
    // A rebuilt menu shows the effects as they now stand.
    menu.reset(buildCanvasMenu(*t->window, canvas));
    QVERIFY(menu->findChild<QMenu *>(QStringLiteral("effects1"))->findChild<QAction *>(QStringLiteral("effect3"))->isChecked());
    QVERIFY(!menu->findChild<QMenu *>(QStringLiteral("effects1"))->findChild<QAction *>(QStringLiteral("effect0"))->isChecked());
}

void ExportTest::shortcuts()
{
    // Keys go to the native window, so they pass through the window's shortcut handling as real
    // presses would.
    QWindow *native = t->window->windowHandle();
    auto *edit = t->control<EditBox>(names::kText1Edit);
    // In an edit box Ctrl+C copies its text, never the avatar.
    edit->setText(QStringLiteral("要复制"));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(native, Qt::Key_C, Qt::ControlModifier);
    // The avatar copy is not recorded; the system clipboard holds the edit box's text.
    QVERIFY(!t->platform.clipboardSet);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("要复制"));

    // With focus outside an edit box, Ctrl+C copies the avatar.
    t->control<QWidget>(names::kPictureButton)->setFocus();
    QTest::keyClick(native, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(t->platform.clipboardSet);

    // Ctrl+S saves as the button does, from an edit box too.
    edit->setFocus();
    QTest::keyClick(native, Qt::Key_S, Qt::ControlModifier);
    // The save is reported by one message captioned 生成完毕.
    QCOMPARE(t->platform.messages.size(), size_t(1));
    QCOMPARE(t->platform.messages[0].caption, QStringLiteral("生成完毕"));
    // The edit box's text is left as it was.
    QCOMPARE(edit->text(), QStringLiteral("要复制"));

    QTest::keyClick(native, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+S opens the export dialog: one export request is recorded.
    QCOMPARE(t->platform.exportRequests.size(), size_t(1));
}

QTEST_MAIN(ExportTest)
#include "test_export.moc"
