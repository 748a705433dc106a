// At twice the pixel density (QT_SCALE_FACTOR=2, set before the application
// starts): what the program draws itself into pixmaps is drawn at the
// screen's ratio, not scaled up from 1x; and the avatar stays one pixel per
// canvas pixel. (The saved file is compared with a 1x save end to end.)

#include "app/Startup.h"
#include "controls/FontDialog.h"
#include "controls/PictureBox.h"
#include "core/Colour.h"
#include "core/ControlNames.h"
#include "render/Avatar.h"
#include "platform/QtPlatform.h"
#include "testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QTimer>

using namespace tilvane;

class HiDpiTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fontDialogColourSwatchesAreSharp();
    void snapshotIsOneToOne();
    void gradientAndArcsAtTheScreensRatio();
};

void HiDpiTest::initTestCase()
{
    setUpApplication();
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void HiDpiTest::fontDialogColourSwatchesAreSharp()
{
    QtPlatform platform(showFontDialog);
    QWidget owner;
    struct Swatch {
        QString name;
        QColor colour;
        QPixmap pixmap;
    };
    QList<Swatch> swatches;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (auto *box = dialog->findChild<QComboBox *>(QStringLiteral("colourBox")))
            for (int i = 0; i < box->count(); ++i)
                if (!box->itemIcon(i).isNull())
                    swatches.append({box->itemText(i), toQColor(box->itemData(i).toUInt()),
                                     box->itemIcon(i).pixmap(QSize(16, 12))});
        dialog->reject();
    });
    platform.chooseFont(&owner, FontDialogRequest{});
    QVERIFY(!swatches.isEmpty());
    for (const Swatch &swatch : swatches) {
        const QPixmap &pixmap = swatch.pixmap;
        const QString &what = swatch.name;
        QVERIFY2(pixmap.devicePixelRatio() == 2.0, qPrintable(what));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(32, 24));
        // A frame one logical pixel wide, two device pixels, in one grey; the
        // colour right inside it, unblended.
        for (const QPoint frame : {QPoint(0, 0), QPoint(1, 1), QPoint(31, 23), QPoint(30, 22), QPoint(30, 12)})
            QVERIFY2(QColor(image.pixel(frame)) == QColor(Qt::darkGray), qPrintable(what));
        for (const QPoint inside : {QPoint(2, 2), QPoint(29, 21), QPoint(16, 12)})
            QVERIFY2(QColor(image.pixel(inside)) == swatch.colour, qPrintable(what));
    }
}

void HiDpiTest::snapshotIsOneToOne()
{
    auto t = test::TestWindow::create();
    QVERIFY(t);
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    canvas->setBackgroundColour(0x000000FF);
    const QImage snapshot = canvas->snapshot();
    QCOMPARE(snapshot.size(), QSize(102, 102));
    QCOMPARE(snapshot.devicePixelRatio(), 1.0);
    // The red background shows in every pixel the overlays leave free.
    QCOMPARE(QColor(snapshot.pixel(0, 0)), QColor(Qt::red));
    QCOMPARE(QColor(snapshot.pixel(101, 101)), QColor(Qt::red));
}

void HiDpiTest::gradientAndArcsAtTheScreensRatio()
{
    auto t = test::TestWindow::create();
    QVERIFY(t);
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    document::Document &document = t->window->document();
    document.setCaption(1, QString());
    document.setCaption(0, QStringLiteral("HIGH DPI"));
    document.moveText(0, QPoint(20, 2));
    document.setArc(0, render::TextArc::Top);
    const render::BackgroundGradient gradient{render::BackgroundGradient::Kind::Linear, 0x00FFFFFF, 60};
    document.setGradient(gradient);
    // The avatar is one pixel per canvas pixel still: the renderer's 102.
    QCOMPARE(canvas->snapshot(), render::renderAvatar(document.composition(), 102));
    // Painted at the screen's ratio (as into the backing store) the gradient
    // is drawn at its own 204 pixels, not the 102 doubled: the lower rows,
    // which the arc leaves alone, are exactly the 204 gradient's.
    QImage screen(204, 204, QImage::Format_RGB32);
    screen.setDevicePixelRatio(2);
    canvas->render(&screen);
    screen.setDevicePixelRatio(1);
    const QImage sharp = render::backgroundImage(204, QColor(0x80, 0x80, 0x80), gradient);
    QCOMPARE(screen.copy(0, 160, 204, 44), sharp.copy(0, 160, 204, 44));
    const QImage doubled = render::backgroundImage(102, QColor(0x80, 0x80, 0x80), gradient).scaled(204, 204);
    QVERIFY(screen.copy(0, 160, 204, 44) != doubled.copy(0, 160, 204, 44));
}

int main(int argc, char **argv)
{
    // Read once, when the application starts; CTest's environment is the
    // same for every test program, so the scale is set here.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    HiDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hidpi.moc"
