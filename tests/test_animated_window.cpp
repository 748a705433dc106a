// Animated avatars from the window: the export dialog's animated entries
// (offered with an animated picture only, disabled with the packages named
// without the module, the messenger preset fixing size and shape), the
// export of each format through the dialogs (the ending suggested, the file
// read back, the note naming it), a cancel leaving nothing while the window
// keeps taking keys, a failure said in a box, 复制动画头像, and the window's
// file equal to the command line's for the same composition.

#include "AnimatedFixtures.h"
#include "testsupport.h"

#include "controls/AnimationSupport.h"
#include "controls/EditBox.h"
#include "controls/ExportDialog.h"
#include "controls/PictureBox.h"
#include "core/ControlNames.h"
#include "handlers/AnimatedExport.h"
#include "handlers/ExportHandlers.h"
#include "handlers/WindowActions.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tilvane;
using tilvane::test::TestWindow;

using tilvane::test::readAll;
using tilvane::test::writeFile;

namespace {

// Stored delays in hundredths of a second for the six-frame fixture, a zero among them; every
// read-back below expects exactly this many frames.
const std::vector<int> kDelaysCs = {10, 0, 5, 20, 8, 12};

// Runs a program to its end and returns only its standard output; standard error is dropped, so a
// failing tool shows up as empty or unparsable output.
QByteArray run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, args);
    // The wait is capped at two minutes and its result is not checked, so a timeout still returns
    // whatever output arrived by then.
    process.waitForFinished(120000);
    // A crash reports -1 rather than an exit code, so a caller comparing with 0 fails on it.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// What another program reads of an animated file: its frames and size.
struct ReadBack {
    // Zero frames and an invalid size are what a file the tools cannot read leaves behind, and
    // either fails the comparisons in the tests.
    int frames = 0;
    QSize size;
};

// WebP is read by parsing libwebp's text report; every other kind goes through ffprobe's JSON for
// the first video stream.
ReadBack readBack(const QString &path, AnimatedExport kind)
{
    ReadBack read;
    if (kind == AnimatedExport::Webp) {
        // ffmpeg 5.1 has no decoder for animated WebP; libwebp's own tool lists it.
        const QString info = QString::fromUtf8(run(QStringLiteral("webpinfo"), {path}));
        // The frame count is the number of times the report prints "Duration:", one per frame of
        // the animation.
        read.frames = int(info.count(QStringLiteral("Duration:")));
        const auto m = QRegularExpression(QStringLiteral("Canvas size (\\d+) x (\\d+)")).match(info);
        // With no canvas line in the report, the size stays invalid.
        if (m.hasMatch())
            read.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        return read;
    }
    // -count_frames makes ffprobe decode the whole stream, so nb_read_frames counts the frames
    // actually decoded rather than the container's own claim.
    const QJsonObject root = QJsonDocument::fromJson(run(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"), QStringLiteral("-select_streams"),
         QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames,width,height"),
         QStringLiteral("-of"), QStringLiteral("json"), path})).object();
    // If the output is not JSON or has no stream, at(0) is undefined and every field below reads
    // as zero.
    const QJsonObject stream = root.value(QStringLiteral("streams")).toArray().at(0).toObject();
    // ffprobe writes nb_read_frames as a JSON string, for example "6", hence toString() before
    // toInt(); a plain toInt() on the value would give 0.
    read.frames = stream.value(QStringLiteral("nb_read_frames")).toString().toInt();
    read.size = QSize(stream.value(QStringLiteral("width")).toInt(), stream.value(QStringLiteral("height")).toInt());
    return read;
}

// Returns the first entry whose label begins with the prefix, or -1, so a label may carry more
// text after the part the test knows.
int entryIndex(QComboBox *box, const QString &startsWith)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).startsWith(startsWith))
            return i;
    return -1;
}

// Enabled state lives on the items of a QStandardItemModel, QComboBox's default model; any other
// model, or an index with no item, reads as disabled.
bool entryEnabled(QComboBox *box, int index)
{
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    return model && model->item(index) && model->item(index)->isEnabled();
}

} // namespace

// Each test gets a fresh window and a fresh temporary directory from init(), and both are dropped
// in cleanup(), so answers queued on the platform never carry over between tests.
class TestAnimatedWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TestWindow> t;
    // Serves as the window's desktop, which is where the save dialog's suggested names are
    // expected to point.
    std::unique_ptr<QTemporaryDir> dir;
    PictureBox *canvas = nullptr;
    // Stays empty for the whole run, so pointing the module directory at it makes the module
    // absent.
    QTemporaryDir noModule;

    // Only changes the environment, so a test calls it before the dialog or export whose behaviour
    // it should decide.
    void useModule(bool present)
    {
        qputenv("TILVANE_MODULE_DIR", present ? QByteArray(TILVANE_ANIMATION_MODULE_DIR) : QFile::encodeName(noModule.path()));
    }

    // The bytes are given a .gif name whatever they hold; the result is what waitForLoads reports
    // for the canvas.
    bool showPicture(const QByteArray &bytes)
    {
        canvas->loadPicture(bytes, QStringLiteral("动画.gif"));
        return tilvane::test::waitForLoads(canvas);
    }

    // These two texts are also passed as --text1 and --text2 in sameFileAsTheCommandLine, where
    // the window's file and the command line's must be byte for byte the same.
    void typeTexts()
    {
        t->control<EditBox>(names::kText1Edit)->setText(QStringLiteral("张三"));
        t->control<EditBox>(names::kText2Edit)->setText(QStringLiteral("Zhang"));
    }

    // Polls until no encoding is running, two minutes at most; it is also true at once when
    // nothing was started.
    bool waitForEncoding(int timeoutMs = 120000)
    {
        return QTest::qWaitFor([&] { return !animationBeingEncoded(*t->window); }, timeoutMs);
    }

private slots:
    void initTestCase()
    {
        // An empty build-time directory means no module to test against, so the whole case is
        // skipped before the application is set up.
        if (QByteArray(TILVANE_ANIMATION_MODULE_DIR).isEmpty())
            QSKIP("the animation module was not built (FFmpeg's development files are missing)");
        tilvane::setUpApplication();
    }

    void init()
    {
        // Put back first, so that a test that turned the module off does not leak into the next.
        useModule(true);
        dir = std::make_unique<QTemporaryDir>();
        t = TestWindow::create();
        QVERIFY(t);
        // Save suggestions are made inside this directory, so the tests can predict their full
        // paths.
        t->platform.desktop = dir->path();
        canvas = t->control<PictureBox>(names::kCanvas);
        QVERIFY(canvas);
    }

    void cleanup()
    {
        // The window goes first, then the directory its files were written into.
        t.reset();
        dir.reset();
    }

    // The third row checks that a still picture gets no animated entries even with the module
    // present.
    void dialogEntries_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::addColumn<bool>("module");
        QTest::newRow("animated picture") << true << true;
        QTest::newRow("animated picture, no module") << true << false;
        QTest::newRow("still picture") << false << true;
    }

    // The animated entries come with an animated picture only; without the
    // module they are disabled and say which packages to install. Chosen,
    // the preset fixes the size at 800 and the shape square; lossless goes
    // with WebP only.
    void dialogEntries()
    {
        QFETCH(bool, animated);
        QFETCH(bool, module);
        useModule(module);
        // The defaults are the opposite of what a passing run records, so if the timer never finds
        // the dialog, the checks below fail instead of passing by default.
        struct Seen {
            bool known = false;
            int count = 0;
            int gif = -1, webp = -1, preset = -1;
            bool gifEnabled = false, okOnGif = false, losslessOnGif = true, losslessOnWebp = false;
            QString gifTip;
            QString sizeOnPreset;
            bool sizeEditableOnPreset = true, roundOnPreset = true;
            QString sizeAfterPreset;
        } seen;
        // 256 and round differ from the preset's 800 and square, so both the preset's override and
        // the return of 256 when leaving it can be seen.
        ExportSettings initial;
        initial.size = 256;
        initial.round = true;
        // Zero delay means the lambda runs inside the modal loop started by showExportDialog
        // below, which blocks until the dialog closes.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *formats = dialog->findChild<QComboBox *>(QStringLiteral("formatBox"));
            auto *size = dialog->findChild<QComboBox *>(QStringLiteral("sizeBox"));
            auto *lossless = dialog->findChild<QCheckBox *>(QStringLiteral("losslessBox"));
            auto *round = dialog->findChild<QRadioButton *>(QStringLiteral("roundShape"));
            QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            // The look for the module is made off the GUI thread; its answer comes by the event loop.
            seen.known = QTest::qWaitFor([] { return animationSupport().known; }, 30000);
            // A short extra turn of the event loop lets the dialog apply the answer to its entries
            // after it becomes known.
            QTest::qWait(50);
            seen.count = formats->count();
            seen.gif = entryIndex(formats, QStringLiteral("GIF 动画"));
            seen.webp = entryIndex(formats, QStringLiteral("WebP 动画"));
            seen.preset = entryIndex(formats, QStringLiteral("视频头像 (≤ 10 秒, 800 × 800, ≤ 2 MB)"));
            if (seen.gif >= 0) {
                seen.gifEnabled = entryEnabled(formats, seen.gif);
                seen.gifTip = formats->itemData(seen.gif, Qt::ToolTipRole).toString();
                formats->setCurrentIndex(seen.gif);
                seen.okOnGif = ok->isEnabled();
                seen.losslessOnGif = lossless->isEnabled();
            }
            // The WebP and preset steps only make sense when the animated entries can be chosen,
            // that is, with the module present.
            if (seen.webp >= 0 && seen.gifEnabled) {
                formats->setCurrentIndex(seen.webp);
                seen.losslessOnWebp = lossless->isEnabled();
                // Lossless is ticked on WebP to check that choosing the preset afterwards still
                // yields MP4 at 800 and square.
                lossless->setChecked(true);
            }
            if (seen.preset >= 0 && seen.gifEnabled) {
                formats->setCurrentIndex(seen.preset);
                seen.sizeOnPreset = size->currentText();
                seen.sizeEditableOnPreset = size->isEnabled();
                seen.roundOnPreset = round->isChecked();
                // Away from the preset the size chosen before comes back ...
                formats->setCurrentIndex(seen.gif);
                seen.sizeAfterPreset = size->currentText();
                // ... and the preset is what is confirmed.
                formats->setCurrentIndex(seen.preset);
            }
            // OK returns the settings; without the module it is disabled, the dialog is rejected,
            // and the result is empty.
            if (ok->isEnabled())
                ok->click();
            else
                dialog->reject();
        });
        const std::optional<ExportSettings> chosen = showExportDialog(t->window.get(), initial, animated);

        // The number of still formats offered for any picture.
        const int stills = 4;
        QVERIFY(seen.known);
        if (!animated) {
            QCOMPARE(seen.count, stills);
            QCOMPARE(seen.gif, -1);
            QVERIFY(chosen);
            QCOMPARE(chosen->animation, AnimatedExport::None);
            return;
        }
        // The still formats, a separator, four animated formats and the preset.
        QCOMPARE(seen.count, stills + 1 + 4 + 1);
        // Index 4 is the separator, so the GIF entry must come after it and the preset after GIF.
        QVERIFY(seen.gif > stills && seen.preset > seen.gif);
        QCOMPARE(seen.gifEnabled, module);
        QVERIFY(!seen.losslessOnGif);
        if (!module) {
            QVERIFY2(seen.gifTip.contains(QStringLiteral("libavcodec59")) && seen.gifTip.contains(QStringLiteral("libwebpmux3")),
                     qPrintable(seen.gifTip));
            QVERIFY(!seen.okOnGif);
            QVERIFY(!chosen);
            return;
        }
        QVERIFY(seen.okOnGif);
        QVERIFY(seen.losslessOnWebp);
        QCOMPARE(seen.sizeOnPreset, QStringLiteral("800"));
        QVERIFY(!seen.sizeEditableOnPreset);
        QVERIFY(!seen.roundOnPreset);
        QCOMPARE(seen.sizeAfterPreset, QStringLiteral("256"));
        QVERIFY(chosen);
        QVERIFY(chosen->messengerPreset);
        QCOMPARE(chosen->animation, AnimatedExport::Mp4);
        QCOMPARE(chosen->size, 800);
        QVERIFY(!chosen->round);
    }

    void exportsThroughTheDialogs_data()
    {
        // The export kind travels as an int, and each row names the file ending that kind must
        // get.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("round");
        QTest::addColumn<bool>("preset");
        QTest::addColumn<QString>("ending");
        QTest::newRow("GIF round") << int(AnimatedExport::Gif) << true << false << "gif";
        QTest::newRow("WebP") << int(AnimatedExport::Webp) << false << false << "webp";
        QTest::newRow("APNG round") << int(AnimatedExport::Apng) << true << false << "png";
        QTest::newRow("MP4") << int(AnimatedExport::Mp4) << false << false << "mp4";
        QTest::newRow("messenger preset") << int(AnimatedExport::Mp4) << false << true << "mp4";
    }

    // The dialogs suggest the format's ending (added when the name has
    // none); the file has every frame at the size chosen; a note names it.
    void exportsThroughTheDialogs()
    {
        QFETCH(int, kind);
        QFETCH(bool, round);
        QFETCH(bool, preset);
        QFETCH(QString, ending);
        // A 90 × 60 picture exported at 96 checks that a non-square source still gives a square
        // file.
        QVERIFY(showPicture(fixtures::layeredGif(QSize(90, 60), kDelaysCs)));
        QVERIFY(canvas->isAnimated());
        typeTexts();
        ExportSettings settings;
        settings.size = 96;
        settings.round = round;
        settings.animation = AnimatedExport(kind);
        settings.messengerPreset = preset;
        // The platform answers the export dialog and then the save dialog from these queues in
        // order; the saved name has no ending, so the format's ending must be added to it.
        t->platform.exportAnswers.push_back(settings);
        t->platform.saveAnswers.push_back(dir->filePath(QStringLiteral("动画")));
        exportAvatar(*t->window);
        // Records that the dialog was told the picture is animated.
        QCOMPARE(t->platform.exportOffersAnimation.back(), true);
        QCOMPARE(t->platform.saveRequests.size(), size_t(1));
        QCOMPARE(t->platform.saveRequests[0].first, QDir(dir->path()).filePath(QStringLiteral("头像.") + ending));
        QVERIFY2(t->platform.saveRequests[0].second.contains(QStringLiteral("*.") + ending), qPrintable(t->platform.saveRequests[0].second));
        // The export returns while encoding continues in the background, so the progress dialog
        // must exist straight after it.
        QVERIFY(animationBeingEncoded(*t->window));
        QVERIFY(t->window->findChild<QProgressDialog *>(QStringLiteral("animationProgress")));
        QVERIFY(waitForEncoding());
        // Any message box means a failure, and its text is printed.
        QVERIFY2(t->platform.messages.empty(), t->platform.messages.empty() ? "" : qPrintable(t->platform.messages[0].text));

        const QString path = dir->filePath(QStringLiteral("动画.") + ending);
        QVERIFY(QFile::exists(path));
        const ReadBack read = readBack(path, AnimatedExport(kind));
        QCOMPARE(read.frames, int(kDelaysCs.size()));
        // With the preset, its 800 replaces the 96 asked for.
        QCOMPARE(read.size, preset ? QSize(800, 800) : QSize(96, 96));
        // 2000000 bytes is the preset's 2 MB cap.
        if (preset)
            QVERIFY(QFileInfo(path).size() <= 2000000);
        QVERIFY(!t->platform.notes.isEmpty());
        QVERIFY2(t->platform.notes.last().contains(QDir::toNativeSeparators(path)), qPrintable(t->platform.notes.last()));
        // The still formats keep the frame on screen, as before.
        QCOMPARE(lastExportSettings().animation, AnimatedExport(kind));
    }

    // A cancel leaves no file, and an old file of that name whole; while it
    // works, the window takes keys as ever.
    void cancelLeavesNothing()
    {
        // Long enough at 1024 to be cancelled half-way: 600 frames, two passes.
        QVERIFY(showPicture(fixtures::layeredGif(QSize(300, 300), std::vector<int>(600, 4))));
        typeTexts();
        const QString path = dir->filePath(QStringLiteral("动画.gif"));
        // A file already at the target path, whose content must survive the cancel.
        QVERIFY(writeFile(path, "the old avatar"));
        ExportSettings settings;
        settings.size = 1024;
        settings.animation = AnimatedExport::Gif;
        t->platform.exportAnswers.push_back(settings);
        t->platform.saveAnswers.push_back(path);
        exportAvatar(*t->window);
        QVERIFY(animationBeingEncoded(*t->window));

        auto *edit = t->control<EditBox>(names::kText1Edit);
        edit->setFocus();
        edit->selectAll();
        // Typed while the export runs, the keys must already reach the document, as the caption
        // check shows.
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QCOMPARE(t->window->document().text(0).caption, QStringLiteral("abc"));
        // If encoding had already finished, the cancel below would prove nothing.
        QVERIFY2(animationBeingEncoded(*t->window), "the export ended before the keys were taken: make it longer");

        auto *progress = t->window->findChild<QProgressDialog *>(QStringLiteral("animationProgress"));
        QVERIFY(progress);
        QVERIFY(progress->isVisible());
        // The cancel button is found as the progress dialog's push button.
        auto *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        cancel->click();
        QVERIFY(waitForEncoding());
        QCOMPARE(readAll(path), QByteArray("the old avatar"));
        // Hidden and system files are listed too, so no leftover work file beside the old avatar
        // goes unseen.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("动画.gif")});
        QVERIFY(t->platform.messages.empty());
        QVERIFY(t->platform.notes.last().contains(QStringLiteral("取消")));
        // The progress dialog is gone once the cancel completes.
        QVERIFY(!t->window->findChild<QProgressDialog *>(QStringLiteral("animationProgress")));
    }

    // Without the module the export says why, naming the path and the
    // packages, and writes nothing.
    void failureSaysWhy()
    {
        QVERIFY(showPicture(fixtures::layeredGif(QSize(40, 40), kDelaysCs)));
        // Turned off after the picture is shown, so the picture counts as animated but the export
        // cannot find the module.
        useModule(false);
        ExportSettings settings;
        settings.animation = AnimatedExport::Webp;
        t->platform.exportAnswers.push_back(settings);
        const QString path = dir->filePath(QStringLiteral("动画.webp"));
        t->platform.saveAnswers.push_back(path);
        exportAvatar(*t->window);
        // The failure is reported once the background work ends, so the test waits for it before
        // reading the messages.
        QVERIFY(waitForEncoding());
        QCOMPARE(t->platform.messages.size(), size_t(1));
        QCOMPARE(t->platform.messages[0].caption, QStringLiteral("导出失败"));
        QVERIFY(t->platform.messages[0].text.contains(QDir::toNativeSeparators(path)));
        QVERIFY2(t->platform.messages[0].text.contains(QStringLiteral("libavcodec59")), qPrintable(t->platform.messages[0].text));
        // Not even a hidden partial file is left behind.
        QVERIFY(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // 复制动画头像: a GIF file of every frame at the copy's size, offered as a
    // file; 复制头像 stays the frame on screen.
    void copyTheAnimation()
    {
        // Built before any picture is loaded, when the animated copy must be disabled.
        std::unique_ptr<QMenu> menu(buildCanvasMenu(*t->window, canvas));
        QVERIFY(!menu->findChild<QAction *>(QStringLiteral("copyAnimatedAvatar"))->isEnabled());
        QVERIFY(showPicture(fixtures::layeredGif(QSize(90, 60), kDelaysCs)));
        typeTexts();
        // A fresh menu is built to read the action's state after the animated picture is loaded.
        menu.reset(buildCanvasMenu(*t->window, canvas));
        QAction *copy = menu->findChild<QAction *>(QStringLiteral("copyAnimatedAvatar"));
        QVERIFY(copy->isEnabled());
        QCOMPARE(copy->text(), QStringLiteral("复制动画头像"));
        copy->trigger();
        QVERIFY(waitForEncoding());
        QVERIFY(t->platform.clipboardSet);
        const QMimeData &data = *t->platform.clipboardSet;
        QVERIFY(data.hasFormat(QStringLiteral("text/uri-list")));
        // The copy is offered as a file through its URL; the first URL is read as a local path.
        const QString file = data.urls().value(0).toLocalFile();
        QVERIFY2(file.endsWith(QStringLiteral(".gif")), qPrintable(file));
        const ReadBack read = readBack(file, AnimatedExport::Gif);
        QCOMPARE(read.frames, int(kDelaysCs.size()));
        // The animated copy and the still copy share the side taken from copySettings().
        const int side = copySettings().size;
        QCOMPARE(read.size, QSize(side, side));

        copyAvatar(*t->window);
        const QImage still = qvariant_cast<QImage>(t->platform.clipboardSet->imageData());
        QCOMPARE(still.size(), QSize(side, side));
        // The PNG data must start with the standard PNG signature.
        QVERIFY(t->platform.clipboardSet->data(QStringLiteral("image/png")).startsWith("\x89PNG"));
    }

    // The window's file and the command line's, for the same composition
    // (a picture filled with Ctrl+9, two texts, a font), are the same bytes.
    void sameFileAsTheCommandLine()
    {
        const QString picture = dir->filePath(QStringLiteral("play.gif"));
        QVERIFY(writeFile(picture, fixtures::layeredGif(QSize(90, 60), kDelaysCs)));
        // Answers the open-file dialog that the picture button shows.
        t->platform.fileAnswers.push_back(picture);
        t->control<QAbstractButton>(names::kPictureButton)->click();
        QVERIFY(tilvane::test::waitForLoads(canvas));
        QVERIFY(canvas->isAnimated());
        // Ctrl+9 must set the framing to Fill, which the command line asks for with --fill.
        QTest::keyClick(t->window->windowHandle(), Qt::Key_9, Qt::ControlModifier);
        QCOMPARE(t->window->document().composition().framing.start, decode::FramingStart::Fill);
        typeTexts();
        FontDialogChoice font;
        font.faceName = QStringLiteral("WenQuanYi Micro Hei");
        font.heightPixels = -16; // 12 points at 96 dpi
        font.weight = 700;
        // Answers the Font2 button's dialog; the command line's "…,12,bold" gives the same face,
        // 12 points and weight 700.
        t->platform.fontAnswers.push_back(font);
        t->control<QAbstractButton>(names::kFont2Button)->click();

        ExportSettings settings;
        // Matched on the command line by --size 128 and --shape round.
        settings.size = 128;
        settings.round = true;
        settings.animation = AnimatedExport::Gif;
        t->platform.exportAnswers.push_back(settings);
        const QString ours = dir->filePath(QStringLiteral("window.gif"));
        t->platform.saveAnswers.push_back(ours);
        exportAvatar(*t->window);
        QVERIFY(waitForEncoding());

        const QString theirs = dir->filePath(QStringLiteral("cli.gif"));
        int code = -1;
        // The same composition through the program's render command; a crash leaves code at -1.
        run(QStringLiteral(TILVANE_BINARY),
            {QStringLiteral("render"), QStringLiteral("--picture"), picture, QStringLiteral("--fill"), QStringLiteral("--text1"),
             QStringLiteral("张三"), QStringLiteral("--text2"), QStringLiteral("Zhang"), QStringLiteral("--font2"),
             QStringLiteral("WenQuanYi Micro Hei,12,bold"), QStringLiteral("--size"), QStringLiteral("128"),
             QStringLiteral("--shape"), QStringLiteral("round"), QStringLiteral("-o"), theirs},
            &code);
        QCOMPARE(code, 0);
        const QByteArray a = readAll(ours), b = readAll(theirs);
        QVERIFY(!a.isEmpty());
        // Any difference fails the test, and both byte counts are reported.
        QVERIFY2(a == b, qPrintable(QStringLiteral("window %1 bytes, command line %2 bytes").arg(a.size()).arg(b.size())));
    }
};

// Builds the application object and runs every private slot as a test; initTestCase decides
// whether they run at all.
QTEST_MAIN(TestAnimatedWindow)
#include "test_animated_window.moc"
