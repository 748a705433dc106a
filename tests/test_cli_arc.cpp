// Texts along the circle and the background gradient on the command line:
// the same settings made in the window (edit boxes, menus, the gradient
// dialog) and given as options are equal pixels, at 102 and at 1024; the
// batch columns; bad values refused in one line with nothing written.
#include "controls/ColourPicker.h"
#include "controls/EditBox.h"
#include "controls/GradientDialog.h"
#include "controls/PictureBox.h"
#include "core/Colour.h"
#include "core/ControlNames.h"
#include "core/FontChoice.h"
#include "handlers/WindowActions.h"
#include "render/Avatar.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace tilvane;
using tilvane::test::TestWindow;
using Kind = render::BackgroundGradient::Kind;

namespace {

// Only the exit code and stderr are kept; stdout is not read.
struct Run {
    int code = -1;
    QString err;
};

// Runs the binary in `folder` with the C.UTF-8 locale and no DISPLAY. The code is -1 on a
// 60-second timeout or a crash.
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
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// QImage equality includes the format, so both sides of a comparison are brought to RGB32.
QImage rgb32(const QImage &image) { return image.convertToFormat(QImage::Format_RGB32); }

// Rebuilds the canvas menu into `menu` and walks the submenus by object name. It returns null if
// any name is missing. The returned action belongs to that menu and lives until the next call
// resets `menu`.
QAction *menuAction(MainWindow &window, std::unique_ptr<QMenu> &menu, const QString &name, const QStringList &submenus)
{
    menu.reset(buildCanvasMenu(window, window.control<PictureBox>(names::kCanvas)));
    QObject *from = menu.get();
    for (const QString &submenu : submenus)
        from = from ? from->findChild<QMenu *>(submenu) : nullptr;
    return from ? from->findChild<QAction *>(name) : nullptr;
}

} // namespace

class CliArcTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tilvane::setUpApplication(); }
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void equalsTheWindow_data();
    void equalsTheWindow();
    void batchColumns();
    void errors_data();
    void errors();

private:
    // Builds a path inside the current test's temporary folder.
    QString path(const QString &name) const { return QDir(dir->path()).filePath(name); }
    std::unique_ptr<QTemporaryDir> dir;
};

// arc1 and arc2 are used both as the menu action suffix "arc-<value>" and as --arc1/--arc2. `kind`
// holds a Kind as int; `angle` is used only for Linear.
void CliArcTest::equalsTheWindow_data()
{
    QTest::addColumn<QString>("arc1");
    QTest::addColumn<QString>("arc2");
    QTest::addColumn<int>("kind"); // Kind
    QTest::addColumn<int>("angle");
    QTest::addColumn<QString>("gradientOption");
    // The dialog's second colour is 0xFFD700 at 135 degrees, written "#FFD700,135" on the command
    // line.
    QTest::newRow("name on top, title below, linear at 135°") << "top" << "bottom" << int(Kind::Linear) << 135
                                                               << "#FFD700,135";
    QTest::newRow("radial, both on top") << "top" << "top" << int(Kind::Radial) << 0 << "gold,radial";
    // Without the title: a straight text in a font the font dialog made
    // from the platform's default font keeps that font's other fields, which
    // the scripted platform's and the desktop's do not share.
    QTest::newRow("a name under the centre on the flat colour") << "bottom" << "off" << int(Kind::None) << 0 << "none";
}

void CliArcTest::equalsTheWindow()
{
    QFETCH(QString, arc1);
    QFETCH(QString, arc2);
    QFETCH(int, kind);
    QFETCH(int, angle);
    QFETCH(QString, gradientOption);
    auto t = TestWindow::create();
    QVERIFY(t);
    MainWindow &window = *t->window;
    std::unique_ptr<QMenu> menu;
    // As a person makes it: the texts typed, the background picked, each
    // text moved and set along the circle from its menu, the gradient from
    // the dialog.
    t->control<EditBox>(names::kText1Edit)->setText(QStringLiteral("张三 ZHANG"));
    // "off" leaves text 2 empty and is also given to --arc2 and to the "arc-off" action.
    const QString title = arc2 == QLatin1String("off") ? QString() : QStringLiteral("TITLE 头衔");
    if (title.isEmpty()) // the box is empty already; the start caption goes
        window.document().setCaption(1, title);
    else
        t->control<EditBox>(names::kText2Edit)->setText(title);
    // Text 2's font named, as the default GUI font is the platform's.
    FontDialogChoice font;
    font.faceName = QStringLiteral("WenQuanYi Micro Hei");
    font.heightPixels = -16; // 12 points at 96 dpi
    font.weight = 700;
    t->platform.fontAnswers.push_back(font);
    t->control<QAbstractButton>(names::kFont2Button)->click();
    auto *background = t->control<ColourPicker>(names::kBackgroundColourPicker);
    background->setColour(colourRef(0x1E, 0x3A, 0x8A));
    // Emitting colourChanged runs the window's handler, as a pick would.
    emit background->colourChanged(colourRef(0x1E, 0x3A, 0x8A));
    // The positions match --pos1 16,2 and --pos2 30,70 below.
    window.document().moveText(0, QPoint(16, 2));
    window.document().moveText(1, QPoint(30, 70));
    menuAction(window, menu, QStringLiteral("arc-") + arc1, {QStringLiteral("effects1"), QStringLiteral("arc")})->trigger();
    menuAction(window, menu, QStringLiteral("arc-") + arc2, {QStringLiteral("effects2"), QStringLiteral("arc")})->trigger();
    // The None row opens no dialog and passes "none" as the gradient option.
    if (Kind(kind) != Kind::None) {
        menuAction(window, menu, QStringLiteral("backgroundGradient"), {})->trigger();
        auto *dialog = window.findChild<GradientDialog *>();
        QVERIFY(dialog);
        // The queued colour answers the dialog that the secondColour button opens.
        t->platform.colourAnswers.push_back(colourRef(0xFF, 0xD7, 0x00));
        dialog->findChild<QPushButton *>(QStringLiteral("secondColour"))->click();
        dialog->findChild<QRadioButton *>(Kind(kind) == Kind::Radial ? QStringLiteral("gradientRadial")
                                                                     : QStringLiteral("gradientLinear"))
            ->click();
        if (Kind(kind) == Kind::Linear)
            dialog->findChild<QSpinBox *>(QStringLiteral("gradientAngle"))->setValue(angle);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        // Waits until no GradientDialog is left under the window before the snapshot.
        QTRY_VERIFY(!window.findChild<GradientDialog *>());
    }
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    const QImage shown = canvas->snapshot();
    // Tying the canvas to renderAvatar at 102 makes the renderAvatar call at 1024 below stand for
    // the window.
    QCOMPARE(shown, rgb32(render::renderAvatar(canvas->composition(), 102)));

    // An empty title is passed as `--text2 ""`, so text 2 is empty on the command line too.
    const QStringList options{"render", "--text1", "张三 ZHANG", "--text2", title, "--background", "#1E3A8A",
                              "--font2", "WenQuanYi Micro Hei,12,bold", "--pos1", "16,2", "--pos2", "30,70", "--arc1", arc1, "--arc2", arc2, "--gradient",
                              gradientOption};
    Run run = tilvaneRun(options + QStringList{"-o", "small.png"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(rgb32(QImage(path(QStringLiteral("small.png")))), shown);
    // The round shape gives transparent corners, so this comparison is in ARGB32, not RGB32.
    run = tilvaneRun(options + QStringList{"--size", "1024", "--shape", "round", "-o", "big.png"}, dir->path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QImage big(path(QStringLiteral("big.png")));
    QCOMPARE(big.convertToFormat(QImage::Format_ARGB32),
             render::renderAvatar(canvas->composition(), 1024, render::Shape::Round).convertToFormat(QImage::Format_ARGB32));
}

void CliArcTest::batchColumns()
{
    QFile csv(path(QStringLiteral("rows.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // The gradient values are quoted for their commas. "Bottom" is capitalised, while b's single
    // run uses "bottom". bad-arc and bad-angle are file rows 4 and 5.
    csv.write("name,text1,text2,arc1,arc2,gradient\n"
              "a,NAME ON TOP,BELOW,top,bottom,\"#FF0000,45\"\n"
              "b,RADIAL,,Bottom,,\"gold,radial\"\n"
              "bad-arc,x,,sideways,,\n"
              "bad-angle,x,,,,\"red,400\"\n"
              "plain,NAME ON TOP,BELOW,,,\n");
    csv.close();
    // Both the batch and every single run share these options, so they differ only by the row's
    // columns.
    const QStringList base{"--pos1", "16,2", "--pos2", "30,70", "--background", "navy"};
    Run run = tilvaneRun(QStringList{"render", "--batch", "rows.csv", "--out-dir", "out"} + base, dir->path());
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("made 3, failed 2")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("row 4 (bad-arc): arc1")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("row 5 (bad-angle): gradient")), qPrintable(run.err));
    QVERIFY(!QFile::exists(path(QStringLiteral("out/bad-arc.png"))));
    QVERIFY(!QFile::exists(path(QStringLiteral("out/bad-angle.png"))));
    // Each row as the options make it alone.
    const auto alone = [&](const QStringList &options, const QString &name) {
        const Run single = tilvaneRun(QStringList{"render", "-o", name} + base + options, dir->path());
        return single.code == 0 ? QImage(path(name)) : QImage();
    };
    const QImage a = alone({"--text1", "NAME ON TOP", "--text2", "BELOW", "--arc1", "top", "--arc2", "bottom", "--gradient",
                            "#FF0000,45"},
                           QStringLiteral("a.png"));
    QVERIFY(!a.isNull());
    QCOMPARE(QImage(path(QStringLiteral("out/a.png"))), a);
    // b's empty text2 column is given as an empty --text2, and its empty arc2 column is left out.
    const QImage b = alone({"--text1", "RADIAL", "--text2", "", "--arc1", "bottom", "--gradient", "gold,radial"},
                           QStringLiteral("b.png"));
    QCOMPARE(QImage(path(QStringLiteral("out/b.png"))), b);
    const QImage plain = alone({"--text1", "NAME ON TOP", "--text2", "BELOW"}, QStringLiteral("plain.png"));
    QCOMPARE(QImage(path(QStringLiteral("out/plain.png"))), plain);
    // The arc and gradient columns must change the image.
    QVERIFY(plain != a);

    // A header naming an unknown column is still refused, before anything is made.
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("name,arc3\nx,top\n");
    csv.close();
    run = tilvaneRun({"render", "--batch", "rows.csv", "--out-dir", "other"}, dir->path());
    // Code 2, and the out folder "other" is never created.
    QCOMPARE(run.code, 2);
    QVERIFY(!QFile::exists(path(QStringLiteral("other"))));
}

void CliArcTest::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    // Each row is appended to a valid command and must be refused. Angles 45 and 135 pass
    // elsewhere, while 360, -1 and 400 are refused.
    QTest::newRow("an unknown arc") << QStringList{"--arc1", "sideways"} << "--arc1";
    QTest::newRow("an empty arc") << QStringList{"--arc2", ""} << "--arc2";
    QTest::newRow("an unknown colour") << QStringList{"--gradient", "mauve-ish"} << "mauve-ish";
    QTest::newRow("no colour") << QStringList{"--gradient", ",45"} << "--gradient";
    QTest::newRow("nothing") << QStringList{"--gradient", ""} << "--gradient";
    QTest::newRow("an angle of 360") << QStringList{"--gradient", "red,360"} << "--gradient";
    QTest::newRow("a negative angle") << QStringList{"--gradient", "red,-1"} << "--gradient";
    QTest::newRow("an angle not a number") << QStringList{"--gradient", "red,45deg"} << "45deg";
    QTest::newRow("an unknown shape") << QStringList{"--gradient", "red,conic"} << "conic";
    QTest::newRow("too many parts") << QStringList{"--gradient", "red,45,radial"} << "--gradient";
    QTest::newRow("a transparent colour") << QStringList{"--gradient", "transparent"} << "--gradient";
}

void CliArcTest::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    // The bad option comes after -o, so it is refused wherever it stands. Code 2, one line, and
    // nothing written.
    const Run run = tilvaneRun(QStringList{"render", "--text1", "x", "-o", "x.png"} + args, dir->path());
    QCOMPARE(run.code, 2);
    const QStringList lines = run.err.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), qsizetype(1));
    QVERIFY2(lines.first().contains(says), qPrintable(run.err));
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(CliArcTest)
#include "test_cli_arc.moc"
