// The command line: help and version, `tilvane render` with its options, the
// batch, its errors, and equal pixels with the window for equal settings.
#include "controls/ColourPicker.h"
#include "controls/EditBox.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "core/FontChoice.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tilvane;
using tilvane::test::TestWindow;

namespace {

struct Run {
    int code = -1;
    QByteArray out;
    QString err;
};

// Starts the built binary in `folder` with `args` and collects its exit code, raw stdout and UTF-8
// decoded stderr. `lang` sets the locale the help text and messages are chosen by. A non-empty
// `platform` picks the Qt platform plugin through QT_QPA_PLATFORM.
Run tilvaneRun(const QStringList &args, const QString &folder, const QByteArray &lang = "C.UTF-8",
               const QString &platform = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY")); // no display needed
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    // LC_ALL overrides LANG for every category, so both get the same value to make the locale
    // certain.
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(lang));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TILVANE_BINARY), args);
    Run run;
    // After 60 seconds without finishing, the default Run is returned with code -1 and empty
    // output. The QProcess destructor then kills the child.
    if (!process.waitForFinished(60000))
        return run;
    // A crash also gives -1, which matches none of the codes the tests expect (0, 1, 2, 255).
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Asks ImageMagick's identify for format, width and height, for example "PNG 512 512". If identify
// fails or prints nothing, the result is an empty string and the caller's comparison fails.
QString magickDescription(const QString &path)
{
    QProcess magick;
    magick.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
    magick.waitForFinished(20000);
    return QString::fromLatin1(magick.readAllStandardOutput()).trimmed();
}

// Counts pixels whose red, green and blue each lie within `tolerance` of `colour`; alpha is
// ignored. With tolerance 24 and red (255,0,0), a pixel (240,10,5) counts but (200,0,0) does not.
int countNear(const QImage &image, QRgb colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance
                && std::abs(qBlue(p) - qBlue(colour)) <= tolerance)
                ++n;
        }
    return n;
}

} // namespace

// init gives every test function a fresh temporary folder. Assigning the new unique_ptr deletes
// the previous QTemporaryDir, which removes that folder.
class CliTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void helpAndVersion_data();
    void helpAndVersion();
    void renders_data();
    void renders();
    void defaultsEqualTheSaveButton();
    void sameSettingsAsTheWindow();
    void batchGoesOnPastABadRow();
    void batchKeepsRowsApartAndInOrder();
    void errors_data();
    void errors();
    void windowWithoutADisplay();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

// QSKIP in initTestCase skips every test function in the class, not only those that call identify
// or convert.
void CliTest::initTestCase()
{
    tilvane::setUpApplication();
    if (QStandardPaths::findExecutable(QStringLiteral("identify")).isEmpty())
        QSKIP("ImageMagick is not installed (tools/deps.sh test installs it)");
}

// Each row gives a command, the locale it runs in, and a piece that stdout must contain. The zh_CN
// row checks that the help is translated.
void CliTest::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("expected");
    // Only the start of the version line is checked.
    QTest::newRow("version") << QStringList{"--version"} << QByteArray("C.UTF-8") << "tilvane 0.";
    QTest::newRow("help in English") << QStringList{"--help"} << QByteArray("C.UTF-8") << "Make a square avatar with text.";
    QTest::newRow("help in Chinese") << QStringList{"--help"} << QByteArray("zh_CN.UTF-8") << "制作带文字的方形头像";
    QTest::newRow("render help") << QStringList{"render", "--help"} << QByteArray("C.UTF-8") << "--shape <square|round>";
}

void CliTest::helpAndVersion()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, lang);
    QFETCH(QString, expected);
    const Run run = tilvaneRun(args, dir->path(), lang);
    QCOMPARE(run.code, 0);
    // On failure the whole stdout is printed as the message.
    QVERIFY2(QString::fromUtf8(run.out).contains(expected), run.out.constData());
}

// `magick` is the format name identify reports, and `side` the expected width and height. A BMP is
// reported as BMP3.
void CliTest::renders_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("magick");
    QTest::addColumn<int>("side");
    QTest::addColumn<QRgb>("ink"); // a colour that must cover some pixels
    // No --size is given here, so 102 is the default side.
    QTest::newRow("defaults as BMP") << QStringList{} << "a.bmp" << "BMP3" << 102 << qRgb(128, 128, 128);
    QTest::newRow("red text, 512 PNG") << QStringList{"--text1", "头像", "--colour1", "红色", "--size", "512"} << "a.png"
                                       << "PNG" << 512 << qRgb(255, 0, 0);
    QTest::newRow("English colour, JPEG") << QStringList{"--text2", "Hi", "--colour2", "Blue", "--background", "#FFFF00"}
                                          << "a.jpeg" << "JPEG" << 102 << qRgb(255, 255, 0);
    QTest::newRow("round WebP") << QStringList{"--shape", "round", "--size", "300", "--background", "navy"} << "a.webp"
                                << "WEBP" << 300 << qRgb(0, 0, 128);
    QTest::newRow("font, place, effect") << QStringList{"--text1", "文字1", "--font1", "WenQuanYi Micro Hei,20,bold",
                                                        "--pos1", "4,4", "--effect1", "3", "--colour1", "#00FF00",
                                                        "--size", "204"}
                                         << "a.png" << "PNG" << 204 << qRgb(0, 255, 0);
}

void CliTest::renders()
{
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(QString, magick);
    QFETCH(int, side);
    QFETCH(QRgb, ink);
    // `-o` goes last and is relative to the working directory, which is the temporary folder.
    const Run run = tilvaneRun(QStringList{"render"} + args + QStringList{"-o", file}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QString path = QDir(dir->path()).filePath(file);
    // `.arg(magick)` fills %1, then `.arg(side)` fills both %2 markers, giving for example "WEBP
    // 300 300".
    QCOMPARE(magickDescription(path), QStringLiteral("%1 %2 %2").arg(magick).arg(side));
    QProcess convert;
    // ImageMagick decodes every format, JPEG and WebP included, and writes 32-bit PNG to stdout,
    // so Qt only has to read PNG.
    convert.start(QStringLiteral("convert"), {path, QStringLiteral("png32:-")});
    convert.waitForFinished(20000);
    const QImage pixels = QImage::fromData(convert.readAllStandardOutput(), "PNG");
    // More than side/4 pixels must be near the ink; for side 512 that is at least 129. The
    // tolerance of 24 allows for lossy JPEG and WebP changes.
    QVERIFY(countNear(pixels, ink, 24) > side / 4);
}

void CliTest::defaultsEqualTheSaveButton()
{
    // The window starts with its captions; the command line draws only the texts given.
    const Run run = tilvaneRun({"render", "--text1", "文字1", "--text2", "文字2", "--size", "102", "-o", "x.bmp"}, dir->path());
    QCOMPARE(run.code, 0);
    // A fresh window is then saved with its Save button, and its file must equal the command
    // line's BMP byte for byte.
    auto t = TestWindow::create();
    QVERIFY(t);
    QTemporaryDir desktop;
    // The platform's desktop is pointed at a temporary folder, so Save writes there.
    t->platform.desktop = desktop.path();
    QTest::mouseClick(t->control<QAbstractButton>(names::kSaveButton), Qt::LeftButton);
    // This is the name the Save button writes on the desktop.
    QFile saved(QDir(desktop.path()).filePath(QStringLiteral("头像文件.jpg")));
    QFile made(QDir(dir->path()).filePath(QStringLiteral("x.bmp")));
    QVERIFY(saved.open(QIODevice::ReadOnly) && made.open(QIODevice::ReadOnly));
    QCOMPARE(made.readAll(), saved.readAll());
}

void CliTest::sameSettingsAsTheWindow()
{
    // A picture, both texts, their colours and a font, set through the window's handlers.
    QImage photo(QSize(160, 120), QImage::Format_RGB32);
    // The photo is a flat colour and not square.
    photo.fill(qRgb(30, 140, 60));
    const QString picture = QDir(dir->path()).filePath(QStringLiteral("photo.png"));
    QVERIFY(photo.save(picture));
    auto t = TestWindow::create();
    QVERIFY(t);
    // The queued answer is what the picture button's file dialog returns.
    t->platform.fileAnswers.push_back(picture);
    t->control<QAbstractButton>(names::kPictureButton)->click();
    // The snapshot must wait until the canvas has loaded the picture.
    QVERIFY(tilvane::test::waitForLoads(t->control<QWidget>(names::kCanvas)));
    t->control<EditBox>(names::kText1Edit)->setText(QStringLiteral("张三"));
    t->control<EditBox>(names::kText2Edit)->setText(QStringLiteral("Zhang"));
    t->control<ColourPicker>(names::kText1ColourPicker)->setColour(0x000000FF);
    // Emitting colourChanged runs the window's handler for the change, as a pick in the picker
    // would.
    emit t->control<ColourPicker>(names::kText1ColourPicker)->colourChanged(0x000000FF);
    FontDialogChoice font;
    font.faceName = QStringLiteral("WenQuanYi Micro Hei");
    font.heightPixels = -16; // 12 points at 96 dpi
    // Weight 700 with the 12-point height is what "WenQuanYi Micro Hei,12,bold" gives on the
    // command line below.
    font.weight = 700;
    // The queued choice answers the font dialog that the Font 2 button opens.
    t->platform.fontAnswers.push_back(font);
    t->control<QAbstractButton>(names::kFont2Button)->click();
    const QImage window = t->control<PictureBox>(names::kCanvas)->snapshot();

    const Run run = tilvaneRun({"render", "--picture", picture, "--text1", "张三", "--text2", "Zhang", "--colour1", "red",
                                "--font2", "WenQuanYi Micro Hei,12,bold", "-o", "same.png"},
                               dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QImage made(QDir(dir->path()).filePath(QStringLiteral("same.png")));
    // QImage equality also compares formats, so the loaded PNG is converted to RGB32 first.
    QCOMPARE(made.convertToFormat(QImage::Format_RGB32), window);
}

void CliTest::batchGoesOnPastABadRow()
{
    QFile csv(QDir(dir->path()).filePath(QStringLiteral("team.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // Rows are traced as follows. A quoted "Alice, A." keeps its comma. "../escape" is written
    // inside out as _escape.png. A bad colour and a missing picture each fail. An empty name falls
    // back to the text, giving Erin.png. A repeated "alice" becomes alice-2.
    csv.write("name,text1,colour1,picture\n"
              "alice,\"Alice, A.\",red,\n"
              "../escape,Bob,blue,\n"
              "carol,Carol,no such colour,\n"
              "dave,Dave,green,missing.jpg\n"
              ",Erin,white,\n"
              "alice,Alice again,black,\n");
    csv.close();
    const Run run = tilvaneRun({"render", "--batch", "team.csv", "--out-dir", "out", "--size", "256"}, dir->path());
    // Exit code 1 means the batch ran but some rows failed, unlike the 2 for refused arguments in
    // errors().
    QCOMPARE(run.code, 1);
    QDir out(QDir(dir->path()).filePath(QStringLiteral("out")));
    QStringList made = out.entryList(QDir::Files);
    made.sort();
    QStringList expected{"_escape.png", "alice-2.png", "alice.png", "Erin.png"};
    expected.sort();
    QCOMPARE(made, expected);
    QCOMPARE(QImage(out.filePath(QStringLiteral("alice.png"))).size(), QSize(256, 256));
    // No file may land beside the out folder.
    QVERIFY(!QFile::exists(QDir(dir->path()).filePath(QStringLiteral("escape.png"))));
    QVERIFY2(run.err.contains(QStringLiteral("made 4, failed 2")), qPrintable(run.err));
    QVERIFY(run.err.contains(QStringLiteral("no such colour")));
    QVERIFY(run.err.contains(QStringLiteral("missing.jpg")));
}

// Avatars are encoded and written while the next rows render: each file is
// still its own row's, and failures (a bad row, or a write that fails later)
// are reported in row order.
void CliTest::batchKeepsRowsApartAndInOrder()
{
    // Rows with i % 9 == 4 (4, 13, 22, 31) are bad. Row 17 is blocked by a folder. That makes 5
    // failed and 35 made.
    const int rows = 40;
    QByteArray table = "name,text1,background\n";
    for (int i = 0; i < rows; ++i) {
        if (i % 9 == 4)
            table += QByteArray("bad") + QByteArray::number(i) + ",x,no such colour\n";
        else
            table += QByteArray("row") + QByteArray::number(i) + ",第" + QByteArray::number(i) + "行,#"
                     + QByteArray::number(0x100000 + i * 0x030507, 16).right(6) + "\n";
    }
    QFile csv(QDir(dir->path()).filePath(QStringLiteral("rows.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write(table);
    csv.close();
    // A folder where row 17's file would go: its write fails.
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("out/row17.png")));

    const Run run = tilvaneRun({"render", "--batch", "rows.csv", "--out-dir", "out", "--size", "64"}, dir->path());
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("made 35, failed 5")), qPrintable(run.err));
    qsizetype last = -1;
    // Messages number file lines with the header as row 1, so data row i is "row i+2". An absent
    // message gives -1, and the first check is against last = -1, so an absent message always
    // fails.
    for (const char *row : {"row 6 (bad4)", "row 15 (bad13)", "row 19 (row17)", "row 24 (bad22)", "row 33 (bad31)"}) {
        const qsizetype at = run.err.indexOf(QLatin1String(row));
        QVERIFY2(at > last, row);
        last = at;
    }
    const QDir out(QDir(dir->path()).filePath(QStringLiteral("out")));
    for (int i = 0; i < rows; ++i) {
        // Bad rows and row 17 have no file.
        if (i % 9 == 4 || i == 17)
            continue;
        const QImage made(out.filePath(QStringLiteral("row%1.png").arg(i)));
        QCOMPARE(made.size(), QSize(64, 64));
        // Masking off alpha, the top-left pixel must be that row's own background, so no file
        // carries another row's settings.
        QCOMPARE(made.pixel(0, 0) & 0xFFFFFF, QRgb(0x100000 + i * 0x030507) & 0xFFFFFF);
    }
    // Byte for byte what the same row makes alone.
    const Run alone = tilvaneRun({"render", "--text1", "第23行", "--background", "#" + QString::number(0x100000 + 23 * 0x030507, 16).right(6),
                                  "--size", "64", "-o", "alone.png"},
                                 dir->path());
    QCOMPARE(alone.code, 0);
    QFile a(QDir(dir->path()).filePath(QStringLiteral("alone.png")));
    QFile b(out.filePath(QStringLiteral("row23.png")));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), a.readAll());
}

// Each row is a refused command and a piece that its single error line must name.
void CliTest::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown option") << QStringList{"render", "--bogus", "-o", "x.png"} << "bogus";
    QTest::newRow("unknown colour") << QStringList{"render", "--colour1", "mauve-ish", "-o", "x.png"} << "mauve-ish";
    QTest::newRow("missing picture") << QStringList{"render", "--picture", "nope.jpg", "-o", "x.png"} << "nope.jpg";
    QTest::newRow("size too big") << QStringList{"render", "--size", "4096", "-o", "x.png"} << "--size";
    QTest::newRow("effect out of range") << QStringList{"render", "--effect2", "4", "-o", "x.png"} << "--effect2";
    QTest::newRow("unknown ending") << QStringList{"render", "-o", "x.tiff"} << "x.tiff";
    QTest::newRow("missing folder") << QStringList{"render", "-o", "no/such/folder/x.png"} << "x.png";
    QTest::newRow("no output") << QStringList{"render", "--text1", "a"} << "-o";
    QTest::newRow("bad font") << QStringList{"render", "--font1", "宋体", "-o", "x.png"} << "--font1";
    // Without `render`, file arguments go to the window, which opens only one.
    QTest::newRow("two pictures for the window") << QStringList{"a.png", "b.png"} << "one";
}

void CliTest::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const Run run = tilvaneRun(args, dir->path());
    // Code 2, one line on stderr, and an empty folder: nothing is written, not even a partial
    // file.
    QCOMPARE(run.code, 2);
    // Trimming drops the final newline. Empty stderr splits into one empty line, which then fails
    // the contains check.
    const QStringList lines = run.err.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), qsizetype(1));
    QVERIFY2(lines.first().contains(says), qPrintable(run.err));
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Started where there is no display (over ssh, say), the window cannot open:
// Qt's reason and a hint, and a plain exit rather than an abort.
void CliTest::windowWithoutADisplay()
{
    // QT_QPA_PLATFORM=xcb with DISPLAY removed makes the window's start fail. Exit code 255 and
    // both messages are required.
    const Run run = tilvaneRun({}, dir->path(), "C.UTF-8", QStringLiteral("xcb"));
    QCOMPARE(run.code, 255);
    QVERIFY2(run.err.contains(QStringLiteral("could not connect to display")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("\"tilvane render\" makes avatars without a display")), qPrintable(run.err));
}

QTEST_MAIN(CliTest)
#include "test_cli.moc"
