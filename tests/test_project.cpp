// Project files (.tilvane): a composition saved and opened again exactly, the
// file's layout, damaged, foreign and hostile files refused with a message
// naming the file and the fault, saving that fails safely; the command line's
// project render and template batch; the thumbnailer; the MIME entry.
#include "core/Colour.h"
#include "core/Gbk.h"
#include "decode/Framing.h"
#include "document/DefaultComposition.h"
#include "document/ProjectFile.h"
#include "document/Zip.h"
#include "encode/Encoders.h"
#include "render/Avatar.h"
#include "FixtureWriters.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <future>
#include <sys/stat.h>

using namespace tilvane;
using document::ProjectProblem;
using render::Composition;

// Registers Composition with Qt's metatype system, so data columns can hold whole compositions and
// QFETCH can copy them into each row's run.
Q_DECLARE_METATYPE(tilvane::render::Composition)

using tilvane::test::readAll;

namespace {

// Two folders above the fixtures folder is the tree that holds data/, where mimeEntry finds the
// MIME XML, the desktop entry and the thumbnailer file.
const QString kSourceDir = QStringLiteral(TILVANE_FIXTURES "/../..");

bool writeAll(const QString &path, const QByteArray &bytes)
{
    // Opens for writing, truncating any file already there, so a row's bytes fully replace what an
    // earlier step wrote at the same path.
    QFile file(path);
    // True only when the file opened and every byte went out. A short write counts as failure, so
    // a QVERIFY around it stops the test before a partial fixture is opened.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file under folder, with its bytes: what "nothing changed" compares.
QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    // Hidden and system files are listed as well, so a leftover temporary file starting with a dot
    // still shows up as a difference between two snapshots.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are full paths and values are bytes, so a renamed, added, removed or rewritten file
        // makes two snapshots unequal.
        contents.insert(path, QFileInfo(path).isFile() ? readAll(path) : QByteArray());
    }
    return contents;
}

using fixtures::crc32Of;
using fixtures::deflatedZeros;
using RawEntry = fixtures::ZipEntry;
// Local names for the fixture writers, so the rows below read as stored(name, bytes) and
// deflatedEntry(name, bytes).
const auto stored = fixtures::storedEntry;
const auto deflatedEntry = fixtures::deflatedEntry;
// beforeEnd goes straight to the fixture writer. badProjects_data passes a ZIP64 locator through
// it.
QByteArray zipOf(const QList<RawEntry> &entries, const QByteArray &beforeEnd = {})
{
    return fixtures::zipFile(entries, beforeEnd);
}

// Appends value least significant byte first, the order ZIP fields use. For example, le(out,
// 0x07064b50, 4) appends the bytes 50 4B 06 07.
void le(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// ---- compositions -------------------------------------------------------------

QByteArray jpegPhoto(int width, int height)
{
    // A gradient photo: red rises with x, green with y, and blue checks 20-pixel squares. For
    // example, at x = 25 and y = 5, 25/20 + 5/20 = 1 is odd, so blue is 200.
    return fixtures::jpegFile({width, height, 3, 90, false}, [width, height](int y, std::uint8_t *row) {
        for (int x = 0; x < width; ++x) {
            row[3 * x] = std::uint8_t(255 * x / width);
            row[3 * x + 1] = std::uint8_t(255 * y / height);
            row[3 * x + 2] = std::uint8_t((x / 20 + y / 20) % 2 ? 200 : 40);
        }
    });
}

FontRecord fontNamed(const char *face, int height, int weight)
{
    FontRecord record;
    record.height = height;
    record.weight = weight;
    record.charSet = 134;
    // The face goes in as GBK bytes from toGbk, the form the record keeps. fileLayout and
    // badProjects show that the file stores the face as text.
    record.setFaceBytes(toGbk(QString::fromUtf8(face)));
    return record;
}

Composition withTexts()
{
    // Starting from the default composition means only the fields set below differ from what the
    // window starts with.
    Composition c = document::defaultComposition();
    c.background = colourRef(0x33, 0x66, 0xCC);
    c.texts[0].caption = QStringLiteral("张三");
    c.texts[0].colour = colourRef(255, 255, 255);
    c.texts[0].effect = render::TextEffect::Raised;
    c.texts[0].outline = true;
    c.texts[0].outlineColour = colourRef(255, 255, 0);
    // Emoji lie outside the Basic Multilingual Plane, and one of them carries a skin-tone
    // modifier, so captions with surrogate pairs and combined sequences must come back unchanged.
    c.texts[1].caption = QString::fromUtf8("Hello 😀👍🏽");
    c.texts[1].colour = colourRef(200, 0, 0);
    FontRecord font = fontNamed("黑体", -20, 700);
    font.italic = 1;
    font.underline = 1;
    c.texts[1].font = font;
    c.texts[1].effect = render::TextEffect::Shadow;
    // A negative x puts the text partly off the canvas's left edge. The round trip must keep it
    // exactly, without clamping it.
    c.texts[1].rect.moveTopLeft(QPoint(-5, 60));
    return c;
}

Composition framedPhoto()
{
    Composition c = document::defaultComposition();
    c.pictureBytes = jpegPhoto(300, 200);
    // An absolute path with non-ASCII characters. fileLayout checks that picture.name in the JSON
    // equals it exactly.
    c.pictureName = QStringLiteral("/home/someone/照片.jpg");
    decode::Framing framing;
    framing.rotation = 90;
    framing.mirror = true;
    framing.start = decode::FramingStart::Fill;
    framing.zoom = 1.5;
    framing.centreX = 0.3;
    framing.centreY = 0.6;
    // The framing is put through limitFraming for the 300×200 picture before it is stored.
    // roundTrip compares the reopened composition with this value field by field.
    c.framing = decode::limitFraming(QSize(300, 200), framing);
    c.texts[0].caption = QStringLiteral("照片");
    c.texts[0].effect = render::TextEffect::WhiteCopy;
    return c;
}

Composition transparentOverButtonFace()
{
    Composition c = document::defaultComposition();
    // The button face colour shows through the PNG's transparent pixels, so the renders before and
    // after compare the blending too.
    c.background = kButtonFaceColour;
    c.pictureBytes = readAll(QStringLiteral(TILVANE_TESTIMAGES "/pngsuite/basn6a08.png"));
    // A record as a foreign font chooser might leave it: a flag byte of 2,
    // bytes after the face's terminating zero, odd precisions.
    FontRecord odd = fontNamed("宋体", 16, 400);
    odd.italic = 2;
    odd.charSet = 0;
    odd.outPrecision = 7;
    odd.quality = 5;
    odd.faceName[30] = 'x';
    c.texts[0].font = odd;
    c.texts[0].caption = QStringLiteral("透明");
    // The second text has no font record at all, so the file must also keep a text without one.
    c.texts[1].font.reset();
    c.texts[1].caption = QStringLiteral("默认字体，不折行");
    c.texts[1].wordWrap = false;
    c.texts[1].hAlign = 2;
    c.texts[1].vAlign = 0;
    return c;
}

// Texts along the circle over a gradient, the picture between: every value
// of the two settings that a file keeps.
Composition arcsOnGradient(render::BackgroundGradient::Kind kind)
{
    // Keeps withTexts' captions, fonts, effects and outline, then adds a picture, both arcs and a
    // gradient.
    Composition c = withTexts();
    c.pictureBytes = readAll(QStringLiteral(TILVANE_TESTIMAGES "/pngsuite/basn6a08.png"));
    c.texts[0].arc = render::TextArc::Top;
    c.texts[0].rect.moveTopLeft(QPoint(20, 4));
    c.texts[1].arc = render::TextArc::Bottom;
    // The gradient's kind, colour and angle. An angle of 135 is accepted, while badProjects shows
    // 360 refused.
    c.gradient = {kind, colourRef(250, 200, 40), 135};
    return c;
}

Composition animatedGif()
{
    Composition c = document::defaultComposition();
    // roundTrip renders this one at frame 2, so the saved bytes must keep every frame, not just
    // the first.
    c.pictureBytes = readAll(QStringLiteral(TILVANE_TESTIMAGES "/gif-test-suite/gifs/animated_loop.gif"));
    c.pictureName = QStringLiteral("animated_loop.gif");
    c.texts[1].caption = QStringLiteral("动图");
    return c;
}

// A small valid project's parts, for the table of bad ones to spoil.
struct Parts {
    // The content a good project's mimetype entry holds. The "another mimetype" row swaps it for
    // application/zip.
    QByteArray mimetype = "application/x-tilvane";
    QJsonObject json;
    QByteArray picture;
};

Parts goodParts()
{
    Parts parts;
    Composition c = document::defaultComposition();
    c.pictureBytes = readAll(QStringLiteral(TILVANE_TESTIMAGES "/pngsuite/basn2c08.png"));
    c.pictureName = QStringLiteral("small.png");
    parts.picture = c.pictureBytes;
    // compositionJson is told the picture lives in "picture.png", the entry projectOf stores it
    // under. Parsing back into an object lets the rows spoil single values.
    parts.json = QJsonDocument::fromJson(document::compositionJson(c, QStringLiteral("picture.png"))).object();
    return parts;
}

QByteArray jsonBytes(const QJsonObject &json) { return QJsonDocument(json).toJson(); }

QByteArray projectOf(const Parts &parts)
{
    // Entry order and methods: mimetype stored first, then composition.json deflated, then the
    // picture stored.
    return zipOf({stored("mimetype", parts.mimetype), deflatedEntry("composition.json", jsonBytes(parts.json)),
                  stored("picture.png", parts.picture)});
}

// The JSON with one value set (or removed, given an undefined value), by a
// path of keys and indexes.
QJsonValue setAt(QJsonValue node, QStringList path, const QJsonValue &value)
{
    // An empty path means the value replaces the node itself, which ends the recursion.
    if (path.isEmpty())
        return value;
    const QString key = path.takeFirst();
    bool isIndex = false;
    // Any key that parses as an integer is taken as an array index, so an object key spelled as a
    // number cannot be reached this way.
    const int index = key.toInt(&isIndex);
    if (isIndex) {
        QJsonArray array = node.toArray();
        // For example, with the path "texts", "0", "font", "weight", this level holds the texts
        // array. Element 0 is rebuilt with its font's weight set, then put back.
        array[index] = setAt(array[index], path, value);
        return array;
    }
    QJsonObject object = node.toObject();
    // A key is removed only when it is the last one, it names an object member and the value is
    // undefined. For example, "gradient.colour" with QJsonValue::Undefined drops the colour.
    if (path.isEmpty() && value.isUndefined())
        object.remove(key);
    else
        object[key] = setAt(object.value(key), path, value);
    // Each level returns a changed copy, as Qt's JSON containers are values. The caller must keep
    // the returned root.
    return object;
}

Parts withValue(const QString &path, const QJsonValue &value)
{
    Parts parts = goodParts();
    // The dotted path splits on each dot, so "texts.1.rect.x" becomes texts, 1, rect, x.
    parts.json = setAt(parts.json, path.split(QLatin1Char('.')), value).toObject();
    return parts;
}

// ---- the program ---------------------------------------------------------------

struct Run {
    // Stays -1 when the program did not finish within the time limit or did not exit normally.
    int code = -1;
    QByteArray out;
    QString err;
};

Run tilvaneRun(const QStringList &args, const QString &folder, const QByteArray &lang = "C.UTF-8")
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY")); // none needed
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // LANG and LC_ALL both choose the language of the messages. C.UTF-8 gives the English texts
    // compared below, and renderProjectErrors passes zh_CN.UTF-8 for the Chinese ones.
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(lang));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TILVANE_BINARY), args);
    Run run;
    // After 120 seconds without finishing, the run comes back with code -1 and empty output, so
    // assertions on the code fail rather than the test hanging.
    if (!process.waitForFinished(120000))
        return run;
    // A crash is reported as -1, the same as a timeout, and is never mistaken for an exit code.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Like tilvaneRun, but for outside tools: a 60-second limit, the environment the caller passes and
// no working folder set.
Run toolRun(const QString &tool, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(tool, args);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Converting both sides to ARGB32 makes each QCOMPARE of images turn on the pixels rather than on
// each image's storage format.
QImage rgb(const QImage &image) { return image.convertToFormat(QImage::Format_ARGB32); }

} // namespace

class ProjectTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // QTest calls init before every test function and every data row. Each run therefore starts in
    // a fresh, empty temporary folder, and replacing the pointer removes the previous folder.
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void roundTrip_data();
    void roundTrip();
    void fileLayout();
    void unknownFieldsAreIgnored();
    void olderProjectsHaveNoArcsNorGradient();
    void savesOnAWorkerThread();
    void saveFailsSafely_data();
    void saveFailsSafely();
    void savedFileMode();
    void saveRefusesWhatWouldNotOpen_data();
    void saveRefusesWhatWouldNotOpen();
    void badProjects_data();
    void badProjects();
    void zipBombs_data();
    void zipBombs();

    void renderProject();
    void renderProjectErrors();
    void templateBatch();
    void thumbnailer();
    void mimeEntry();

private:
    // Each name resolves inside the current run's temporary folder.
    QString path(const QString &name) const { return dir->filePath(name); }
    // Saves composition as name and returns the path; fails the test otherwise.
    QString saved(const Composition &composition, const QString &name = QStringLiteral("p.tilvane"),
                  const document::ProjectSaveOptions &options = {});

    // Held by pointer so init can replace it, which destroys the old folder and its contents.
    std::unique_ptr<QTemporaryDir> dir;
};

void ProjectTest::initTestCase()
{
    tilvane::setUpApplication();
    QString why;
    // Fails the whole case early with the reason when the ZIP layer reports itself unavailable,
    // instead of each test failing on its own.
    QVERIFY2(document::zip::available(&why), qPrintable(why));
}

QString ProjectTest::saved(const Composition &composition, const QString &name, const document::ProjectSaveOptions &options)
{
    const QString file = path(name);
    const ProjectProblem problem = document::saveProject(file, composition, options);
    // Only the English description is logged; the caller sees the empty string that follows.
    if (!problem.ok())
        qWarning("%s", qPrintable(document::describe(problem, false)));
    // An empty string on failure, which every caller checks with QVERIFY before using the path.
    return problem.ok() ? file : QString();
}

void ProjectTest::roundTrip_data()
{
    QTest::addColumn<Composition>("composition");
    QTest::addColumn<int>("frame");
    // The frame column selects the animation frame to render. Only the GIF row uses a frame other
    // than 0.
    QTest::newRow("the window's start") << document::defaultComposition() << 0;
    QTest::newRow("emoji, fonts, effects, outlines") << withTexts() << 0;
    QTest::newRow("a photo framed and turned") << framedPhoto() << 0;
    QTest::newRow("transparent picture, button face, odd font record") << transparentOverButtonFace() << 0;
    QTest::newRow("an animated GIF at its third frame") << animatedGif() << 2;
    QTest::newRow("texts on arcs over a linear gradient")
        << arcsOnGradient(render::BackgroundGradient::Kind::Linear) << 0;
    QTest::newRow("texts on arcs over a radial gradient")
        << arcsOnGradient(render::BackgroundGradient::Kind::Radial) << 0;
}

void ProjectTest::roundTrip()
{
    QFETCH(Composition, composition);
    QFETCH(int, frame);
    const QString file = saved(composition);
    QVERIFY(!file.isEmpty());
    const document::OpenedProject opened = document::openProject(file);
    QVERIFY2(opened.ok(), qPrintable(document::describe(opened.problem, false)));
    // Whole-composition equality comes first. The picture bytes are then compared on their own so
    // that a difference there is reported with QCOMPARE's detail.
    QVERIFY(opened.composition == composition);
    QCOMPARE(opened.composition.pictureBytes, composition.pictureBytes);
    // The small on-screen side of 102 and a large one of 1024, so differences hidden by
    // downscaling still show.
    for (const int side : {102, 1024}) {
        const QImage before = render::renderAvatar(composition, side, render::Shape::Square, std::size_t(frame));
        const QImage after = render::renderAvatar(opened.composition, side, render::Shape::Square, std::size_t(frame));
        QCOMPARE(after, before);
    }
    if (frame != 0) // the frame compared is not the first one under another name
        QVERIFY(render::renderAvatar(composition, 102, render::Shape::Square, std::size_t(frame))
                != render::renderAvatar(composition, 102));
}

void ProjectTest::fileLayout()
{
    const Composition c = framedPhoto();
    const QString file = saved(c);
    QVERIFY(!file.isEmpty());
    const QByteArray bytes = readAll(file);

    // The desktop's magic: the first entry is mimetype, stored, no extra field.
    QVERIFY(bytes.startsWith("PK\3\4"));
    // Local file header: a 4-byte signature, the method at offset 8 and the extra-field length at
    // 28, with the name from 30. With the 8-byte name "mimetype", the contents start at 38 and run
    // for the 21 bytes of "application/x-tilvane".
    QCOMPARE(bytes.mid(8, 2), QByteArray("\0\0", 2));  // stored
    QCOMPARE(bytes.mid(28, 2), QByteArray("\0\0", 2)); // no extra field
    QCOMPARE(bytes.mid(30, 8), QByteArray("mimetype"));
    QCOMPARE(bytes.mid(38, 21), QByteArray("application/x-tilvane"));

    document::zip::Problem problem;
    const auto archive = document::zip::Reader::open(file, &problem);
    QVERIFY(archive);
    QStringList names;
    for (const auto &entry : archive->entries())
        names << QString::fromUtf8(entry.name);
    // The exact order of the central directory, with the picture entry named after the picture's
    // JPEG kind and the thumbnail last.
    QCOMPARE(names, (QStringList{"mimetype", "composition.json", "picture.jpg", "thumbnail.png"}));
    // In ZIP, method 0 is stored and 8 is deflate. The JPEG is kept as is, and the JSON is
    // compressed.
    QCOMPARE(archive->find("picture.jpg")->method, 0);
    QCOMPARE(archive->find("composition.json")->method, 8);
    // The read limits are 1 << 30, which is 1 GiB, for the picture and 1 << 20, which is 1 MiB,
    // for the JSON and the thumbnail.
    QCOMPARE(archive->read("picture.jpg", 1 << 30, &problem).value_or(QByteArray()), c.pictureBytes);

    // Readable values.
    const QJsonObject json = QJsonDocument::fromJson(archive->read("composition.json", 1 << 20, &problem).value_or("")).object();
    // A failed read gives "", so fromJson yields an empty object. These comparisons then fail on
    // missing values rather than crashing.
    QCOMPARE(json.value("format").toInt(), 1);
    QCOMPARE(json.value("background").toString(), QStringLiteral("#808080"));
    QCOMPARE(json.value("picture").toObject().value("entry").toString(), QStringLiteral("picture.jpg"));
    QCOMPARE(json.value("picture").toObject().value("name").toString(), c.pictureName);
    QCOMPARE(json.value("framing").toObject().value("rotation").toInt(), 90);
    QCOMPARE(json.value("framing").toObject().value("start").toString(), QStringLiteral("fill"));
    const QJsonObject first = json.value("texts").toArray().at(0).toObject();
    QCOMPARE(first.value("caption").toString(), QStringLiteral("照片"));
    QCOMPARE(first.value("effect").toString(), QStringLiteral("white copy"));
    QCOMPARE(first.value("font").toObject().value("face").toString(), QStringLiteral("宋体"));
    // -12 comes from the default composition's first text, because framedPhoto sets only that
    // text's caption and effect.
    QCOMPARE(first.value("font").toObject().value("height").toInt(), -12);
    QVERIFY(!first.value("font").toObject().contains("faceBytes")); // the face alone says it all
    QCOMPARE(first.value("rect").toObject().value("x").toInt(), c.texts[0].rect.x());
    // The arc and the gradient kind are written out even at their off and none values, so the keys
    // are always present.
    QCOMPARE(first.value("arc").toString(), QStringLiteral("off"));
    QCOMPARE(json.value("gradient").toObject().value("kind").toString(), QStringLiteral("none"));

    // The thumbnail is the avatar at 256.
    const QImage thumbnail = QImage::fromData(archive->read("thumbnail.png", 1 << 20, &problem).value_or(""), "PNG");
    QCOMPARE(thumbnail.size(), QSize(256, 256));
    // Both sides are converted to ARGB32, since the PNG may decode in a different format from the
    // one the render produced.
    QCOMPARE(rgb(thumbnail), rgb(render::renderAvatar(c, 256)));

    // Another ZIP reader agrees.
    if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        const Run test = toolRun(QStringLiteral("unzip"), {QStringLiteral("-t"), file});
        QVERIFY2(test.code == 0, qPrintable(QString::fromUtf8(test.out)));
    }
}

void ProjectTest::unknownFieldsAreIgnored()
{
    // Unknown values at three levels: the top of the JSON, inside a text and inside the framing.
    Parts parts = withValue(QStringLiteral("comment"), QStringLiteral("from a later version"));
    parts.json = setAt(parts.json, {"texts", "1", "glow"}, QJsonObject{{"radius", 3}}).toObject();
    parts.json = setAt(parts.json, {"framing", "tilt"}, 4.5).toObject();
    QVERIFY(writeAll(path("later.tilvane"), projectOf(parts)));
    const document::OpenedProject withExtras = document::openProject(path("later.tilvane"));
    QVERIFY2(withExtras.ok(), qPrintable(document::describe(withExtras.problem, false)));
    QVERIFY(writeAll(path("plain.tilvane"), projectOf(goodParts())));
    const document::OpenedProject plain = document::openProject(path("plain.tilvane"));
    QVERIFY(plain.ok());
    // The extras change nothing: the composition equals the one opened from the same parts without
    // them.
    QVERIFY(withExtras.composition == plain.composition);
}

void ProjectTest::olderProjectsHaveNoArcsNorGradient()
{
    // A file written before texts went along the circle and gradients came.
    Parts parts = goodParts();
    // Drops the gradient. The loop then removes each text's arc through setAt's undefined-value
    // removal.
    parts.json.remove(QStringLiteral("gradient"));
    for (const char *text : {"0", "1"})
        parts.json = setAt(parts.json, {"texts", text, "arc"}, QJsonValue(QJsonValue::Undefined)).toObject();
    // Confirms that no key containing "arc" is left anywhere in the JSON, so the defaults below
    // come from absence and not from leftover values.
    QVERIFY(!QJsonDocument(parts.json).toJson().contains("arc"));
    QVERIFY(writeAll(path("older.tilvane"), projectOf(parts)));
    const document::OpenedProject opened = document::openProject(path("older.tilvane"));
    QVERIFY2(opened.ok(), qPrintable(document::describe(opened.problem, false)));
    // Missing values read as the defaults: a default-constructed gradient and every text's arc set
    // to Off.
    QVERIFY(opened.composition.gradient == render::BackgroundGradient{});
    for (const render::TextLayer &text : opened.composition.texts)
        QCOMPARE(int(text.arc), int(render::TextArc::Off));
    QVERIFY(writeAll(path("plain.tilvane"), projectOf(goodParts())));
    // Equal to the unspoiled file, whose JSON holds those defaults written out.
    QVERIFY(document::openProject(path("plain.tilvane")).composition == opened.composition);
}

void ProjectTest::savesOnAWorkerThread()
{
    // Recovery saves a copy of the composition off the GUI thread.
    const Composition c = withTexts();
    const Composition copy = c;
    // The lambda captures copy by reference. This holds only because get() waits for the task to
    // finish before copy leaves scope.
    const ProjectProblem problem = std::async(std::launch::async, [&] {
                                       return document::saveProject(path("worker.tilvane"), copy);
                                   }).get();
    QVERIFY2(problem.ok(), qPrintable(document::describe(problem, false)));
    const QString here = saved(c, QStringLiteral("here.tilvane"));
    document::zip::Problem zipProblem;
    const auto worker = document::zip::Reader::open(path("worker.tilvane"), &zipProblem);
    const auto main = document::zip::Reader::open(here, &zipProblem);
    QVERIFY(worker && main);
    for (const QByteArray &entry : {QByteArray("composition.json"), QByteArray("thumbnail.png")})
        QCOMPARE(worker->read(entry, 1 << 20, &zipProblem).value_or("worker"), main->read(entry, 1 << 20, &zipProblem).value_or("main"));

    // Recovery's kind of save: no thumbnail, not flushed; it opens the same.
    const ProjectProblem quick = std::async(std::launch::async, [&] {
                                     // Designated initializers for ProjectSaveOptions, which need
                                     // C++20. Fields left unnamed keep their defaults.
                                     return document::saveProject(path("recovery.tilvane"), copy, {.thumbnail = false, .flush = false});
                                 }).get();
    QVERIFY(quick.ok());
    const auto recovery = document::zip::Reader::open(path("recovery.tilvane"), &zipProblem);
    // No thumbnail entry, yet the composition opens equal to the one saved.
    QVERIFY(recovery && !recovery->find("thumbnail.png"));
    QVERIFY(document::openProject(path("recovery.tilvane")).composition == c);
}

void ProjectTest::saveFailsSafely_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    // Each row names a target path and the Chinese and English reasons expected after the common
    // prefix.
    QTest::newRow("no folder") << "missing/p.tilvane" << "文件夹不存在" << "the folder does not exist";
    QTest::newRow("a folder of that name") << "taken.tilvane" << "同名的文件夹已经存在" << "a folder of that name is in the way";
    QTest::newRow("a folder that cannot be written") << "locked/p.tilvane" << "无法写入（没有权限）"
                                                     << "it cannot be written (Operation not permitted)";
}

void ProjectTest::saveFailsSafely()
{
    QFETCH(QString, where);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    // Set up anew in every row's empty folder: a folder in the way of taken.tilvane, and a locked
    // folder holding an earlier project.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("taken.tilvane")));
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("locked")));
    const QString old = saved(withTexts(), QStringLiteral("locked/p.tilvane"));
    QVERIFY(!old.isEmpty());
    // If setReadOnly reports failure, the row is skipped rather than failed, since the "cannot be
    // written" case could not be set up.
    if (!test::setReadOnly(path("locked"), true))
        QSKIP("this file system cannot make a folder read-only");
    // The snapshot is taken after setup and before the save, so anything the failing save leaves
    // behind makes the two snapshots differ.
    const auto before = folderContents(dir->path());
    const ProjectProblem problem = document::saveProject(path(where), framedPhoto());
    // Write permission is restored before the assertions, so the temporary folder can be removed
    // even when a comparison fails.
    test::setReadOnly(path("locked"), false);
    // The same problem described in both languages: a fixed prefix with the path, then the row's
    // reason.
    QCOMPARE(document::describe(problem, true), QStringLiteral("无法保存项目 %1：%2").arg(path(where), chinese));
    QCOMPARE(document::describe(problem, false), QStringLiteral("cannot save the project %1: %2").arg(path(where), english));
    // The old project is whole, and no temporary file is left beside it.
    QCOMPARE(folderContents(dir->path()), before);
    QVERIFY(document::openProject(old).composition == withTexts());
}

void ProjectTest::savedFileMode()
{
    // With umask 022, a newly created project must come out as 0644. The old mask is kept so it
    // can be restored afterwards.
    const mode_t mask = ::umask(022);
    const QString file = saved(withTexts());
    QVERIFY(!file.isEmpty());
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0644));
    // A project replaced keeps its mode.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);
    // Saves again under the same default name, replacing the 0640 file. The mode that file had
    // must carry over to the replacement.
    QVERIFY(!saved(framedPhoto()).isEmpty());
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0640));
    ::umask(mask);
}

void ProjectTest::saveRefusesWhatWouldNotOpen_data()
{
    QTest::addColumn<Composition>("composition");
    QTest::addColumn<QString>("chinese");
    Composition notAPicture = withTexts();
    // Bytes no decoder reads. Saving is refused up front, so no project that cannot reopen is ever
    // written.
    notAPicture.pictureBytes = "these bytes are no picture";
    QTest::newRow("bytes that are no picture") << notAPicture << "背景图片不是本程序能读的图片";
    Composition hugeFont = withTexts();
    // font is optional, hence the arrow. A height of 40000 is beyond what the file format keeps.
    hugeFont.texts[1].font->height = 40000;
    QTest::newRow("a font height beyond what a file keeps") << hugeFont << "头像中“texts[1].font.height”的值项目文件无法原样保存";
}

void ProjectTest::saveRefusesWhatWouldNotOpen()
{
    QFETCH(Composition, composition);
    QFETCH(QString, chinese);
    const QString file = path(QStringLiteral("p.tilvane"));
    const ProjectProblem problem = document::saveProject(file, composition);
    QCOMPARE(document::describe(problem, true), QStringLiteral("无法保存项目 %1：%2").arg(file, chinese));
    // The folder stays empty: no project and no temporary file, which relies on init's fresh
    // folder.
    QVERIFY(folderContents(dir->path()).isEmpty());
}

void ProjectTest::badProjects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    const Parts good = goodParts();
    const QByteArray goodFile = projectOf(good);
    // newRow takes raw file bytes. row builds the file from Parts through projectOf.
    const auto newRow = [](const char *name, const QByteArray &bytes, const char *chinese, const char *english) {
        QTest::newRow(name) << bytes << QString::fromUtf8(chinese) << QString::fromUtf8(english);
    };
    const auto row = [&](const char *name, const Parts &parts, const char *chinese, const char *english) {
        newRow(name, projectOf(parts), chinese, english);
    };
    const char *notZipZh = "它不是 Tilvane 项目文件（不是 ZIP 格式）";
    const char *notZipEn = "it is not a Tilvane project (not a ZIP file)";
    newRow("an empty file", QByteArray(), notZipZh, notZipEn);
    newRow("a PNG", readAll(QStringLiteral(TILVANE_TESTIMAGES "/pngsuite/basn2c08.png")), notZipZh, notZipEn);
    // Half the file lacks the end-of-central-directory record that ZIP readers look for at the
    // end, so it is reported as not a ZIP.
    newRow("cut short", goodFile.left(goodFile.size() / 2), notZipZh, notZipEn);
    QByteArray disagreeing = goodFile;
    disagreeing[30 + 7] = 'f'; // the first local header names "mimetypf", the directory "mimetype"
    newRow("a local header disagreeing with the directory", disagreeing, "文件的 ZIP 结构已损坏",
           "its ZIP structure is damaged (Zip archive inconsistent)");
    // A valid ZIP with no mimetype entry gives the same message as the "another mimetype" row.
    newRow("a ZIP of something else", zipOf({stored("readme.txt", "hello")}),
           "它不是 Tilvane 项目文件（缺少内容为 application/x-tilvane 的 mimetype 条目）",
           "it is not a Tilvane project (no mimetype entry holding application/x-tilvane)");
    Parts wrongType = good;
    wrongType.mimetype = "application/zip";
    row("another mimetype", wrongType, "它不是 Tilvane 项目文件（缺少内容为 application/x-tilvane 的 mimetype 条目）",
        "it is not a Tilvane project (no mimetype entry holding application/x-tilvane)");
    newRow("no composition.json", zipOf({stored("mimetype", good.mimetype), stored("picture.png", good.picture)}),
           "缺少“composition.json”条目", "the entry composition.json is missing");

    const QByteArray brokenJson = "{\"format\": 1, \"texts\": [";
    QJsonParseError parseError;
    // The expected byte offset and error text come from Qt's own parser, so the row does not
    // hard-code them.
    QJsonDocument::fromJson(brokenJson, &parseError);
    newRow("JSON cut short",
           zipOf({stored("mimetype", good.mimetype), deflatedEntry("composition.json", brokenJson),
                  stored("picture.png", good.picture)}),
           qPrintable(QStringLiteral("composition.json 不是有效的 JSON（第 %1 个字节处）").arg(parseError.offset)),
           qPrintable(QStringLiteral("composition.json is not valid JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset)));
    row("a newer format", withValue("format", 2), "它的格式版本是 2，比本程序能读的版本 1 新；请用新版的 Tilvane 打开",
        "it is in format 2, newer than the format 1 this program reads; a newer Tilvane opens it");
    // The string "1" is refused even though it reads as the number 1: the kind counts as well as
    // the value.
    row("the format as text", withValue("format", "1"), "composition.json 中“format”的值 \"1\" 无效或超出范围",
        "in composition.json, format holds \"1\", which is of the wrong kind or out of range");
    Parts threeTexts = good;
    QJsonArray texts = threeTexts.json.value("texts").toArray();
    // Appends a copy of the first text, giving 3 where an avatar has 2.
    texts.append(texts.at(0));
    threeTexts.json["texts"] = texts;
    row("three texts", threeTexts, "composition.json 中有 3 段文字，而头像有 2 段",
        "composition.json holds 3 texts where an avatar has 2");
    row("a font weight out of range", withValue("texts.0.font.weight", 5000),
        "composition.json 中“texts[0].font.weight”的值 5000 无效或超出范围",
        "in composition.json, texts[0].font.weight holds 5000, which is of the wrong kind or out of range");
    // The emoji has no GBK form, so the face cannot be turned into record bytes.
    row("a face GBK cannot hold", withValue("texts.0.font.face", QString::fromUtf8("😀")),
        "composition.json 中“texts[0].font.face”的值 \"😀\" 无效或超出范围",
        "in composition.json, texts[0].font.face holds \"😀\", which is of the wrong kind or out of range");
    row("a colour that is not #RRGGBB", withValue("texts.1.colour", "#12345G"),
        "composition.json 中“texts[1].colour”的值 \"#12345G\" 无效或超出范围",
        "in composition.json, texts[1].colour holds \"#12345G\", which is of the wrong kind or out of range");
    row("a place beyond the limit", withValue("texts.1.rect.x", 40000),
        "composition.json 中“texts[1].rect.x”的值 40000 无效或超出范围",
        "in composition.json, texts[1].rect.x holds 40000, which is of the wrong kind or out of range");
    row("an unknown effect", withValue("texts.0.effect", "sparkle"),
        "composition.json 中“texts[0].effect”的值 \"sparkle\" 无效或超出范围",
        "in composition.json, texts[0].effect holds \"sparkle\", which is of the wrong kind or out of range");
    row("an unknown arc", withValue("texts.1.arc", "sideways"),
        "composition.json 中“texts[1].arc”的值 \"sideways\" 无效或超出范围",
        "in composition.json, texts[1].arc holds \"sideways\", which is of the wrong kind or out of range");
    row("a gradient of an unknown kind", withValue("gradient.kind", "conic"),
        "composition.json 中“gradient.kind”的值 \"conic\" 无效或超出范围",
        "in composition.json, gradient.kind holds \"conic\", which is of the wrong kind or out of range");
    // 360 is refused, while arcsOnGradient's 135 is kept.
    row("a gradient angle of 360", withValue("gradient.angle", 360),
        "composition.json 中“gradient.angle”的值 360 无效或超出范围",
        "in composition.json, gradient.angle holds 360, which is of the wrong kind or out of range");
    // Removing the key gives a "lacks" message, which differs from the "invalid" message for a
    // value that is present but wrong.
    row("a gradient without its colour", withValue("gradient.colour", QJsonValue(QJsonValue::Undefined)),
        "composition.json 缺少“gradient.colour”", "composition.json lacks gradient.colour");
    row("a zoom of 0", withValue("framing.zoom", 0), "composition.json 中“framing.zoom”的值 0 无效或超出范围",
        "in composition.json, framing.zoom holds 0, which is of the wrong kind or out of range");
    row("a turn of 45 degrees", withValue("framing.rotation", 45),
        "composition.json 中“framing.rotation”的值 45 无效或超出范围",
        "in composition.json, framing.rotation holds 45, which is of the wrong kind or out of range");
    row("no caption", withValue("texts.1.caption", QJsonValue(QJsonValue::Undefined)),
        "composition.json 缺少“texts[1].caption”", "composition.json lacks texts[1].caption");
    // The JSON still names picture.png, but the archive has no such entry.
    newRow("the picture's entry missing",
           zipOf({stored("mimetype", good.mimetype), deflatedEntry("composition.json", jsonBytes(good.json))}),
           "缺少“picture.png”条目", "the entry picture.png is missing");
    Parts notAPicture = good;
    notAPicture.picture = "this is not a picture";
    row("a picture that is none", notAPicture, "“picture.png”条目不是本程序能读的图片",
        "the entry picture.png is not a picture this program reads");
    RawEntry badCrc = stored("picture.png", good.picture);
    // Flipping the lowest bit makes the stored CRC disagree with the picture's bytes while
    // everything else stays valid.
    badCrc.crc ^= 1;
    newRow("the picture's CRC wrong",
           zipOf({stored("mimetype", good.mimetype), deflatedEntry("composition.json", jsonBytes(good.json)), badCrc}),
           "“picture.png”条目已损坏", "the entry picture.png is damaged (CRC error)");
    RawEntry bzip2 = stored("picture.png", good.picture);
    // Method 12, named bzip2 by the row. The message groups it with encryption as something the
    // reader does not read.
    bzip2.method = 12;
    newRow("the picture in bzip2",
           zipOf({stored("mimetype", good.mimetype), deflatedEntry("composition.json", jsonBytes(good.json)), bzip2}),
           "“picture.png”条目经过加密或使用了本程序不读的压缩方式",
           "the entry picture.png is encrypted or compressed in a way this program does not read");
    QList<RawEntry> many{stored("mimetype", good.mimetype)};
    // 70 extra one-byte entries plus mimetype, 71 entries in all.
    for (int i = 0; i < 70; ++i)
        many << stored(QByteArray("extra") + QByteArray::number(i), "x");
    newRow("seventy entries", zipOf(many), "ZIP 中的条目数或目录大小远超项目文件应有的，它不是 Tilvane 项目文件",
           "it holds far more ZIP entries than a project has, so it is not a Tilvane project");
    QByteArray locator;
    // The ZIP64 end-of-central-directory locator signature, followed by 16 zero bytes, completing
    // the 20-byte locator placed before the end record.
    le(locator, 0x07064b50, 4);
    le(locator, 0, 16);
    newRow("ZIP64", zipOf({stored("mimetype", good.mimetype)}, locator), "它使用了项目文件从不使用的 ZIP64 格式",
           "it uses ZIP64, which project files never do");
}

void ProjectTest::badProjects()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    const QString file = path(QStringLiteral("bad.tilvane"));
    QVERIFY(writeAll(file, bytes));
    const auto before = folderContents(dir->path());
    const document::OpenedProject opened = document::openProject(file);
    QVERIFY(!opened.ok());
    QCOMPARE(document::describe(opened.problem, true), QStringLiteral("无法打开项目 %1：%2").arg(file, chinese));
    QCOMPARE(document::describe(opened.problem, false), QStringLiteral("cannot open the project %1: %2").arg(file, english));
    // On failure the composition is Composition{}, which is default-constructed, not
    // defaultComposition().
    QVERIFY(opened.composition == Composition{});
    // Opening never writes: the folder matches the snapshot taken before.
    QCOMPARE(folderContents(dir->path()), before);
}

void ProjectTest::zipBombs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("chinese");

    const Parts good = goodParts();
    const RawEntry mimetype = stored("mimetype", good.mimetype);
    const RawEntry json = deflatedEntry("composition.json", jsonBytes(good.json));
    const RawEntry picture = stored("picture.png", good.picture);
    // 2 GB of zeros in 13.5 MB.
    const QByteArray bomb = deflatedZeros((qint64(1) << 31) / 258);

    // 3,000,000,000 still fits in the unsigned 32-bit size field, yet it is far above the 16 MB
    // limit, so the declared size alone is enough for refusal.
    RawEntry declaresGigabytes = json;
    declaresGigabytes.size = 3000000000u;
    QTest::newRow("composition.json declaring 3 GB") << zipOf({mimetype, declaresGigabytes, picture})
                                                     << QStringLiteral("“composition.json”条目声明的大小超过上限 16 MB");
    // Declares 200 bytes with a CRC of 0, while the stream inflates to gigabytes. The expected
    // reason is damage, not a size limit.
    RawEntry lyingJson{"composition.json", bomb, 8, 200, 0};
    QTest::newRow("composition.json inflating to 2 GB, declaring 200 bytes")
        << zipOf({mimetype, lyingJson, picture}) << QStringLiteral("“composition.json”条目已损坏");
    // 300u << 20 is 314,572,800 bytes, 300 MiB, above the 256 MB picture limit in the message.
    RawEntry bigPicture{"picture.png", bomb, 8, 300u << 20, 0};
    QTest::newRow("a picture declaring 300 MB") << zipOf({mimetype, json, bigPicture})
                                                << QStringLiteral("背景图片超过 256 MB 的上限");
    // Declares the real picture's size and CRC, so only the inflated length gives it away.
    RawEntry lyingPicture{"picture.png", bomb, 8, quint32(good.picture.size()), crc32Of(good.picture)};
    QTest::newRow("a picture inflating to 2 GB, declaring its own size")
        << zipOf({mimetype, json, lyingPicture}) << QStringLiteral("“picture.png”条目已损坏");
    // Declares the 21 bytes and the CRC of the genuine mimetype content.
    RawEntry lyingMimetype{"mimetype", bomb, 8, 21, crc32Of(good.mimetype)};
    QTest::newRow("mimetype inflating to 2 GB") << zipOf({lyingMimetype, json, picture})
                                                << QStringLiteral("“mimetype”条目已损坏");
}

void ProjectTest::zipBombs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, chinese);
    const QString file = path(QStringLiteral("bomb.tilvane"));
    QVERIFY(writeAll(file, bytes));
    const auto before = folderContents(dir->path());
    const document::OpenedProject opened = document::openProject(file);
    // Only the Chinese text is compared. Reaching this line at all shows that opening returned
    // instead of inflating gigabytes.
    QCOMPARE(document::describe(opened.problem, true), QStringLiteral("无法打开项目 %1：%2").arg(file, chinese));
    QCOMPARE(folderContents(dir->path()), before);
}

void ProjectTest::renderProject()
{
    Composition c = framedPhoto();
    // The framed photo with withTexts' second text, so the emoji caption and the bold, italic,
    // underlined font are rendered from a project.
    c.texts[1] = withTexts().texts[1];
    const QString file = saved(c);
    QVERIFY(!file.isEmpty());

    // At any size and shape, the project's pixels.
    Run run = tilvaneRun({"render", "--project", file, "--size", "300", "--shape", "round", "-o", "round.png"}, dir->path());
    // "round.png" is relative and lands in the temporary folder, the working folder tilvaneRun
    // sets.
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(rgb(QImage(path("round.png"))), rgb(render::renderAvatar(c, 300, render::Shape::Round)));

    // Every other option changes the project's value, the rest stays.
    run = tilvaneRun({"render", "--project", file, "--text1", "新名字", "--colour2", "#00FF00", "--background", "#102030", "--size", "102",
                      "--rotate", "180", "--pos2", "10,12", "-o", "changed.png"},
                     dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The expected composition: the project with only the options given on the command line
    // applied.
    Composition changed = c;
    changed.texts[0].caption = QStringLiteral("新名字");
    changed.texts[1].colour = colourRef(0, 255, 0);
    changed.texts[1].rect.moveTopLeft(QPoint(10, 12));
    changed.background = colourRef(0x10, 0x20, 0x30);
    changed.framing.rotation = 180;
    QCOMPARE(rgb(QImage(path("changed.png"))), rgb(render::renderAvatar(changed, 102)));
}

void ProjectTest::renderProjectErrors()
{
    QVERIFY(writeAll(path("foreign.tilvane"), "not a project at all, just text"));
    const Run run = tilvaneRun({"render", "--project", path("foreign.tilvane"), "-o", "x.png"}, dir->path());
    // Exit code 2, the reason on standard error after the "tilvane: " prefix, and no output file
    // created.
    QCOMPARE(run.code, 2);
    QCOMPARE(run.err.trimmed(), QStringLiteral("tilvane: cannot open the project %1: it is not a Tilvane project (not a ZIP file)")
                                    .arg(path("foreign.tilvane")));
    QVERIFY(!QFileInfo::exists(path("x.png")));
    // In the zh_CN.UTF-8 locale, a missing file is reported in Chinese.
    const Run chinese = tilvaneRun({"render", "--project", path("missing.tilvane"), "-o", "x.png"}, dir->path(), "zh_CN.UTF-8");
    QCOMPARE(chinese.code, 2);
    QCOMPARE(chinese.err.trimmed(), QStringLiteral("tilvane: 无法打开项目 %1：文件不存在").arg(path("missing.tilvane")));
}

void ProjectTest::templateBatch()
{
    const Composition c = withTexts();
    const QString file = saved(c);
    QVERIFY(!file.isEmpty());
    // The header names the columns: name gives the output file, and the others replace project
    // values. Cells may be empty.
    QVERIFY(writeAll(path("rows.csv"), "name,text1,colour1,background\n"
                                       "lisi,李四,#FF0000,\n"
                                       "empty,,,#000000\n"));
    // "rows.csv" and "out" are relative, resolved against the temporary folder.
    const Run run = tilvaneRun({"render", "--batch", "rows.csv", "--project", file, "--out-dir", "out", "--size", "204"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));

    // The row's columns win; the project's fonts, places, effects and the
    // text without a column stay.
    Composition lisi = c;
    lisi.texts[0].caption = QStringLiteral("李四");
    lisi.texts[0].colour = colourRef(255, 0, 0);
    QCOMPARE(rgb(QImage(path("out/lisi.png"))), rgb(render::renderAvatar(lisi, 204)));
    // An empty cell is an empty text; an empty colour cell keeps the project's.
    Composition empty = c;
    empty.texts[0].caption.clear();
    empty.background = colourRef(0, 0, 0);
    QCOMPARE(rgb(QImage(path("out/empty.png"))), rgb(render::renderAvatar(empty, 204)));
}

void ProjectTest::thumbnailer()
{
    const Composition c = framedPhoto();
    const QString file = saved(c);
    // A second copy saved without its thumbnail entry.
    const QString bare = saved(c, QStringLiteral("bare.tilvane"), {.thumbnail = false});
    QVERIFY(!file.isEmpty() && !bare.isEmpty());

    // The file manager's command line: --size N INPUT OUTPUT, no display.
    Run run = tilvaneRun({"thumbnail", "--size", "128", file, path("128.png")}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QImage stored = render::renderAvatar(c, 256);
    // At 128, the output is the stored 256 thumbnail scaled down with smooth transformation.
    QCOMPARE(rgb(QImage(path("128.png"))), rgb(stored.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // Above the stored 256, and without a stored thumbnail, the project is rendered.
    run = tilvaneRun({"thumbnail", "--size", "512", QUrl::fromLocalFile(file).toString(), path("512.png")}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(rgb(QImage(path("512.png"))), rgb(render::renderAvatar(c, 512)));
    run = tilvaneRun({"thumbnail", "--size", "128", bare, path("bare.png")}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(rgb(QImage(path("bare.png"))), rgb(render::renderAvatar(c, 128)));

    // Not a project: a reason, a failure status, no file.
    QVERIFY(writeAll(path("foreign.tilvane"), readAll(QStringLiteral(TILVANE_TESTIMAGES "/pngsuite/basn2c08.png"))));
    run = tilvaneRun({"thumbnail", "--size", "128", path("foreign.tilvane"), path("foreign.png")}, dir->path());
    // The thumbnailer fails with code 1, while render fails with 2.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("not a ZIP file")), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(path("foreign.png")));
}

void ProjectTest::mimeEntry()
{
    const QString xml = kSourceDir + QStringLiteral("/data/tilvane-mime.xml");
    // The test is skipped if any of the four tools is absent, naming the first one missing.
    for (const char *tool : {"xmllint", "update-mime-database", "gio", "desktop-file-validate"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is missing (tools/deps.sh test installs it)").arg(QString::fromLatin1(tool))));
    Run run = toolRun(QStringLiteral("xmllint"), {QStringLiteral("--noout"), xml});
    QVERIFY2(run.code == 0 && run.err.isEmpty(), qPrintable(run.err));

    // A MIME database of its own, built with the entry as the package installs it.
    const QString share = path(QStringLiteral("share"));
    QVERIFY(QDir().mkpath(share + QStringLiteral("/mime/packages")));
    QVERIFY(QFile::copy(xml, share + QStringLiteral("/mime/packages/tilvane.xml")));
    run = toolRun(QStringLiteral("update-mime-database"), {QStringLiteral("-V"), share + QStringLiteral("/mime")});
    // Checking for "rror" and "arning" matches both capitalised and lower-case error and warning
    // words in the verbose output.
    QVERIFY2(run.code == 0 && !run.err.contains(QStringLiteral("rror")) && !run.err.contains(QStringLiteral("arning")),
             qPrintable(run.err));

    // Both by name and, renamed, by the mimetype entry's bytes.
    const QString file = saved(withTexts());
    QVERIFY(QFile::copy(file, path(QStringLiteral("no-ending"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_DATA_HOME points at the private database, and XDG_DATA_DIRS limits the system data to
    // /usr/share.
    env.insert(QStringLiteral("XDG_DATA_HOME"), share);
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/share"));
    // The first file is recognised by its .tilvane ending, the copy without an ending by the
    // mimetype bytes at the start.
    for (const QString &name : {file, path(QStringLiteral("no-ending"))}) {
        run = toolRun(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("standard::content-type"), name}, env);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains("standard::content-type: application/x-tilvane"), run.out.constData());
    }
    // A plain ZIP stays a ZIP.
    QVERIFY(writeAll(path(QStringLiteral("plain")), zipOf({stored("mimetype", "application/zip")})));
    run = toolRun(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("standard::content-type"), path("plain")}, env);
    QVERIFY2(run.out.contains("standard::content-type: application/zip"), run.out.constData());

    // The launcher lists the type, and the thumbnailer entry is what file managers run.
    run = toolRun(QStringLiteral("desktop-file-validate"), {kSourceDir + QStringLiteral("/data/tilvane.desktop")});
    QVERIFY2(run.code == 0, qPrintable(QString::fromUtf8(run.out) + run.err));
    QVERIFY(readAll(kSourceDir + QStringLiteral("/data/tilvane.desktop")).contains("application/x-tilvane;"));
    const QList<QByteArray> thumbnailer = readAll(kSourceDir + QStringLiteral("/data/tilvane.thumbnailer")).split('\n');
    // The thumbnailer file must start with its group header. Exec passes size, input and output in
    // the order the thumbnail command reads them.
    QCOMPARE(thumbnailer.value(0), QByteArray("[Thumbnailer Entry]"));
    QVERIFY(thumbnailer.contains("Exec=tilvane thumbnail --size %s %i %o"));
    QVERIFY(thumbnailer.contains("MimeType=application/x-tilvane;"));
    QVERIFY(thumbnailer.contains("TryExec=tilvane"));
}

QTEST_MAIN(ProjectTest)
#include "test_project.moc"
