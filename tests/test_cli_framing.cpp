// The framing options of `tilvane render`: the same framing on the command
// line and in the window gives equal pixels; batch rows take them as
// defaults; malformed values are refused in one line with nothing written.
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "decode/Framing.h"
#include "render/Avatar.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tilvane;
using decode::Framing;
using tilvane::test::TestWindow;

// Checks the render command's framing options by framing a quadrant picture in a test window and
// then running the program binary in a scratch folder with the matching options, expecting equal
// pixels. A batch run with framing options is compared with a single run, and malformed values
// must end with status 2, one error line and an empty folder. The metatype declaration lets
// Framing travel through QTest data columns to QFETCH. init gives each test function and each data
// row a fresh temporary directory, so files from one row never satisfy another.
Q_DECLARE_METATYPE(tilvane::decode::Framing)

namespace {

// The code stays -1 when the run times out or crashes, so checks for 0 or 2 fail in those cases.
struct Run {
    int code = -1;
    QString err;
};

// Relative names such as out.png resolve against folder; with DISPLAY removed no window server is
// reached, and the C.UTF-8 locale keeps messages in English.
Run tilvaneRun(const QStringList &args, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TILVANE_BINARY), args);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    // A crash reports -1 rather than the meaningless exitCode of an abnormal exit.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Four coloured quadrants: any framing shows where they land.
QImage quadrants(QSize size)
{
    // With 320x200 the split is at x=160 and y=100: red top-left, green top-right, blue
    // bottom-left, yellow bottom-right, so any turn or mirror moves colours to other corners.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, y < size.height() / 2 ? (x < size.width() / 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                                       : (x < size.width() / 2 ? qRgb(0, 0, 255) : qRgb(255, 255, 0)));
    return image;
}

} // namespace

class CliFramingTest : public QObject {
    Q_OBJECT
private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void equalsTheWindow_data();
    void equalsTheWindow();
    void batchRowsTakeTheFraming();
    void errors_data();
    void errors();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void CliFramingTest::equalsTheWindow_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<int>("size");
    // An empty option list must match the default Framing, which is fit.
    QTest::newRow("default is fit") << QStringList{} << Framing{} << 102;
    Framing fill;
    fill.start = decode::FramingStart::Fill;
    QTest::newRow("fill") << QStringList{"--fill"} << fill << 102;
    // Copied from fill, so this row also starts by filling.
    Framing all = fill;
    all.zoom = 2;
    all.centreX = 0.3;
    all.centreY = 0.2;
    all.rotation = 90;
    all.mirror = true;
    QTest::newRow("zoomed, centred, turned, mirrored")
        << QStringList{"--fill", "--zoom", "2", "--centre", "0.3,0.2", "--rotate", "90", "--mirror"} << all << 102;
    QTest::newRow("the same at 300") << QStringList{"--fill", "--zoom", "2", "--centre", "0.3,0.2", "--rotate", "90",
                                                    "--mirror", "--size", "300"}
                                     << all << 300;
    // The out-of-range zoom and centre go unchanged to both sides; the row passes only if the
    // command line treats them as the canvas does.
    Framing limited;
    limited.zoom = 1000;
    limited.centreX = -5;
    QTest::newRow("limited as the window limits") << QStringList{"--zoom", "1000", "--centre", "-5,0.5"} << limited << 102;
}

void CliFramingTest::equalsTheWindow()
{
    QFETCH(QStringList, options);
    QFETCH(Framing, framing);
    QFETCH(int, size);
    const QString picture = QDir(dir->path()).filePath(QStringLiteral("photo.jpg"));
    // JPEG is lossy, but both sides decode the same saved bytes, so the loss is shared.
    QVERIFY(quadrants(QSize(320, 200)).save(picture, "JPEG", 95));
    auto t = TestWindow::create();
    QVERIFY(t);
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    // The picture alone: the texts' default font follows the platform.
    t->control<TextOverlay>(names::kOverlay1)->setCaption(QString());
    // Both captions are emptied here and passed as "" on the command line below, so only the
    // picture reaches the pixels.
    t->control<TextOverlay>(names::kOverlay2)->setCaption(QString());
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    canvas->setPictureBytes(file.readAll());
    canvas->setFraming(framing);
    // The reference image, rendered from the canvas's composition at the row's size.
    const QImage window = render::renderAvatar(canvas->composition(), size);
    // The canvas snapshot is compared only for rows at 102; the 300 row checks the command line
    // against renderAvatar alone.
    if (size == 102) {
        // QTRY_VERIFY polls (up to five seconds by default) until the sharper rendering is done,
        // so the snapshot is not an interim one.
        QTRY_VERIFY(!canvas->sharperPending());
        QCOMPARE(canvas->snapshot(), window);
    }

    const Run run = tilvaneRun(QStringList{"render", "--picture", picture, "--text1", "", "--text2", "", "-o", "out.png"}
                                   + options,
                               dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QImage made(QDir(dir->path()).filePath(QStringLiteral("out.png")));
    // Converted to RGB32 because a loaded PNG may come in another format, and QImage equality also
    // compares formats.
    QCOMPARE(made.convertToFormat(QImage::Format_RGB32), window);
}

void CliFramingTest::batchRowsTakeTheFraming()
{
    const QString picture = QDir(dir->path()).filePath(QStringLiteral("photo.png"));
    QVERIFY(quadrants(QSize(300, 200)).save(picture));
    QFile csv(QDir(dir->path()).filePath(QStringLiteral("rows.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // The picture column names photo.png relative to the working folder; the name column gives
    // out/one.png and out/two.png.
    csv.write("name,picture\none,photo.png\ntwo,photo.png\n");
    csv.close();
    const QStringList framing{"--fill", "--rotate", "270", "--zoom", "1.5"};
    Run run = tilvaneRun(QStringList{"render", "--batch", "rows.csv", "--out-dir", "out"} + framing, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // A single render with the same options is the reference both batch rows must equal.
    run = tilvaneRun(QStringList{"render", "--picture", "photo.png", "-o", "single.png"} + framing, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QImage single(QDir(dir->path()).filePath(QStringLiteral("single.png")));
    QCOMPARE(QImage(QDir(dir->path()).filePath(QStringLiteral("out/one.png"))), single);
    QCOMPARE(QImage(QDir(dir->path()).filePath(QStringLiteral("out/two.png"))), single);
    // And it is not the unframed avatar.
    run = tilvaneRun({"render", "--picture", "photo.png", "-o", "plain.png"}, dir->path());
    QVERIFY(run.code == 0);
    QVERIFY(QImage(QDir(dir->path()).filePath(QStringLiteral("plain.png"))) != single);
}

void CliFramingTest::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    // Each row names the option the one-line message must mention; fit and fill together blame
    // --fill.
    QTest::newRow("fit and fill") << QStringList{"--fit", "--fill"} << "--fill";
    QTest::newRow("zoom of 0") << QStringList{"--zoom", "0"} << "--zoom";
    QTest::newRow("negative zoom") << QStringList{"--zoom", "-2"} << "--zoom";
    QTest::newRow("malformed zoom") << QStringList{"--zoom", "2x"} << "--zoom";
    QTest::newRow("zoom not a number") << QStringList{"--zoom", "nan"} << "--zoom";
    QTest::newRow("centre with one value") << QStringList{"--centre", "0.5"} << "--centre";
    QTest::newRow("centre not numbers") << QStringList{"--centre", "a,b"} << "--centre";
    QTest::newRow("rotation off the list") << QStringList{"--rotate", "45"} << "--rotate";
    QTest::newRow("rotation of a full turn") << QStringList{"--rotate", "360"} << "--rotate";
}

void CliFramingTest::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    // No picture is given and x.png must not appear.
    const Run run = tilvaneRun(QStringList{"render", "-o", "x.png"} + args, dir->path());
    QCOMPARE(run.code, 2);
    // trimmed drops the final newline, so a one-line message splits into exactly one element.
    const QStringList lines = run.err.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), qsizetype(1));
    QVERIFY2(lines.first().contains(says), qPrintable(run.err));
    // The folder must stay empty: no x.png and no temporary file.
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(CliFramingTest)
#include "test_cli_framing.moc"
