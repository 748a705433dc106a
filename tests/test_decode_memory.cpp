// What a picture costs follows what is shown, not what its header declares.
// Legal files of a few hundred bytes to a few megabytes, made here, that
// declare pictures up to 65500 pixels a side, each rendered by the real
// program (`tilvane render --picture F`) at 102, at 2048 and at 2048 zoomed
// to 8 x the fill, with its peak memory measured in the child against the
// same command on a tiny picture: at most the file's bytes + 64 MB above
// it, or, where the format's own decoder must hold more at its smallest
// output (libjpeg's coefficients of a progressive file, libheif's whole
// picture, libwebp's lossless pixels), 1.1 x that decoder's own peak on the
// file, measured beside it, plus the output picture itself (which the
// decoder alone never holds: 16 MB at 2048).

#include "FixtureWriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <map>

using namespace tilvane::fixtures;

namespace {

constexpr double kMb = 1024.0 * 1024.0; // bytes

// The command's exit code and peak, measured as the child of a fresh small
// process (this program with --measure), not of this one.
MeasuredRun run(const QStringList &command)
{
    return measureRun(QCoreApplication::applicationFilePath(), command);
}

struct Case {
    const char *name;
    int size;
    QStringList framing;
};

const Case kCases[] = {{"102", 102, {}}, {"2048", 2048, {}}, {"2048 zoomed", 2048, {"--fill", "--zoom", "8"}}};

} // namespace

class TestDecodeMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void followsWhatIsShown_data();
    void followsWhatIsShown();

private:
    MeasuredRun render(const QString &picture, const Case &c) const;
    double referencePeak(MemoryReference reference, const QString &picture);

    QTemporaryDir dir_;
    std::map<QString, double> idle_; // the tiny picture's peak, per case
    std::map<int, double> referenceIdle_; // each reference decoder's peak on a tiny file
    QStringList missing_;
};

void TestDecodeMemory::initTestCase()
{
    QVERIFY(dir_.isValid());
    // A few seconds each; HEIC and AVIF through their encoders, longer.
    for (const CraftedFile &file : craftedMemoryFiles()) {
        const QByteArray bytes = file.make(dir_.path());
        if (bytes.isEmpty()) {
            missing_.append(file.name);
            continue;
        }
        QFile out(dir_.filePath(file.name));
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    }
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(qRgb(200, 10, 10));
    QVERIFY(tiny.save(dir_.filePath("tiny.png")));
    // The least of three runs: the same command shown almost nothing.
    for (const Case &c : kCases) {
        double least = 0;
        for (int i = 0; i < 3; ++i) {
            const MeasuredRun child = render(dir_.filePath("tiny.png"), c);
            QCOMPARE(child.exitCode, 0);
            least = i == 0 ? child.peakMb : std::min(least, child.peakMb);
        }
        idle_[c.name] = least;
    }
}

MeasuredRun TestDecodeMemory::render(const QString &picture, const Case &c) const
{
    QFile::remove(dir_.filePath("out.png"));
    return run(QStringList{TILVANE_BINARY, "render", "--picture", picture, "--size", QString::number(c.size), "-o",
                           dir_.filePath("out.png")}
               + c.framing);
}

double TestDecodeMemory::referencePeak(MemoryReference reference, const QString &picture)
{
    // Above the decoder's own run on a tiny file of its format, as ours is.
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList command = referenceCommand(reference, picture, dir_.path(), self);
    if (command.isEmpty())
        return -1;
    if (!referenceIdle_.count(int(reference))) {
        const QByteArray tiny = tinyReferenceFile(reference, dir_.path());
        const QString tinyPath = dir_.filePath("tiny-reference");
        QFile out(tinyPath);
        if (tiny.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(tiny) != tiny.size())
            return -1;
        out.close();
        const MeasuredRun idle = run(referenceCommand(reference, tinyPath, dir_.path(), self));
        if (idle.exitCode != 0 && idle.exitCode != 2)
            return -1;
        referenceIdle_[int(reference)] = idle.peakMb;
    }
    const MeasuredRun child = run(command);
    // djpeg ends with 2 after warnings (the data of these files ends early).
    if (child.exitCode != 0 && child.exitCode != 2)
        return -1;
    return child.peakMb - referenceIdle_[int(reference)];
}

void TestDecodeMemory::followsWhatIsShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("which");
    for (const CraftedFile &file : craftedMemoryFiles())
        for (int i = 0; i < int(std::size(kCases)); ++i)
            QTest::addRow("%s, %s", qPrintable(file.name), kCases[i].name)
                << file.name << int(file.reference) << i;
}

void TestDecodeMemory::followsWhatIsShown()
{
    QFETCH(QString, name);
    QFETCH(int, reference);
    QFETCH(int, which);
    if (missing_.contains(name))
        QSKIP("the tool this file is made with (heif-enc) is not installed");
    const Case &c = kCases[which];
    const QString picture = dir_.filePath(name);
    const double fileMb = QFileInfo(picture).size() / kMb;
    double allowance = fileMb + 64;
    if (const auto kind = MemoryReference(reference); kind != MemoryReference::None) {
        const double theirs = referencePeak(kind, picture);
        if (theirs < 0)
            QSKIP("the format's own decoder (heif-convert, dwebp, webpmux) is not installed");
        qInfo("%s: its own decoder holds %.1f MB above a tiny file", qPrintable(name), theirs);
        const double output = double(c.size) * c.size * 4 / kMb;
        allowance = std::max(allowance, 1.1 * theirs + output);
    }
    const MeasuredRun child = render(picture, c);
    QCOMPARE(child.exitCode, 0);
    QVERIFY(QImage(dir_.filePath("out.png")).size() == QSize(c.size, c.size));
    const double above = child.peakMb - idle_[c.name];
    qInfo("%s at %s: %.1f MB above the tiny picture (allowed %.1f)", qPrintable(name), c.name, above, allowance);
    QVERIFY2(above <= allowance, qPrintable(QString("%1 MB above the tiny picture, %2 MB allowed")
                                                .arg(above, 0, 'f', 1)
                                                .arg(allowance, 0, 'f', 1)));
}

// This program again: the small process each measured command runs under,
// and djpeg's stand-in when djpeg is missing.
int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0)
        return measureMain(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--decode-as-djpeg") == 0)
        return decodeAsDjpeg(argv[2]);
    QCoreApplication app(argc, argv);
    TestDecodeMemory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_decode_memory.moc"
