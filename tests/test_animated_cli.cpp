// `tilvane render` with animated pictures: the format from --format or the
// output's ending, the animation or a still frame, the bounds and limits,
// lossless WebP, the messenger preset, standard output, the batch per row,
// a crafted animation of thousands of frames of no delay, and bad values
// (exit 2, one line, nothing written) and failures while encoding (exit 1,
// no file, an old one whole).

#include "AnimatedFixtures.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using tilvane::test::readAll;
using tilvane::test::writeFile;

namespace {

// Delays in centiseconds for the six frames of play.gif, 55 cs in all; the zero puts a frame of no
// delay into the ordinary fixture as well.
const std::vector<int> kDelaysCs = {10, 0, 5, 20, 8, 12}; // 6 frames

// What one run of the binary leaves behind. Standard output stays raw bytes because `-o -` writes
// the encoded file there, while standard error is read as text. The code stays -1 when the run
// timed out or crashed.
struct Run {
    int code = -1;
    QByteArray out;
    QString err;
};

// Runs the binary as `render` followed by args, with folder as the working directory so that
// relative `-o` and `--out-dir` paths land in the test's temporary directory. DISPLAY is removed
// so the run needs no display. The locale is pinned to C.UTF-8 so Chinese arguments and messages
// pass as UTF-8.
Run renderWith(const QStringList &args, const QString &folder, const QString &moduleDir = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // TILVANE_MODULE_DIR is set only when a directory is given; an empty directory there leaves
    // the encoding module unfound, which failuresWhileEncoding relies on.
    if (!moduleDir.isEmpty())
        env.insert(QStringLiteral("TILVANE_MODULE_DIR"), moduleDir);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TILVANE_BINARY), QStringList{QStringLiteral("render")} + args);
    Run run;
    // The wait is capped at 300 s. On a timeout the Run comes back with code -1 and empty streams,
    // so every check on the code fails instead of the test hanging.
    if (!process.waitForFinished(300000))
        return run;
    // A crash is reported as -1, so it can never pass for an exit status of 0, 1 or 2.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Returns only the tool's standard output. A tool that is missing or fails gives empty bytes,
// which readBack turns into an empty kind and zero frames and side, so the comparisons that follow
// fail.
QByteArray output(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(120000);
    return process.readAllStandardOutput();
}

// What another program reads of a file: its kind, frames, side, length.
struct ReadBack {
    QString kind; // "gif", "webp", "apng", "mp4", "png", "still webp"
    // Frames are counted by webpinfo's Duration lines for WebP and by ffprobe's decoded-frame
    // count for everything else.
    int frames = 0;
    // Only the width is kept, since each file written here is expected to be square.
    int side = 0;
    // Filled only on the ffprobe path; it stays 0 for WebP.
    double seconds = 0;
    std::vector<int> durationsMs; // WebP's, as stored
};

// The leading bytes pick the reader: RIFF goes to webpinfo and every other file goes to ffprobe. A
// still WebP prints no Duration line, so it gets 0 frames and the kind "still webp"; this is why
// the still WebP rows in writes expect 0 frames.
ReadBack readBack(const QString &path)
{
    ReadBack read;
    const QByteArray bytes = readAll(path);
    if (bytes.startsWith("RIFF")) {
        const QString info = QString::fromUtf8(output(QStringLiteral("webpinfo"), {path}));
        auto durations = QRegularExpression(QStringLiteral("Duration: (\\d+)")).globalMatch(info);
        while (durations.hasNext())
            read.durationsMs.push_back(durations.next().captured(1).toInt());
        read.frames = int(read.durationsMs.size());
        read.kind = read.frames > 0 ? QStringLiteral("webp") : QStringLiteral("still webp");
        // The alternation takes the first of "Canvas size" (printed for animations) or "Width:"
        // (printed for a still), whichever comes first.
        if (const auto m = QRegularExpression(QStringLiteral("(?:Canvas size|Width:) (\\d+)")).match(info); m.hasMatch())
            read.side = m.captured(1).toInt();
        return read;
    }
    // -count_frames makes ffprobe decode the whole stream, so nb_read_frames is the real count. It
    // arrives as a JSON string, which is why it is read with toString().toInt().
    const QJsonObject root = QJsonDocument::fromJson(output(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"), QStringLiteral("-select_streams"),
         QStringLiteral("v:0"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_name,nb_read_frames,width:format=format_name,duration"), QStringLiteral("-of"),
         QStringLiteral("json"), path})).object();
    // When there is no stream, this yields an empty object, so codec, frames and side read as
    // empty or 0.
    const QJsonObject stream = root.value(QStringLiteral("streams")).toArray().at(0).toObject();
    const QString codec = stream.value(QStringLiteral("codec_name")).toString();
    read.frames = stream.value(QStringLiteral("nb_read_frames")).toString().toInt();
    read.side = stream.value(QStringLiteral("width")).toInt();
    read.seconds = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    // ffprobe's codec name becomes the kind. An animated PNG reports "apng" and a plain PNG
    // reports "png"; any other codec passes through unchanged.
    if (codec == QLatin1String("h264"))
        read.kind = QStringLiteral("mp4");
    else if (codec == QLatin1String("apng"))
        read.kind = QStringLiteral("apng");
    else if (codec == QLatin1String("gif"))
        read.kind = QStringLiteral("gif");
    else if (codec == QLatin1String("png"))
        read.kind = QStringLiteral("png");
    else
        read.kind = codec;
    return read;
}

// The files of folder, hidden ones included (a temporary file left behind
// shows here).
QStringList filesIn(const QString &folder)
{
    // Hidden and System entries are listed so that a leftover dot-named temporary file makes the
    // comparison fail. Sorting makes the result independent of directory order.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.sort();
    return files;
}

// Returns the largest difference in any single channel, alpha included, over all pixels. For
// example, (10,20,30,255) against (12,20,27,255) gives 3. Images of different sizes, including a
// null image against a loaded one, return 256, which is above any real difference.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

} // namespace

// Each test function renders into its own fresh temporary directory, while the input fixtures are
// written once and shared by every test.
class TestAnimatedCli : public QObject {
    Q_OBJECT

    QTemporaryDir inputs;
    // Replaced before each test function and data row by init(); resetting the unique_ptr deletes
    // the previous directory, so filesIn only sees the current run's output.
    std::unique_ptr<QTemporaryDir> dir;

    // Absolute path of a fixture, so it still resolves while the binary runs with another working
    // directory.
    QString input(const char *name) const { return inputs.filePath(QString::fromLatin1(name)); }

private slots:
    // The non-square 60x40 and 50x30 inputs check that the output side comes only from --size or
    // the preset.
    void initTestCase()
    {
        QVERIFY(inputs.isValid());
        using namespace tilvane::fixtures;
        QVERIFY(writeFile(input("play.gif"), layeredGif(QSize(60, 40), kDelaysCs)));
        // 15 seconds: 300 frames of 50 ms.
        QVERIFY(writeFile(input("long.gif"), layeredGif(QSize(64, 64), std::vector<int>(300, 5))));
        // Per the test that uses it, a GIF of 3000 frames of 16x16 with no delay.
        QVERIFY(writeFile(input("crafted.gif"), manyFrameGif(3000, QSize(16, 16))));
        // The first 30 bytes of a valid GIF: a file that starts as a GIF but is cut short, which
        // must be refused as a bad value.
        QVERIFY(writeFile(input("damaged.gif"), layeredGif(QSize(60, 40), kDelaysCs).left(30)));
        QImage still(50, 30, QImage::Format_RGB32);
        still.fill(qRgb(20, 150, 60));
        QVERIFY(still.save(input("still.png")));
    }

    // Runs before every test function and every data row, so no run sees another run's files.
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void writes_data()
    {
        // The row helper below appends `-o file`, so the args column never names the output
        // itself.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("side");
        QTest::addColumn<QByteArray>("holds"); // bytes the file must hold
        const QString play = input("play.gif"), still = input("still.png"), longOne = input("long.gif");
        // The output name is passed both in args and as the expected single file in the directory.
        const auto row = [&](const char *name, QStringList args, const char *file, const char *kind, int frames, int side,
                             const QByteArray &holds = {}) {
            QTest::newRow(name) << (args << QStringLiteral("-o") << QString::fromLatin1(file)) << QString::fromLatin1(file)
                                << QString::fromLatin1(kind) << frames << side << holds;
        };
        row("gif by its ending", {"--picture", play, "--text1", "你好", "--size", "64"}, "a.gif", "gif", 6, 64);
        row("webp by its ending", {"--picture", play, "--size", "64"}, "a.webp", "webp", 6, 64, "ANIM");
        // H.264 in 4:2:0 needs even sides, so --size 63 comes out as 64.
        row("mp4 by its ending, odd side made even", {"--picture", play, "--size", "63"}, "a.mp4", "mp4", 6, 64);
        // A .png ending without --format writes only the first frame as a plain PNG; writes also
        // checks that it carries no acTL chunk.
        row("png is the first frame", {"--picture", play, "--size", "64"}, "a.png", "png", 1, 64);
        // --format apng overrides the plain-PNG reading of the .png ending; the acTL chunk is what
        // marks the PNG as animated.
        row("apng asked for, ending .png", {"--picture", play, "--format", "apng", "--size", "64"}, "a.png", "apng", 6, 64,
            "acTL");
        // The format name is matched regardless of case, and it decides the format even though the
        // .out ending names none.
        row("format with another ending", {"--picture", play, "--format", "GIF", "--size", "32"}, "a.out", "gif", 6, 32);
        row("--still as a gif", {"--picture", play, "--still", "--size", "32"}, "a.gif", "gif", 1, 32);
        // --still-frame counts from 1. Written as WebP, a single frame is a still with no Duration
        // line, hence 0 frames.
        row("--still-frame as a webp", {"--picture", play, "--still-frame", "3", "--size", "32"}, "a.webp", "still webp", 0, 32);
        row("still picture as a gif", {"--picture", still, "--size", "32"}, "a.gif", "gif", 1, 32);
        row("still picture as an apng", {"--picture", still, "--format", "apng", "--size", "32"}, "a.png", "apng", 1, 32, "acTL");
        row("still picture as a webp", {"--picture", still, "--size", "32"}, "a.webp", "still webp", 0, 32);
        // Without --picture only text is drawn, giving one frame.
        row("no picture as a gif", {"--text1", "字", "--size", "32"}, "a.gif", "gif", 1, 32);
        row("--max-frames", {"--picture", play, "--max-frames", "2", "--size", "32"}, "a.gif", "gif", 2, 32);
        // long.gif has 50 ms frames, so a 2 s bound keeps 2000 / 50 = 40 frames.
        row("--max-seconds", {"--picture", longOne, "--max-seconds", "2", "--size", "32"}, "a.webp", "webp", 40, 32);
        // VP8L is the lossless WebP chunk; "VP8 ", with its trailing space, is the lossy one in
        // the next row.
        row("lossless webp", {"--picture", play, "--lossless", "--size", "32"}, "a.webp", "webp", 6, 32, "VP8L");
        row("lossy webp", {"--picture", play, "--size", "32"}, "a.webp", "webp", 6, 32, "VP8 ");
    }

    void writes()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(int, frames);
        QFETCH(int, side);
        QFETCH(QByteArray, holds);
        // Runs in this row's own directory, so the file list below must be exactly the named
        // output.
        const Run run = renderWith(args, dir->path());
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // Exactly one file: no temporary file is left beside the output.
        QCOMPARE(filesIn(dir->path()), QStringList{file});
        const QString path = dir->filePath(file);
        const ReadBack read = readBack(path);
        QCOMPARE(read.kind, kind);
        // Frames are not compared for a plain PNG or a still WebP, whose counts do not describe an
        // animation.
        if (kind != QLatin1String("png") && kind != QLatin1String("still webp"))
            QCOMPARE(read.frames, frames);
        QCOMPARE(read.side, side);
        if (!holds.isEmpty())
            QVERIFY(readAll(path).contains(holds));
        // A first-frame PNG must not carry acTL, or readers would take it for an APNG.
        if (kind == QLatin1String("png"))
            QVERIFY(!readAll(path).contains("acTL"));
    }

    // A still's frame N is the animation's frame N; the first is another.
    void stillFrames()
    {
        // The same avatar is rendered three ways: the whole animation as APNG, the still at frame
        // 4, and the --still frame.
        const QString play = input("play.gif");
        const QStringList common{"--picture", play, "--text1", "第四帧", "--size", "80"};
        QCOMPARE(renderWith(common + QStringList{"--format", "apng", "-o", "all.png"}, dir->path()).code, 0);
        QCOMPARE(renderWith(common + QStringList{"--still-frame", "4", "-o", "four.png"}, dir->path()).code, 0);
        QCOMPARE(renderWith(common + QStringList{"--still", "-o", "one.png"}, dir->path()).code, 0);
        const QString fourth = dir->filePath(QStringLiteral("fourth.png"));
        // select=eq(n\,3) picks the frame with zero-based index 3, which is the fourth frame,
        // matching --still-frame 4. The backslash escapes the comma inside the filter expression.
        output(QStringLiteral("ffmpeg"), {"-v", "error", "-i", dir->filePath(QStringLiteral("all.png")), "-vf",
                                          "select=eq(n\\,3)", "-frames:v", "1", fourth});
        // All three images are converted to one format so the pixel comparison reads like with
        // like.
        const QImage fromAnimation = QImage(fourth).convertToFormat(QImage::Format_ARGB32);
        const QImage four = QImage(dir->filePath(QStringLiteral("four.png"))).convertToFormat(QImage::Format_ARGB32);
        const QImage one = QImage(dir->filePath(QStringLiteral("one.png"))).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!fromAnimation.isNull());
        // A level of rounding where the text's edge lies over the picture.
        QVERIFY2(largestDifference(four, fromAnimation) <= 2, qPrintable(QString::number(largestDifference(four, fromAnimation))));
        // Frame 4 must also differ clearly from the first frame; otherwise the match above would
        // prove nothing about which frame was taken.
        QVERIFY(largestDifference(four, one) > 100);
    }

    // Ten seconds at 800 × 800 within 2,000,000 bytes, from 15 seconds.
    void messengerPreset()
    {
        // The preset gives no --size, yet 800 is expected: the side comes from the preset.
        // long.gif's 15 s must be cut to 10 s.
        const Run run = renderWith({"--picture", input("long.gif"), "--text1", "视频", "--preset", "messenger", "-o", "v.mp4"},
                                dir->path());
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QString path = dir->filePath(QStringLiteral("v.mp4"));
        const ReadBack read = readBack(path);
        QCOMPARE(read.kind, QStringLiteral("mp4"));
        QCOMPARE(read.side, 800);
        QVERIFY2(std::abs(read.seconds - 10.0) < 0.06, qPrintable(QString::number(read.seconds)));
        // 10 s of 50 ms frames is 200 frames.
        QCOMPARE(read.frames, 200);
        QVERIFY(QFileInfo(path).size() <= 2000000);
        // Cutting the animation is reported as a note on standard error while the exit status
        // stays 0.
        QVERIFY(run.err.contains(QStringLiteral("note")));
    }

    // Standard output gets the file whole.
    void standardOutput()
    {
        // An output of `-`, with the format given explicitly because there is no ending to infer
        // it from, sends the encoded file to standard output.
        const Run run = renderWith({"--picture", input("play.gif"), "--format", "gif", "--size", "32", "-o", "-"}, dir->path());
        QCOMPARE(run.code, 0);
        // GIF89a is the GIF header, so standard output holds the file from its first byte with
        // nothing printed before it.
        QVERIFY(run.out.startsWith("GIF89a"));
        // The bytes are written to disk because readBack probes files.
        QVERIFY(writeFile(dir->filePath(QStringLiteral("out.gif")), run.out));
        QCOMPARE(readBack(dir->filePath(QStringLiteral("out.gif"))).frames, 6);
    }

    void batchPerRow_data()
    {
        // The columns are the --format value, the ending the files get, and the kind expected for
        // the animated row and for the still row. The apng format writes .png files, and the png
        // format writes only first frames, so even the animated row reads back as png.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("animatedKind");
        QTest::addColumn<QString>("stillKind");
        QTest::newRow("gif") << "gif" << "gif" << "gif" << "gif";
        QTest::newRow("webp") << "webp" << "webp" << "webp" << "still webp";
        QTest::newRow("apng") << "apng" << "png" << "apng" << "apng";
        QTest::newRow("png") << "png" << "png" << "png" << "png";
    }

    // Each row as -o would write it: an animated row's animation, a still
    // row's still (a one-frame GIF or APNG); the files take the format's ending.
    void batchPerRow()
    {
        QFETCH(QString, format);
        QFETCH(QString, ending);
        QFETCH(QString, animatedKind);
        QFETCH(QString, stillKind);
        const QString csv = dir->filePath(QStringLiteral("rows.csv"));
        // The CSV columns are name, text1 and picture; the name column becomes the output file's
        // base name. Paths go through encodeName to become bytes in the local encoding.
        QVERIFY(writeFile(csv, "name,text1,picture\nmoving,动," + QFile::encodeName(input("play.gif")) + "\nfixed,静,"
                                   + QFile::encodeName(input("still.png")) + "\n"));
        const Run run = renderWith({"--batch", csv, "--out-dir", "out", "--format", format, "--size", "48"}, dir->path());
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QString out = dir->filePath(QStringLiteral("out"));
        // The list is sorted, so "fixed" comes before "moving".
        QCOMPARE(filesIn(out), (QStringList{QStringLiteral("fixed.") + ending, QStringLiteral("moving.") + ending}));
        const ReadBack moving = readBack(QDir(out).filePath(QStringLiteral("moving.") + ending));
        const ReadBack fixed = readBack(QDir(out).filePath(QStringLiteral("fixed.") + ending));
        QCOMPARE(moving.kind, animatedKind);
        QCOMPARE(fixed.kind, stillKind);
        // A plain PNG holds one frame, so the count is checked only for the animated kinds.
        if (animatedKind != QLatin1String("png"))
            QCOMPARE(moving.frames, 6);
        QCOMPARE(moving.side, 48);
        QCOMPARE(fixed.side, 48);
    }

    // Thousands of frames of no delay: 1000 frames of 50 ms (the window's
    // time for a 0) unless raised, and a note on standard error.
    void craftedAnimationIsBounded()
    {
        // Filled, so that each frame's one new pixel is one pixel of the avatar.
        Run run = renderWith({"--picture", input("crafted.gif"), "--fill", "--size", "16", "-o", "c.webp"}, dir->path());
        // The first run keeps the default bounds: 1000 frames, each 0 delay shown as 50 ms, and
        // the trimming is named on standard error.
        QVERIFY2(run.code == 0, qPrintable(run.err));
        ReadBack read = readBack(dir->filePath(QStringLiteral("c.webp")));
        QCOMPARE(read.frames, 1000);
        QCOMPARE(read.durationsMs.front(), 50);
        QCOMPARE(read.durationsMs.back(), 50);
        QVERIFY2(run.err.contains(QStringLiteral("1000")), qPrintable(run.err));
        // 3000 frames of 50 ms last 150 s, so --max-seconds must be raised along with --max-frames
        // for the whole animation to fit.
        run = renderWith({"--picture", input("crafted.gif"), "--fill", "--size", "16", "--max-frames", "3000", "--max-seconds", "200",
                       "-o", "c.webp"},
                      dir->path());
        QVERIFY2(run.code == 0, qPrintable(run.err));
        read = readBack(dir->filePath(QStringLiteral("c.webp")));
        QCOMPARE(read.frames, 3000);
        // With nothing cut there is no note, so standard error stays empty.
        QVERIFY(run.err.isEmpty());
    }

    void badValues_data()
    {
        // The args for a run that must be refused, and text that the single error line has to
        // contain.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        const QString play = input("play.gif");
        QTest::newRow("no frames") << QStringList{"--picture", play, "--max-frames", "0", "-o", "a.gif"} << "--max-frames";
        QTest::newRow("frames not a number") << QStringList{"--picture", play, "--max-frames", "many", "-o", "a.gif"} << "--max-frames";
        QTest::newRow("no seconds") << QStringList{"--picture", play, "--max-seconds", "0", "-o", "a.gif"} << "--max-seconds";
        QTest::newRow("bytes unit") << QStringList{"--picture", play, "--max-bytes", "2XB", "-o", "a.mp4"} << "--max-bytes";
        QTest::newRow("no bytes") << QStringList{"--picture", play, "--max-bytes", "0", "-o", "a.mp4"} << "--max-bytes";
        QTest::newRow("still twice") << QStringList{"--picture", play, "--still", "--still-frame", "2", "-o", "a.gif"} << "--still";
        QTest::newRow("frame 0") << QStringList{"--picture", play, "--still-frame", "0", "-o", "a.png"} << "--still-frame";
        // play.gif has 6 frames; the message must give that count when frame 7 is asked for.
        QTest::newRow("frame past the end") << QStringList{"--picture", play, "--still-frame", "7", "-o", "a.gif"} << "6";
        QTest::newRow("frame past a still") << QStringList{"--picture", input("still.png"), "--still-frame", "2", "-o", "a.png"} << "--still-frame";
        QTest::newRow("unknown format") << QStringList{"--picture", play, "--format", "tiff", "-o", "a.tiff"} << "tiff";
        QTest::newRow("unknown ending") << QStringList{"--picture", play, "-o", "a.mkv"} << "a.mkv";
        QTest::newRow("unknown preset") << QStringList{"--picture", play, "--preset", "whatsapp", "-o", "a.mp4"} << "whatsapp";
        // The messenger preset only writes MP4, so asking for a .gif must be refused with a
        // message naming MP4.
        QTest::newRow("preset to a gif") << QStringList{"--picture", play, "--preset", "messenger", "-o", "a.gif"} << "MP4";
        QTest::newRow("bound on a png") << QStringList{"--picture", play, "--max-frames", "3", "-o", "a.png"} << "--max-frames";
        QTest::newRow("lossless gif") << QStringList{"--picture", play, "--lossless", "-o", "a.gif"} << "--lossless";
        QTest::newRow("damaged picture") << QStringList{"--picture", input("damaged.gif"), "-o", "a.gif"} << "damaged.gif";
        // The batch file here is a GIF, but the error line must still be about the mkv format.
        QTest::newRow("batch format") << QStringList{"--batch", input("play.gif"), "--out-dir", "o", "--format", "mkv"} << "mkv";
    }

    // One line, exit status 2, nothing written.
    void badValues()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const Run run = renderWith(args, dir->path());
        QCOMPARE(run.code, 2);
        // Trimming first means a trailing newline does not count as a second line.
        const QStringList lines = run.err.trimmed().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), qsizetype(1));
        QVERIFY2(lines.first().contains(says), qPrintable(run.err));
        // AllEntries with Hidden also catches an output directory or a hidden temporary file, so a
        // refused run leaves the directory wholly empty.
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void failuresWhileEncoding_data()
    {
        // A true module column runs with the default module lookup; false points the module
        // directory at an empty one.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("module");
        QTest::addColumn<QString>("says");
        const QString play = input("play.gif");
        // A 100-byte limit cannot be met, so the failure comes during encoding (exit 1), not as a
        // bad value (exit 2).
        QTest::newRow("over the byte limit") << QStringList{"--picture", play, "--max-bytes", "100", "-o", "a.gif"} << true
                                             << "limit";
        QTest::newRow("no module") << QStringList{"--picture", play, "-o", "a.gif"} << false << "libavcodec59";
    }

    // Exit status 1, the reason said, and the old file of that name whole.
    void failuresWhileEncoding()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, module);
        QFETCH(QString, says);
        // An older file under the output name, which a failed run must leave untouched.
        QVERIFY(writeFile(dir->filePath(QStringLiteral("a.gif")), "the old avatar"));
        // Lives until the run ends, so the empty module directory exists for the whole run.
        QTemporaryDir empty;
        const Run run = renderWith(args, dir->path(), module ? QString() : empty.path());
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        // Only the old file remains: no partial output and no temporary file.
        QCOMPARE(filesIn(dir->path()), QStringList{QStringLiteral("a.gif")});
        QCOMPARE(readAll(dir->filePath(QStringLiteral("a.gif"))), QByteArray("the old avatar"));
    }

    void helpSaysSo()
    {
        // Help goes to standard output with exit status 0; it is not an error.
        const Run run = renderWith({"--help"}, dir->path());
        QCOMPARE(run.code, 0);
        const QString help = QString::fromUtf8(run.out);
        // The words cover the options, the added formats and the preset's byte figure.
        for (const char *word : {"--still-frame", "--max-seconds", "--max-bytes", "--max-frames", "--lossless", "--preset",
                                 "apng", "mp4", "2000000"})
            QVERIFY2(help.contains(QLatin1String(word)), word);
    }
};

// No GUI application object is created; the test only starts processes and reads images.
QTEST_GUILESS_MAIN(TestAnimatedCli)
#include "test_animated_cli.moc"
