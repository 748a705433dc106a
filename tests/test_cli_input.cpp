// What `tilvane render` takes in and what it says: texts not given are not
// drawn, the batch file's encodings and kinds, rows that cannot be read, long
// names, the output folder, file modes, progress, and messages in one
// language each.
#include "core/HelpText.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tilvane;

using tilvane::test::writeFile;

namespace {

// Runs the program binary in a fresh temporary folder for each test and data row, without a
// display and in a chosen locale, feeding it command-line texts, batch CSV files of several
// encodings and file kinds, and picture files. Each test checks the exit status (0 when everything
// is made, 1 when some batch rows fail, 2 for a refused command with a single line on standard
// error), the files written, their bytes and permission bits, and the messages. Helpers convert
// text with iconv, read files, list folders sorted, read mode bits and set the umask around a run.
// Run's code stays -1 when the program times out or crashes.
struct Run {
    int code = -1;
    QByteArray out;
    QString err;
};

// The program in folder, without a display, in the given locale.
Run tilvaneRun(const QStringList &args, const QString &folder, const QByteArray &lang = "C.UTF-8",
               const QMap<QString, QString> &extra = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    // Both are removed so that lang alone picks the message language; either could otherwise take
    // precedence over LANG.
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(lang));
    // Inserted last, so extra entries such as QT_QPA_PLATFORM override anything inherited.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TILVANE_BINARY), args);
    Run run;
    // On a timeout the child is killed and reaped so none outlives the test; the code stays -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QByteArray convert(const QByteArray &utf8, const char *to)
{
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == iconv_t(-1))
        return {};
    // Each UTF-8 byte yields at most one character and the targets used take at most four bytes
    // per character; the 16 spare bytes leave room for a byte-order mark.
    QByteArray out(utf8.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *o = out.data();
    size_t outLeft = size_t(out.size());
    const size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // An encoding iconv does not know, or input it cannot convert, gives an empty array, which
    // batchEncodings_data checks for GB18030.
    if (done == size_t(-1))
        return {};
    // Keeps only the bytes written: the buffer size less what iconv left unused.
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesIn(const QString &folder)
{
    // Hidden files are listed so a leftover dot-named temporary file would show; sorting makes the
    // lists comparable.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    return files;
}

int modeOf(const QString &path)
{
    struct stat info {};
    // Only the permission bits are kept, so a 0644 file reads as 0644; -1 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Runs with the process's umask set to mask: a child inherits it.
Run withUmask(mode_t mask, const QStringList &args, const QString &folder)
{
    // The umask is process-wide: it is set before the child starts so the child inherits it, and
    // tilvaneRun waits for the child to finish before the old mask is restored.
    const mode_t before = ::umask(mask);
    Run run = tilvaneRun(args, folder);
    ::umask(before);
    return run;
}

} // namespace

class CliInputTest : public QObject {
    Q_OBJECT
private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void textsNotGivenAreNotDrawn();
    void batchEncodings_data();
    void batchEncodings();
    void batchFileKinds_data();
    void batchFileKinds();
    void rowsThatCannotBeRead_data();
    void rowsThatCannotBeRead();
    void longNamesCutInBytes();
    void outDirThatIsAFile();
    void newFilesFollowTheUmask_data();
    void newFilesFollowTheUmask();
    void progressWithoutATerminal();
    void pictureRefusals_data();
    void pictureRefusals();
    void oneLanguagePerMessage_data();
    void oneLanguagePerMessage();
    void helpBreaksBetweenWords_data();
    void helpBreaksBetweenWords();
    void colourNames();

private:
    // Resolves a name inside the current row's temporary folder.
    QString path(const QString &name) const { return QDir(dir->path()).filePath(name); }
    std::unique_ptr<QTemporaryDir> dir;
};

// A text not given is empty on the command line and in a batch row without
// its column: the avatar is the same as with that text given empty, and not
// the same as with the window's start caption.
void CliInputTest::textsNotGivenAreNotDrawn()
{
    Run run = tilvaneRun({"render", "--size", "64", "-o", "none.png"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QImage none(path(QStringLiteral("none.png")));
    // With no texts and no picture every pixel equals the corner pixel, so nothing is drawn over
    // the background.
    QCOMPARE(test::countPixelsNot(none, none.pixel(0, 0)), 0);

    run = tilvaneRun({"render", "--text1", "张三", "-o", "one.png"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    run = tilvaneRun({"render", "--text1", "张三", "--text2", "", "-o", "empty.png"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    run = tilvaneRun({"render", "--text1", "张三", "--text2", "文字2", "-o", "caption.png"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // Byte equality shows that leaving --text2 out is the same as giving it empty.
    QCOMPARE(readFile(path(QStringLiteral("one.png"))), readFile(path(QStringLiteral("empty.png"))));
    QVERIFY(readFile(path(QStringLiteral("one.png"))) != readFile(path(QStringLiteral("caption.png"))));

    // A row without a text2 column, and rows named by nothing at all.
    QVERIFY(writeFile(path(QStringLiteral("rows.csv")), "text1,background\n张三,\n,red\n,blue\n"));
    run = tilvaneRun({"render", "--batch", "rows.csv", "--out-dir", "out"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // avatar-2.png sorts before avatar.png because '-' (0x2D) comes before '.' (0x2E).
    QCOMPARE(filesIn(path(QStringLiteral("out"))), (QStringList{"avatar-2.png", "avatar.png", "张三.png"}));
    // A batch row without a text2 column matches the single render with --text1 alone.
    QCOMPARE(readFile(path(QStringLiteral("out/张三.png"))), readFile(path(QStringLiteral("one.png"))));
}

void CliInputTest::batchEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");      // on standard error; empty: nothing but the summary
    QTest::addColumn<QStringList>("made");

    // The curly quotes in a name and the middle dot in a text are characters that each encoding
    // below writes with its own bytes.
    const QByteArray table = "name,text1\n张三,张三\n“李四”,李四·二\n";
    // QStringList sorts by UTF-16 code unit: U+201C comes before U+5F20.
    const QStringList both{"“李四”.png", "张三.png"}; // as sorted
    const QByteArray gb18030 = convert(table, "GB18030");
    // A QVERIFY in a data function stops the data rows if iconv lacks GB18030 or hands back the
    // UTF-8 bytes unchanged.
    QVERIFY(!gb18030.isEmpty() && gb18030 != table);
    QTest::newRow("UTF-8") << table << QStringList{} << 0 << QString() << both;
    QTest::newRow("UTF-8 with a byte-order mark") << QByteArray("\xEF\xBB\xBF") + table << QStringList{} << 0 << QString()
                                                  << both;
    // Without --encoding, a file that is not valid UTF-8 is read as GB18030 with a note on
    // standard error.
    QTest::newRow("GB18030 guessed") << gb18030 << QStringList{} << 0 << "reading rows.csv as GB18030" << both;
    QTest::newRow("GBK named") << convert(table, "GBK") << QStringList{"--encoding", "GBK"} << 0
                               << "reading rows.csv as GBK" << both;
    QTest::newRow("UTF-16 named") << convert(table, "UTF-16") << QStringList{"--encoding", "UTF-16"} << 0
                                  << "reading rows.csv as UTF-16" << both;
    QTest::newRow("neither") << QByteArray("name,text1\n\x80\xFF\xFE,x\n") << QStringList{} << 2
                             << "rows.csv is neither UTF-8 nor GB18030" << QStringList{};
    // A named encoding is not replaced by a guess: the GB18030 bytes are refused as UTF-8.
    QTest::newRow("GB18030 named UTF-8") << gb18030 << QStringList{"--encoding", "utf-8"} << 2
                                         << "rows.csv is not valid UTF-8 (at byte 13)" << QStringList{};
    QTest::newRow("an unknown encoding") << table << QStringList{"--encoding", "KLINGON"} << 2
                                         << "unknown encoding \"KLINGON\"" << QStringList{};
}

// Whatever the encoding, the avatars are those of the UTF-8 file; a file
// that is not text is a usage error with nothing written.
void CliInputTest::batchEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QString, says);
    QFETCH(QStringList, made);
    QVERIFY(writeFile(path(QStringLiteral("rows.csv")), bytes));
    const Run run = tilvaneRun(QStringList{"render", "--batch", "rows.csv", "--out-dir", "out", "--size", "48"} + options,
                               dir->path());
    QCOMPARE(run.code, code);
    // A refused file gives one line and no out folder at all.
    if (code == 2) {
        QCOMPARE(run.err.trimmed().count(QLatin1Char('\n')), 0);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out"))));
        return;
    }
    // When says is empty, no "reading ... as" note may appear; otherwise the note must.
    QVERIFY2(says.isEmpty() ? !run.err.contains(QLatin1String("reading")) : run.err.contains(says), qPrintable(run.err));
    QCOMPARE(filesIn(path(QStringLiteral("out"))), made);
    // A single render of that row's text1 at the same size; byte-equal files show the row was
    // decoded to the same characters as the UTF-8 file.
    const Run alone = tilvaneRun({"render", "--text1", "李四·二", "--size", "48", "-o", "alone.png"}, dir->path());
    QCOMPARE(alone.code, 0);
    QCOMPARE(readFile(path(QStringLiteral("out/“李四”.png"))), readFile(path(QStringLiteral("alone.png"))));
}

void CliInputTest::batchFileKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("a FIFO with no writer") << "fifo" << "is not a regular file";
    QTest::newRow("/dev/zero") << "/dev/zero" << "is not a regular file";
    QTest::newRow("a folder") << "folder" << "is a folder, not a file";
    QTest::newRow("over 64 MB") << "big" << "is too large: the limit is 64 MB";
    QTest::newRow("missing") << "missing" << "no batch file";
}

// Refused at once, in one line, with nothing written: never read without
// end, never waiting for a writer.
void CliInputTest::batchFileKinds()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    // For /dev/zero the row's kind is already an absolute path, and "missing" is never created.
    QString file = kind;
    if (kind == QLatin1String("fifo")) {
        // A FIFO with no writer would block a reader on open, so the run must refuse it instead of
        // waiting.
        QCOMPARE(::mkfifo(QFile::encodeName(path(kind)).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir->path()).mkdir(kind));
    } else if (kind == QLatin1String("big")) {
        // Sparse: 64 MB and one byte, of which only the header is written.
        QFile big(path(kind));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("name,text1\n");
        // 64 << 20 is 67,108,864 bytes; one more puts the file just past the limit, and the
        // extended part is a hole that is never written.
        QVERIFY(big.resize((qint64(64) << 20) + 1));
    }
    const Run run = tilvaneRun({"render", "--batch", file, "--out-dir", "out"}, dir->path());
    QCOMPARE(run.code, 2);
    QCOMPARE(run.err.trimmed().count(QLatin1Char('\n')), 0);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    // Nothing is created for any refused kind, not even the out folder.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out"))));
}

void CliInputTest::rowsThatCannotBeRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("made");
    // 100 KiB (102,400 bytes), well past the 64 KB (65,536 bytes) field limit.
    const QByteArray longText(100 * 1024, 'x');
    QTest::newRow("quote never closed") << QByteArray("name,text1\na,A\nb,\"B\nc,C\nd,D\n")
                                        << QStringList{"row 3: a quoted field is not closed by the end of the file"}
                                        << QStringList{"a.png", "c.png", "d.png"};
    // Closed at last, but far past any caption: the lines inside it are rows
    // (and the one holding the rest of the text is too long itself).
    QTest::newRow("quoted field past 64 KB") << "name,text1\na,A\nb,\"" + longText + "\ne,E\n" + longText + "\"\nf,F\n"
                                             << QStringList{"row 3: a quoted field is still open after 64 KB",
                                                            "row 5: a field is longer than 64 KB"}
                                             << QStringList{"a.png", "e.png", "f.png"};
    QTest::newRow("unquoted field past 64 KB") << "name,text1\na,A\nb," + longText + "\nf,F\n"
                                               << QStringList{"row 3: a field is longer than 64 KB"}
                                               << QStringList{"a.png", "f.png"};
    QTest::newRow("a quoted line break is kept") << QByteArray("name,text1\na,\"A\nB\"\nd,D\n") << QStringList{}
                                                 << QStringList{"a.png", "d.png"};
}

// A row that cannot be read fails alone, named by its first line; the rows
// after it are still made, and the exit status says something failed.
void CliInputTest::rowsThatCannotBeRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, says);
    QFETCH(QStringList, made);
    QVERIFY(writeFile(path(QStringLiteral("rows.csv")), bytes));
    const Run run = tilvaneRun({"render", "--batch", "rows.csv", "--out-dir", "out", "--size", "32"}, dir->path());
    // Exit 1 when any row fails, 0 otherwise.
    QCOMPARE(run.code, says.isEmpty() ? 0 : 1);
    for (const QString &failure : says)
        QVERIFY2(run.err.contains(failure), qPrintable(run.err));
    // The summary counts rows made and rows failed, e.g. "made 3, failed 1" for the unclosed
    // quote.
    QVERIFY2(run.err.contains(QStringLiteral("made %1, failed %2").arg(made.size()).arg(says.size())), qPrintable(run.err));
    QCOMPARE(filesIn(path(QStringLiteral("out"))), made);
}

// Names are cut to what the file system takes in bytes, less what the
// temporary file beside them adds, at a character's end.
void CliInputTest::longNamesCutInBytes()
{
    // 82 characters are 246 bytes, too long for the 243 bytes left after the 8-byte allowance and
    // ".png".
    const QString chinese = QString(82, QChar(0x5F20));  // 张, 3 bytes in UTF-8
    const QString latin = QString(300, QLatin1Char('n'));
    const QString emoji = QString(60, QLatin1Char('e')) + QString::fromUtf8("👍🏽").repeated(40);
    QVERIFY(writeFile(path(QStringLiteral("rows.csv")),
                      "name,text1\n" + chinese.toUtf8() + ",a\n" + chinese.toUtf8() + ",b\n" + latin.toUtf8() + ",c\n"
                          + emoji.toUtf8() + ",d\n"));
    const Run run = tilvaneRun({"render", "--batch", "rows.csv", "--out-dir", "out", "--size", "32"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QStringList made = filesIn(path(QStringLiteral("out")));
    QCOMPARE(made.size(), qsizetype(4));
    for (const QString &name : made) {
        // 255 bytes is the usual file name limit; 8 of them are left for the temporary file's
        // addition.
        QVERIFY2(name.toUtf8().size() <= 255 - 8, qPrintable(name));
        QVERIFY(name.endsWith(QLatin1String(".png")));
    }
    // (255 - 8 - 4) / 3 = 81 characters, 243 bytes before ".png".
    const QString cutChinese = chinese.left((255 - 8 - 4) / 3);
    QVERIFY(made.contains(cutChinese + QLatin1String(".png")));
    // The duplicate needs "-2.png" (6 bytes): (255 - 8 - 6) / 3 = 80 characters, since 81 would
    // give 249 bytes.
    QVERIFY(made.contains(chinese.left((255 - 8 - 6) / 3) + QLatin1String("-2.png")));
    // One byte per character, so 243 of the 300 n's remain.
    QVERIFY(made.contains(latin.left(255 - 8 - 4) + QLatin1String(".png")));
    // The emoji with its skin tone stays whole: 8 bytes each.
    QVERIFY(made.contains(emoji.left(60 + 4 * ((255 - 8 - 4 - 60) / 8)) + QLatin1String(".png")));
}

void CliInputTest::outDirThatIsAFile()
{
    QVERIFY(writeFile(path(QStringLiteral("rows.csv")), "name\na\n"));
    QVERIFY(writeFile(path(QStringLiteral("taken")), "mine"));
    const Run run = tilvaneRun({"render", "--batch", "rows.csv", "--out-dir", "taken"}, dir->path());
    QCOMPARE(run.code, 2);
    QCOMPARE(run.err.trimmed().count(QLatin1Char('\n')), 0);
    QVERIFY2(run.err.contains(QStringLiteral("taken is a file, not a folder")), qPrintable(run.err));
    // The existing file keeps its contents.
    QCOMPARE(readFile(path(QStringLiteral("taken"))), QByteArray("mine"));
}

void CliInputTest::newFilesFollowTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("022") << 022;
    QTest::newRow("077") << 077;
    QTest::newRow("002") << 002;
}

// Batch avatars and -o files are made 0666 less the umask; a file replaced
// keeps the mode it had.
void CliInputTest::newFilesFollowTheUmask()
{
    QFETCH(int, mask);
    // For example mask 022 gives 0644, 077 gives 0600, and 002 gives 0664.
    const int expected = 0666 & ~mask;
    QVERIFY(writeFile(path(QStringLiteral("rows.csv")), "name\na\nb\n"));
    Run run = withUmask(mode_t(mask), {"render", "--batch", "rows.csv", "--out-dir", "out", "--size", "16"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(modeOf(path(QStringLiteral("out/a.png"))), expected);
    QCOMPARE(modeOf(path(QStringLiteral("out/b.png"))), expected);
    run = withUmask(mode_t(mask), {"render", "--size", "16", "-o", "one.webp"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(modeOf(path(QStringLiteral("one.webp"))), expected);

    // 0640 and 0604 differ from what every mask row would give, so keeping them shows the mode was
    // carried over.
    QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("out/a.png"))).constData(), 0640), 0);
    QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("one.webp"))).constData(), 0604), 0);
    // Size 20 instead of 16 makes the replacement visible in the checks below.
    run = withUmask(mode_t(mask), {"render", "--batch", "rows.csv", "--out-dir", "out", "--size", "20"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    run = withUmask(mode_t(mask), {"render", "--size", "20", "-o", "one.webp"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(QImage(path(QStringLiteral("out/a.png"))).size(), QSize(20, 20));
    QCOMPARE(modeOf(path(QStringLiteral("out/a.png"))), 0640);
    QCOMPARE(modeOf(path(QStringLiteral("one.webp"))), 0604);
    // No temporary file is left beside them.
    QCOMPARE(filesIn(path(QStringLiteral("out"))), (QStringList{"a.png", "b.png"}));
}

// Standard error is not a terminal here: no carriage returns, and progress
// lines no more often than once a second.
void CliInputTest::progressWithoutATerminal()
{
    QByteArray table = "name,background\n";
    const int rows = 40;
    for (int i = 0; i < rows; ++i)
        table += "r" + QByteArray::number(i) + ",#" + QByteArray::number(0x102030 + i * 0x010101, 16) + "\n";
    QVERIFY(writeFile(path(QStringLiteral("rows.csv")), table));
    QElapsedTimer clock;
    clock.start();
    // Size 1024 makes the run long enough for progress lines to be due.
    const Run run = tilvaneRun({"render", "--batch", "rows.csv", "--out-dir", "out", "--size", "1024"}, dir->path());
    const qint64 elapsedMs = clock.elapsed();
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY(!run.err.contains(QLatin1Char('\r')));
    // Every line but the last must be an "N/40 done" progress line; the last is the summary.
    const QStringList lines = run.err.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.last(), QStringLiteral("made %1, failed 0").arg(rows));
    const QRegularExpression progress(QStringLiteral("^(\\d+)/%1 done$").arg(rows));
    qsizetype progressLines = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QVERIFY2(progress.match(lines[i]).hasMatch(), qPrintable(lines[i]));
        ++progressLines;
    }
    // At most one progress line per elapsed second, e.g. at most two in 2.5 s; the elapsed time
    // also counts start-up, so the bound is loose.
    QVERIFY2(progressLines <= elapsedMs / 1000, qPrintable(run.err));
    // A run longer than three seconds must have reported progress at least once.
    if (elapsedMs > 3000)
        QVERIFY2(progressLines >= 1, qPrintable(run.err));
}

void CliInputTest::pictureRefusals_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("says");
    // Fixture pictures are given by absolute path, the others by name in the working folder.
    const QString fixtures = QStringLiteral(TILVANE_FIXTURES "/decode/");
    QTest::newRow("not a picture") << "text.png" << QByteArray("C.UTF-8") << "text.png is not a picture";
    // The same refusal must come in Chinese under a Chinese locale.
    QTest::newRow("not a picture, Chinese") << "text.png" << QByteArray("zh_CN.UTF-8") << "text.png 不是图片";
    QTest::newRow("damaged") << fixtures + "bmp-pixels_cut_short" << QByteArray("C.UTF-8") << "bmp-pixels_cut_short is damaged";
    QTest::newRow("unsupported") << fixtures + "jpeg-cmyk.jpg" << QByteArray("C.UTF-8")
                                 << "jpeg-cmyk.jpg uses a format or feature that is not supported";
    QTest::newRow("too large") << fixtures + "gif-screen_65535_square.gif" << QByteArray("C.UTF-8")
                               << "is too large: at most 32,767 pixels a side";
    QTest::newRow("too large, Chinese") << fixtures + "gif-screen_65535_square.gif" << QByteArray("zh_CN.UTF-8")
                                        << "太大：每边最多 32,767 像素";
    QTest::newRow("empty") << "empty.png" << QByteArray("C.UTF-8") << "the picture file empty.png is empty";
}

// A picture that cannot be shown says why, from the decoder's status; in a
// batch the row fails with the same reason and the others are made.
void CliInputTest::pictureRefusals()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, lang);
    QFETCH(QString, says);
    // text.png holds plain text and empty.png zero bytes, written for every row so the names
    // resolve.
    QVERIFY(writeFile(path(QStringLiteral("text.png")), "just some words, not a picture at all\n"));
    QVERIFY(writeFile(path(QStringLiteral("empty.png")), QByteArray()));
    Run run = tilvaneRun({"render", "--picture", file, "-o", "x.png"}, dir->path(), lang);
    QCOMPARE(run.code, 2);
    QCOMPARE(run.err.trimmed().count(QLatin1Char('\n')), 0);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    // A refused picture leaves no output file.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("x.png"))));

    // The row named good has an empty picture column and must still be made.
    QVERIFY(writeFile(path(QStringLiteral("rows.csv")), "name,picture\nbad," + file.toUtf8() + "\ngood,\n"));
    run = tilvaneRun({"render", "--batch", "rows.csv", "--out-dir", "out"}, dir->path(), lang);
    // Exit 1: one row failed, with the same reason as the single run.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QCOMPARE(filesIn(path(QStringLiteral("out"))), QStringList{"good.png"});
}

void CliInputTest::oneLanguagePerMessage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("never");
    // The name is 304 bytes, so creating the output fails with the system's reason for a name that
    // is too long.
    const QString longName = QString(300, QLatin1Char('n')) + QLatin1String(".png");
    const QByteArray zh("zh_CN.UTF-8"), c("C.UTF-8");
    QTest::newRow("Qt's unknown option, Chinese")
        << QStringList{"render", "--bogus"} << zh << QString() << "未知选项“bogus”" << "Unknown option";
    QTest::newRow("Qt's missing value, Chinese")
        << QStringList{"render", "--size"} << zh << QString() << "“--size”之后缺少值" << "Missing value";
    QTest::newRow("the window's unknown option, Chinese")
        << QStringList{"--bogus"} << zh << QString() << "未知选项" << "Unknown option";
    // The never column holds a word of the other language, which must not appear on the message's
    // line.
    QTest::newRow("Qt's unknown option, English")
        << QStringList{"render", "--bogus"} << c << QString() << "Unknown option 'bogus'." << "未知";
    QTest::newRow("system reason, English")
        << QStringList{"render", "-o", longName} << c << QString() << "File name too long" << "过长";
    QTest::newRow("system reason, Chinese")
        << QStringList{"render", "-o", longName} << zh << QString() << "文件名过长" << "too long";
    // No arguments opens the window; with the xcb platform and DISPLAY removed it cannot be shown.
    QTest::newRow("no display, Chinese") << QStringList{} << zh << "xcb" << "窗口无法在这里显示" << "cannot be shown";
}

void CliInputTest::oneLanguagePerMessage()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, lang);
    QFETCH(QString, platform);
    QFETCH(QString, says);
    QFETCH(QString, never);
    QMap<QString, QString> extra;
    if (!platform.isEmpty())
        extra.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    const Run run = tilvaneRun(args, dir->path(), lang, extra);
    // Any failing status counts, but -1 (timeout or crash) does not.
    QVERIFY2(run.code != 0 && run.code != -1, qPrintable(run.err));
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    // Qt's own platform notes are its own; the program's line speaks one language.
    for (const QString &line : run.err.split(QLatin1Char('\n')))
        if (line.contains(says))
            QVERIFY2(!line.contains(never), qPrintable(line));
}

void CliInputTest::helpBreaksBetweenWords_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("heading");
    QTest::newRow("render, English") << QStringList{"render", "--help"} << QByteArray("C.UTF-8") << "Options:";
    QTest::newRow("render, Chinese") << QStringList{"render", "--help"} << QByteArray("zh_CN.UTF-8") << "选项：";
    QTest::newRow("window, English") << QStringList{"--help"} << QByteArray("C.UTF-8") << "Arguments:";
    QTest::newRow("window, Chinese") << QStringList{"--help"} << QByteArray("zh_CN.UTF-8") << "参数：";
}

// Every line fits 80 columns and every word of the descriptions is whole:
// joined again, the lines give each description back.
void CliInputTest::helpBreaksBetweenWords()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, lang);
    QFETCH(QString, heading);
    const Run run = tilvaneRun(args, dir->path(), lang);
    QCOMPARE(run.code, 0);
    const QString help = QString::fromUtf8(run.out);
    // The heading must stand alone on its own line.
    QVERIFY2(help.contains(QLatin1Char('\n') + heading + QLatin1Char('\n')), qPrintable(help));
    QVERIFY2(help.startsWith(lang.startsWith("zh") ? QStringLiteral("用法：") : QStringLiteral("Usage: ")), qPrintable(help));
    // Under the Chinese locale no English usage line or options heading may be left.
    if (lang.startsWith("zh"))
        QVERIFY(!help.contains(QLatin1String("Usage")) && !help.contains(QLatin1String("Options:")));
    // Descriptions put back together: an entry's line starts with two
    // spaces and its name, the lines that go on are indented further.
    QStringList descriptions;
    QString current;
    for (const QString &line : help.split(QLatin1Char('\n'))) {
        QVERIFY2(displayWidth(line) <= 80, qPrintable(line));
        // Three or more leading spaces mark a line that continues the current description.
        if (line.startsWith(QLatin1String("   "))) {
            current += QLatin1Char(' ') + line.trimmed();
            continue;
        }
        if (!current.isEmpty())
            descriptions << current;
        current.clear();
        // The search starts at index 2, past the entry's two leading spaces, so the first gap
        // after its name marks where the description begins.
        const qsizetype gap = line.indexOf(QLatin1String("  "), 2);
        // Headings, blank lines and usage lines end the current description without starting one.
        if (line.startsWith(QLatin1String("  ")) && gap > 0)
            current = line.mid(gap).trimmed();
    }
    if (!current.isEmpty())
        descriptions << current;
    // A line may end between two Chinese characters with no space between
    // them: spaces beside a wide character are left out on both sides.
    const auto normalised = [](const QString &text) {
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool wideBeside = (i > 0 && displayWidth(text.mid(i - 1, 1)) == 2)
                                    || (i + 1 < text.size() && displayWidth(text.mid(i + 1, 1)) == 2);
            if (!(text[i] == QLatin1Char(' ') && wideBeside))
                out += text[i];
        }
        return out;
    };
    int checked = 0;
    for (const QString &expected : {QStringLiteral("named by its name, else its first text, else \"avatar\"."),
                                    QStringLiteral("The picture point at the square's centre, as fractions of the turned picture (default 0.5,0.5)."),
                                    QStringLiteral("A picture file to open as the background."),
                                    QStringLiteral("作为背景图片打开的图片文件。"),
                                    QStringLiteral("方框中心对准的图片位置，以旋转后图片的比例表示（默认 0.5,0.5）。"),
                                    QStringLiteral("文件名取 name 列，没有就取文字1，都没有则为 avatar。")}) {
        // Only descriptions whose first six characters appear are checked, so an English help
        // checks the English ones and a Chinese help the Chinese ones.
        if (!help.contains(expected.left(6)))
            continue;
        ++checked;
        bool found = false;
        for (const QString &description : descriptions)
            found = found || normalised(description).contains(normalised(expected));
        QVERIFY2(found, qPrintable(expected + QLatin1String("\n") + descriptions.join(QLatin1Char('\n'))));
    }
    // At least one description must have been found and checked.
    QVERIFY(checked >= 1);
}

// The names --help points to: Chinese names of the picker and the font
// dialog, CSS's, and the codes.
void CliInputTest::colourNames()
{
    const Run run = tilvaneRun({"render", "--colours"}, dir->path());
    QCOMPARE(run.code, 0);
    const QString listing = QString::fromUtf8(run.out);
    for (const char *line : {"#00FF00  绿色", "#00FFFF  水绿色", "#008000  green", "#FAFAD2  lightgoldenrodyellow",
                             "#C0C0C0  silver"})
        QVERIFY2(listing.contains(QString::fromUtf8(line)), line);
    // transparent must not be listed as a colour name.
    QVERIFY(!listing.contains(QLatin1String("transparent")));
    const Run help = tilvaneRun({"render", "--help"}, dir->path());
    // The help must point to the --colours listing.
    QVERIFY(QString::fromUtf8(help.out).contains(QLatin1String("tilvane render --colours")));
}

QTEST_MAIN(CliInputTest)
#include "test_cli_input.moc"
