// The overlay font: points and heights, the chooser's values through the two
// font buttons, Cancel, what the canvas shows afterwards, and the desktop
// font dialog itself.

#include "core/Gbk.h"
#include "core/ControlNames.h"
#include "core/FontMembers.h"
#include "core/FontRecord.h"
#include "controls/ChooserState.h"
#include "controls/PictureBox.h"
#include "controls/ColourPicker.h"
#include "controls/TextOverlay.h"
#include "controls/FontDialog.h"
#include "platform/QtPlatform.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <climits>
#include <functional>

using namespace tilvane;
using tilvane::test::TestWindow;

namespace {

// Background grey of the canvas. Any pixel whose RGB differs from it counts as ink. Alpha is
// masked off in isInk, so a translucent grey still counts as background.
const QRgb kCanvasGrey = qRgb(128, 128, 128);

// Builds one fake answer for the platform's font dialog. Defaults describe a plain choice: weight
// 400, no italic, underline or strike-out, and colour 0. Callers override only what a test row
// varies.
FontDialogChoice dialogChoice(const QString &face, int height, int weight = 400, bool italic = false,
                              bool underline = false, bool strikeOut = false, std::uint32_t colour = 0)
{
    FontDialogChoice c;
    c.faceName = face;
    c.heightPixels = height;
    c.weight = weight;
    c.italic = italic;
    c.underline = underline;
    c.strikeOut = strikeOut;
    c.colour = colour;
    return c;
}

// Reads an overlay's stored record. Having no record and having bytes that fail to parse both
// yield a default FontRecord, so a comparison against FontRecord{} cannot tell these two cases
// apart.
FontRecord recordOf(const TextOverlay *overlay)
{
    const auto bytes = overlay->fontRecord();
    return bytes ? FontRecord::parse(*bytes).value_or(FontRecord{}) : FontRecord{};
}

// Both font buttons share one chooser, so this reads the same values whichever button was last
// used.
FontChooserValues chooserValues(const TestWindow &t)
{
    return t.control<ChooserState>(names::kFontChooser)->fontValues();
}

// A real mouse click through QTest, so the button's signals run as they would for a user.
void click(const TestWindow &t, const QString &button)
{
    QTest::mouseClick(t.control<QAbstractButton>(button), Qt::LeftButton);
}

QImage canvasSnapshot(const TestWindow &t) { return t.control<PictureBox>(names::kCanvas)->snapshot(); }

// Masking both sides with 0xFFFFFF compares colour only, so a pixel differing from the grey in
// alpha alone is not ink.
bool isInk(const QImage &image, int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) != (kCanvasGrey & 0xFFFFFF); }

// Builds the union of 1x1 rects over every ink pixel. An image with no ink gives an empty QRect,
// which callers check with isEmpty.
QRect inkBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image, x, y))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Measures the longest unbroken stretch of ink within a single row, and resets at every background
// pixel. Separate glyphs give short runs, while an underline gives one run nearly as wide as the
// caption.
int longestInkRun(const QImage &image)
{
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = isInk(image, x, y) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// Runs the desktop font dialog; drive looks at it and changes it, and
// returns whether to press OK. The dialog is always closed afterwards.
std::optional<FontDialogChoice> runDesktopDialog(QtPlatform &platform, const FontDialogRequest &request,
                                                 const std::function<bool(QDialog &)> &drive)
{
    // Serves only as the dialog's parent. It lives until chooseFont returns.
    QWidget owner;
    // chooseFont blocks in the dialog's modal loop, so this zero-delay timer runs inside that loop
    // and finds the dialog as the active modal widget. If there is none, drive is never called.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        const bool accept = drive(*dialog);
        // If OK is disabled, for example after a refused size, click does nothing and the dialog
        // stays open. The reject below then closes it, so chooseFont always returns.
        if (accept) {
            if (auto *box = dialog->findChild<QDialogButtonBox *>())
                box->button(QDialogButtonBox::Ok)->click();
        }
        if (dialog->isVisible())
            dialog->reject();
    });
    // The result is whatever the platform returns for this run: the dialog's values after OK, or
    // nullopt after the reject.
    return platform.chooseFont(&owner, request);
}

} // namespace

class FontTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every test in this class.
    void initTestCase() { tilvane::setUpApplication(); }

    void pointsToHeight_data();
    void pointsToHeight();
    void heightToPoints_data();
    void heightToPoints();
    void choiceReachesOverlay_data();
    void choiceReachesOverlay();
    void editsKeepOtherFields_data();
    void editsKeepOtherFields();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void dialogOpensOnTheTextsOwnFont();
    void unchangedConfirmLeavesTheText();
    void canvasShowsNewFont();
    void desktopDialogShowsKeptPointSize_data();
    void desktopDialogShowsKeptPointSize();
    void desktopDialogPreselectsAndReturnsChoice();
    void desktopDialogRefusesBadSizeAndCancels();
    void windowsFacesDrawWithTheirSubstitutes_data();
    void windowsFacesDrawWithTheirSubstitutes();
};

void FontTest::pointsToHeight_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("height");
    // Each row is points × dpi / 72, negated as a character height. Here 9 × 96 / 72 = 12 gives
    // −12, and 9 × 120 / 72 = 15 gives −15.
    QTest::newRow("9 pt at 96") << 9 << 96 << -12;
    QTest::newRow("9 pt at 120") << 9 << 120 << -15;
    // 11 × 96 / 72 = 14.67, which rounds to 15. The next row is 10 × 96 / 72 = 13.33, which rounds
    // to 13.
    QTest::newRow("11 pt at 96 rounds up") << 11 << 96 << -15;
    QTest::newRow("10 pt at 96 rounds down") << 10 << 96 << -13;
    // 3 × 108 / 72 = 4.5 exactly, and it must round to 5, away from zero, rather than to an even
    // 4.
    QTest::newRow("half away from zero") << 3 << 108 << -5;
    QTest::newRow("zero means no size") << 0 << 96 << 0;
    QTest::newRow("negative counts as zero") << -7 << 96 << 0;
    // The product overflows int, yet the result must stay representable: −INT_MAX, not a wrapped
    // value.
    QTest::newRow("huge stays in range") << INT_MAX << 96 << -INT_MAX;
}

void FontTest::pointsToHeight()
{
    QFETCH(int, points);
    QFETCH(int, dpi);
    QFETCH(int, height);
    // The same function turns kept points into a record height elsewhere in these tests, so these
    // rows fix the rounding used there.
    QCOMPARE(heightForPoints(points, dpi), height);
}

void FontTest::heightToPoints_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("points");
    QTest::newRow("-12 at 96") << -12 << 96 << 9;
    // 14 × 72 / 96 = 10.5, which rounds up to 11.
    QTest::newRow("10.5 pt rounds to 11") << -14 << 96 << 11;
    QTest::newRow("9.75 pt rounds to 10") << -13 << 96 << 10;
    QTest::newRow("-15 at 120") << -15 << 120 << 9;
    // A positive height is converted by its size just like a negative one: 16 × 72 / 96 = 12.
    QTest::newRow("cell height counts by size") << 16 << 96 << 12;
    QTest::newRow("no height") << 0 << 96 << 0;
    // INT_MIN has no positive int counterpart, yet its magnitude 2^31 must still convert: 2^31 ×
    // 72 / 96 = 1610612736, with no overflow.
    QTest::newRow("most negative height") << INT_MIN << 96 << 1610612736;
}

void FontTest::heightToPoints()
{
    QFETCH(int, height);
    QFETCH(int, dpi);
    QFETCH(int, points);
    QCOMPARE(pointsForHeight(height, dpi), points);
}

// OK on 按钮7: what the chooser keeps and what overlay 1's record becomes.
void FontTest::choiceReachesOverlay_data()
{
    // keptSize and keptFace are what the chooser keeps. height, weight and face are what overlay
    // 1's record holds afterwards.
    QTest::addColumn<int>("dpi");
    QTest::addColumn<FontDialogChoice>("choice");
    QTest::addColumn<int>("keptSize");
    QTest::addColumn<QString>("keptFace");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("face");

    const QString song = QStringLiteral("宋体");
    // Face names of 31 and 32 one-byte characters. The 31-byte name is stored and the 32-byte name
    // is refused.
    const QString face31 = QString(31, QLatin1Char('F'));
    const QString face32 = QString(32, QLatin1Char('F'));
    const QString chinese15 = QString(15, QChar(0x5B57)); // 字, 30 GBK bytes
    const QString chinese16 = QString(16, QChar(0x5B57)); // 32 GBK bytes
    // Hangul has no GBK encoding, so it cannot be stored as a face.
    const QString hangul = QStringLiteral("한글");

    // Confirmed as it opened on 文字8's own font: the record stays as it was (weight 400).
    QTest::newRow("宋体 9 pt") << 96 << dialogChoice(song, -12) << 9 << song << -12 << 400 << song;
    // −14 is 10.5 pt, which is kept as 11. Converting 11 pt back gives 14.67, so the record height
    // becomes −15, not −14. A not-bold choice that changes the record writes weight 0.
    QTest::newRow("10.5 pt kept as 11") << 96 << dialogChoice(song, -14) << 11 << song << -15 << 0 << song;
    QTest::newRow("9 pt at 120 dpi") << 120 << dialogChoice(song, -15) << 9 << song << -15 << 0 << song;
    // A zero height is kept as size 0 and written as height 0.
    QTest::newRow("no size") << 96 << dialogChoice(song, 0) << 0 << song << 0 << 0 << song;
    // Not bold is what the text was: nothing to change.
    QTest::newRow("weight 600 is not bold") << 96 << dialogChoice(song, -12, 600) << 9 << song << -12 << 400 << song;
    // Every weight of 700 or more is bold. The record gets exactly 700 in each case, so 800 and
    // 900 collapse to it.
    QTest::newRow("weight 700") << 96 << dialogChoice(song, -12, 700) << 9 << song << -12 << 700 << song;
    QTest::newRow("weight 800") << 96 << dialogChoice(song, -12, 800) << 9 << song << -12 << 700 << song;
    QTest::newRow("weight 900") << 96 << dialogChoice(song, -12, 900) << 9 << song << -12 << 700 << song;
    // An empty face is kept as empty in the chooser, but the record keeps 宋体. Weight 0 shows the
    // record was still rewritten.
    QTest::newRow("empty face") << 96 << dialogChoice(QString(), -12) << 9 << QString() << -12 << 0 << song;
    QTest::newRow("31-byte face") << 96 << dialogChoice(face31, -12) << 9 << face31 << -12 << 0 << face31;
    // When a face is refused, the chooser keeps an empty face and the record keeps its previous
    // face, 宋体.
    QTest::newRow("32-byte face") << 96 << dialogChoice(face32, -12) << 9 << QString() << -12 << 0 << song;
    QTest::newRow("30 GBK bytes") << 96 << dialogChoice(chinese15, -12) << 9 << chinese15 << -12 << 0 << chinese15;
    QTest::newRow("32 GBK bytes") << 96 << dialogChoice(chinese16, -12) << 9 << QString() << -12 << 0 << song;
    QTest::newRow("not GBK") << 96 << dialogChoice(hangul, -12) << 9 << QString() << -12 << 0 << song;
}

void FontTest::choiceReachesOverlay()
{
    QFETCH(int, dpi);
    QFETCH(FontDialogChoice, choice);
    QFETCH(int, keptSize);
    QFETCH(QString, keptFace);
    QFETCH(int, height);
    QFETCH(int, weight);
    QFETCH(QString, face);

    // A fresh window per row, so no chooser state carries over from one row to the next.
    auto t = TestWindow::create();
    QVERIFY(t);
    // The platform's vertical dpi drives the points conversion, which is why the 120 dpi row keeps
    // −15 as 9 pt.
    t->platform.dpiY = dpi;
    // Every row answers with the same colour, so the colour checks below hold even where the
    // record itself is left untouched.
    choice.colour = 0x000000FF;
    t->platform.fontAnswers.push_back(choice);
    auto *overlay = t->control<TextOverlay>(names::kOverlay1);

    click(*t, names::kFont1Button);

    // Exactly one dialog request, which proves the click asked the platform once and consumed the
    // queued answer.
    QCOMPARE(t->platform.fontRequests.size(), size_t(1));
    const auto kept = chooserValues(*t);
    QCOMPARE(kept.size, keptSize);
    QCOMPARE(kept.faceName, keptFace);
    // The chooser's bold flag follows the same rule of weight 700 or more.
    QCOMPARE(kept.bold, choice.weight >= 700);
    QCOMPARE(kept.colour, 0x000000FFu);

    const FontRecord record = recordOf(overlay);
    QCOMPARE(record.height, height);
    QCOMPARE(record.weight, weight);
    QCOMPARE(record.face(), face);
    // The stored face bytes are the GBK encoding of the face, so a face that reads back correctly
    // was also encoded as GBK.
    QCOMPARE(record.faceBytes(), toGbk(face));
    // The font dialog's colour is the text's colour, and its picker shows it.
    QCOMPARE(overlay->textColour(), 0x000000FFu);
    QCOMPARE(t->control<ColourPicker>(names::kText1ColourPicker)->colour(), 0x000000FFu);
}

// Each member edit writes only its own fields; the rest comes from the base:
// the stored record, else the default GUI font's description.
void FontTest::editsKeepOtherFields_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("overlay");
    // std::nullopt means the overlay has no record at all.
    QTest::addColumn<std::optional<QByteArray>>("stored");
    QTest::addColumn<bool>("baseIsStored");

    // Nonzero values in fields the dialog never touches. If an edit overwrote them, the byte
    // comparison below would show it.
    FontRecord unusual = songTiDefinitionRecord();
    unusual.width = 5;
    unusual.escapement = 450;
    unusual.orientation = 900;
    unusual.quality = 4;
    unusual.strikeOut = 1;
    QTest::newRow("overlay 1 as defined") << names::kFont1Button << names::kOverlay1
                                          << std::optional<QByteArray>(songTiDefinitionRecord().serialise()) << true;
    QTest::newRow("overlay 1 unusual fields") << names::kFont1Button << names::kOverlay1
                                              << std::optional<QByteArray>(unusual.serialise()) << true;
    // 59 bytes, one short of the 60-byte record checked below. It cannot parse, so the base falls
    // back to the GUI font even though bytes are stored.
    QTest::newRow("overlay 1 short record") << names::kFont1Button << names::kOverlay1
                                            << std::optional<QByteArray>(unusual.serialise().left(59)) << false;
    QTest::newRow("overlay 2 without record") << names::kFont2Button << names::kOverlay2
                                              << std::optional<QByteArray>() << false;
}

void FontTest::editsKeepOtherFields()
{
    QFETCH(QString, button);
    QFETCH(QString, overlay);
    QFETCH(std::optional<QByteArray>, stored);
    QFETCH(bool, baseIsStored);

    auto t = TestWindow::create();
    QVERIFY(t);
    // Every field differs from the 宋体 definition, so the comparison shows which of the two bases
    // was used.
    FontRecord gui;
    gui.height = -13;
    gui.width = 6;
    gui.weight = 400;
    gui.charSet = 1;
    gui.outPrecision = 4;
    gui.clipPrecision = 5;
    gui.quality = 3;
    gui.pitchAndFamily = 0x22;
    gui.setFaceBytes(QByteArrayLiteral("WenQuanYi Micro Hei"));
    // The platform hands this out as the default GUI font, the fallback base for an overlay
    // without a usable record.
    t->platform.defaultGuiFont = gui.serialise();
    auto *target = t->window->control<TextOverlay>(overlay);
    target->setFontRecord(stored);
    // The choice sets height, weight, italic, underline and strike-out off. Exactly these fields,
    // plus the face, may change.
    t->platform.fontAnswers.push_back(dialogChoice(QStringLiteral("DejaVu Sans"), -16, 700, true, true, false));

    QTest::mouseClick(t->window->control<QAbstractButton>(button), Qt::LeftButton);

    // The expected record is the base with only the dialog's members replaced. strikeOut = 0
    // clears the unusual record's 1, so an edit must also write false values.
    FontRecord expected = baseIsStored ? *FontRecord::parse(*stored) : gui;
    expected.height = -16;
    expected.weight = 700;
    expected.italic = 1;
    expected.underline = 1;
    expected.strikeOut = 0;
    expected.setFaceBytes(QByteArrayLiteral("DejaVu Sans"));
    QVERIFY(target->fontRecord());
    QCOMPARE(target->fontRecord()->size(), 60);
    // The records are compared as spaced hex, so a failure points at the exact byte that differs.
    QCOMPARE(recordOf(target).serialise().toHex(' '), expected.serialise().toHex(' '));
}

// Cancel, or a dialog that cannot be shown (the same nullopt), leaves both
// the overlay and the chooser exactly as they were.
void FontTest::cancelChangesNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("overlay");
    // When true, overlay 2 first gets a full, non-default choice. A cancel on overlay 1 must then
    // leave those chooser values in place instead of resetting them.
    QTest::addColumn<bool>("chosenBefore");
    QTest::newRow("overlay 1, first use") << names::kFont1Button << names::kOverlay1 << false;
    QTest::newRow("overlay 2, first use") << names::kFont2Button << names::kOverlay2 << false;
    QTest::newRow("overlay 1, after a choice for 2") << names::kFont1Button << names::kOverlay1 << true;
}

void FontTest::cancelChangesNothing()
{
    QFETCH(QString, button);
    QFETCH(QString, overlay);
    QFETCH(bool, chosenBefore);

    auto t = TestWindow::create();
    QVERIFY(t);
    if (chosenBefore) {
        t->platform.fontAnswers.push_back(
            dialogChoice(QStringLiteral("DejaVu Serif"), -20, 900, true, true, true, 0x00FF8000));
        click(*t, names::kFont2Button);
        QVERIFY(t->control<TextOverlay>(names::kOverlay2)->fontRecord());
    }
    auto *target = t->window->control<TextOverlay>(overlay);
    const auto recordBefore = target->fontRecord();
    const auto valuesBefore = chooserValues(*t);
    const QImage canvasBefore = canvasSnapshot(*t);

    // A nullopt answer is how the fake platform reports Cancel.
    t->platform.fontAnswers.push_back(std::nullopt);
    QTest::mouseClick(t->window->control<QAbstractButton>(button), Qt::LeftButton);

    // The earlier choice used one request, so the cancel must be request two. This shows the
    // dialog really was asked.
    QCOMPARE(t->platform.fontRequests.size(), size_t(chosenBefore ? 2 : 1));
    QCOMPARE(target->fontRecord(), recordBefore);
    QVERIFY(chooserValues(*t) == valuesBefore);
    // The pixels must match too, so a redraw with altered settings would fail even if the record
    // matched.
    QCOMPARE(canvasSnapshot(*t), canvasBefore);
}

// One chooser serves both buttons: a font chosen for overlay 1 is what the
// dialog opens with for overlay 2, colour included.
void FontTest::dialogOpensOnTheTextsOwnFont()
{
    auto t = TestWindow::create();
    QVERIFY(t);
    t->platform.fontAnswers.push_back(
        dialogChoice(QStringLiteral("DejaVu Sans"), -14, 800, true, true, true, 0x00123456));
    click(*t, names::kFont1Button);

    // 文字8's own font: 宋体 at 12 pixels (9 points), nothing bold, black.
    const FontDialogRequest &first = t->platform.fontRequests.at(0);
    QCOMPARE(first.faceName, QStringLiteral("宋体"));
    QCOMPARE(first.heightPixels, -12);
    QCOMPARE(first.points, 9);
    QVERIFY(!first.bold && !first.italic && !first.underline && !first.strikeOut);
    QCOMPARE(first.colour, 0u);

    // 文字7 opens on its own font, the default GUI font, not on the choice
    // just made for 文字8.
    t->platform.fontAnswers.push_back(std::nullopt);
    click(*t, names::kFont2Button);
    // The request is copied because fontRequests may grow.
    const FontDialogRequest second = t->platform.fontRequests.at(1);
    QCOMPARE(second.faceName, QStringLiteral("WenQuanYi Micro Hei"));
    QCOMPARE(second.heightPixels, -12);
    QVERIFY(!second.bold && !second.italic && !second.underline && !second.strikeOut);
    QCOMPARE(second.colour, 0u);
    // The cancel above left overlay 2 without any record.
    QVERIFY(!t->control<TextOverlay>(names::kOverlay2)->fontRecord());

    // 文字8 opens again on what it has now, its colour included.
    t->platform.fontAnswers.push_back(std::nullopt);
    click(*t, names::kFont1Button);
    const FontDialogRequest third = t->platform.fontRequests.at(2);
    QCOMPARE(third.faceName, QStringLiteral("DejaVu Sans"));
    // The earlier −14 was kept as 11 pt, and 11 × 96 / 72 = 14.67 gives −15.
    QCOMPARE(third.heightPixels, -15); // 10.5 pt became 11
    QVERIFY(third.bold && third.italic && third.underline && third.strikeOut);
    QCOMPARE(third.colour, 0x00123456u);
}

// 确定 on the dialog as it opened leaves the text exactly as it was, in the
// desktop's own dialog, pixel for pixel in the saved avatar.
void FontTest::unchangedConfirmLeavesTheText()
{
    QTemporaryDir dir;
    auto t = TestWindow::create();
    QVERIFY(t);
    // Saving writes into the temporary directory in place of the real desktop.
    t->platform.desktop = dir.path();
    // Clicks Save and reads back the file it wrote. If the file cannot be opened, the result is an
    // empty array.
    const auto saved = [&] {
        QTest::mouseClick(t->control<QAbstractButton>(names::kSaveButton), Qt::LeftButton);
        QFile file(QDir(dir.path()).filePath(QStringLiteral("头像文件.jpg")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = saved();
    const auto recordsBefore = std::make_pair(t->control<TextOverlay>(names::kOverlay1)->fontRecord(),
                                              t->control<TextOverlay>(names::kOverlay2)->fontRecord());
    // The desktop's own dialog, confirmed at once.
    QtPlatform desktop(showFontDialog);
    for (const QString &button : {names::kFont1Button, names::kFont2Button}) {
        const int slot = button == names::kFont1Button ? 0 : 1;
        const render::TextLayer &text = t->window->document().text(slot);
        // The dialog opens on what the overlay draws with: its own record, or else the default GUI
        // font.
        const FontRecord current = text.font ? *text.font : *FontRecord::parse(t->platform.defaultGuiFontRecord());
        const std::optional<FontDialogChoice> choice =
            runDesktopDialog(desktop, fontDialogRequestFor(current, text.colour, 96), [](QDialog &) { return true; });
        QVERIFY(choice);
        t->platform.fontAnswers.push_back(choice);
        click(*t, button);
    }
    QCOMPARE(t->control<TextOverlay>(names::kOverlay1)->fontRecord(), recordsBefore.first);
    QCOMPARE(t->control<TextOverlay>(names::kOverlay2)->fontRecord(), recordsBefore.second);
    QCOMPARE(saved(), before);
    // No undo step may be recorded, so an unchanged confirm leaves no entry in the history.
    QVERIFY(!t->window->history().canUndo());
}

// The canvas pixels, not only the record: bigger glyphs, heavier strokes,
// and an underline running under the whole caption.
void FontTest::canvasShowsNewFont()
{
    auto t = TestWindow::create();
    QVERIFY(t);
    // With overlay 2's caption empty, every ink pixel belongs to overlay 1.
    t->control<TextOverlay>(names::kOverlay2)->setCaption(QString()); // overlay 1 alone on the canvas
    const QString face = QStringLiteral("宋体");

    const QRect small = inkBounds(canvasSnapshot(*t));
    QVERIFY(!small.isEmpty());

    // Queues a choice, clicks font button 1 and returns the canvas afterwards.
    const auto show = [&](const FontDialogChoice &choice) {
        t->platform.fontAnswers.push_back(choice);
        click(*t, names::kFont1Button);
        return canvasSnapshot(*t);
    };
    const QImage regular = show(dialogChoice(face, -24));
    const QRect big = inkBounds(regular);
    // −24 is twice the default −12 pixels, so the ink must be at least one and a half times as
    // tall.
    QVERIFY2(big.height() >= small.height() * 3 / 2, qPrintable(QStringLiteral("ink %1 -> %2 rows")
                                                                     .arg(small.height())
                                                                     .arg(big.height())));
    QVERIFY(big.width() > small.width() * 3 / 2);
    // A larger font grows down and to the right, so its ink must begin no further up than row 33
    // and no further left than column 32.
    QCOMPARE(big.topLeft().x() >= 32 && big.top() >= 33, true);

    const int regularInk = test::countPixelsNot(regular, kCanvasGrey);
    const int boldInk = test::countPixelsNot(show(dialogChoice(face, -24, 700)), kCanvasGrey);
    // Bold must add more than 10% ink at the same size.
    QVERIFY2(boldInk > regularInk * 11 / 10, qPrintable(QStringLiteral("%1 vs %2").arg(boldInk).arg(regularInk)));

    // The font dialog's red is the text's colour now.
    const QImage underlined = show(dialogChoice(face, -24, 400, false, true, false, 0x000000FF));
    const QRect underlinedInk = inkBounds(underlined);
    // Without an underline, no row of ink reaches 60% of the caption's width. The 90% run required
    // next can only come from an underline.
    QVERIFY(longestInkRun(regular) < big.width() * 6 / 10);
    QVERIFY2(longestInkRun(underlined) >= underlinedInk.width() * 9 / 10,
             qPrintable(QStringLiteral("run %1 of %2").arg(longestInkRun(underlined)).arg(underlinedInk.width())));
    // 0x000000FF is drawn as red, so here the low byte carries red. Strongly red pixels are
    // counted to check the dialog's colour reached the text.
    int red = 0;
    for (int y = 0; y < underlined.height(); ++y)
        for (int x = 0; x < underlined.width(); ++x) {
            const QColor c = underlined.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    QVERIFY2(red > regularInk / 4, qPrintable(QString::number(red)));
}

void FontTest::desktopDialogShowsKeptPointSize_data()
{
    // Kept point sizes whose pixel heights, converted back, give fractions.
    QTest::addColumn<int>("kept");
    // Each of these comes back from its rounded pixel height as a fraction
    // (9.8, 8.3, 11.3 at 96 dpi), which no list entry matches.
    for (int points : {8, 10, 11, 12, 72})
        QTest::newRow(qPrintable(QString::number(points))) << points;
}

void FontTest::desktopDialogShowsKeptPointSize()
{
    QFETCH(int, kept);
    QtPlatform platform(showFontDialog);
    FontChooserValues values;
    values.faceName = QStringLiteral("DejaVu Sans");
    values.size = kept;
    QString shown, selected;
    // drive reads the size widgets and returns false, so the dialog is rejected and nothing is
    // chosen.
    runDesktopDialog(platform, fontDialogRequest(values, platform.screenDpiY()), [&](QDialog &dialog) {
        auto *sizeEdit = dialog.findChild<QLineEdit *>(QStringLiteral("sizeEdit"));
        auto *sizeList = dialog.findChild<QListWidget *>(QStringLiteral("sizeList"));
        if (!sizeEdit || !sizeList)
            return false;
        shown = sizeEdit->text();
        selected = sizeList->currentItem() ? sizeList->currentItem()->text() : QString();
        return false;
    });
    // Both the size edit and the size list must show the kept integer, not the fraction recomputed
    // from the pixel height.
    QCOMPARE(shown, QString::number(kept));
    QCOMPARE(selected, QString::number(kept));
}

void FontTest::desktopDialogPreselectsAndReturnsChoice()
{
    QtPlatform platform(showFontDialog);
    const int dpi = platform.screenDpiY();
    FontDialogRequest request;
    request.faceName = QStringLiteral("DejaVu Sans");
    // 12 pt is converted at the platform's own dpi, so the preselected size reads back within half
    // a point.
    request.heightPixels = heightForPoints(12, dpi);
    request.bold = true;
    request.italic = true;
    request.underline = true;
    request.colour = 0x000000FF; // red

    QString face, style, colour;
    double points = 0;
    bool underline = false, strikeOut = true, allStorable = true;
    int faces = 0;
    const auto choice = runDesktopDialog(platform, request, [&](QDialog &dialog) {
        auto *faceList = dialog.findChild<QListWidget *>(QStringLiteral("faceList"));
        auto *styleList = dialog.findChild<QListWidget *>(QStringLiteral("styleList"));
        auto *sizeEdit = dialog.findChild<QLineEdit *>(QStringLiteral("sizeEdit"));
        auto *strikeOutBox = dialog.findChild<QCheckBox *>(QStringLiteral("strikeOutBox"));
        auto *underlineBox = dialog.findChild<QCheckBox *>(QStringLiteral("underlineBox"));
        auto *colourBox = dialog.findChild<QComboBox *>(QStringLiteral("colourBox"));
        if (!faceList || !styleList || !sizeEdit || !strikeOutBox || !underlineBox || !colourBox)
            return false;
        face = dialog.findChild<QLineEdit *>(QStringLiteral("faceEdit"))->text();
        style = styleList->currentItem() ? styleList->currentItem()->text() : QString();
        points = sizeEdit->text().toDouble();
        underline = underlineBox->isChecked();
        strikeOut = strikeOutBox->isChecked();
        colour = colourBox->currentText();
        faces = faceList->count();
        // Every listed face must be storable as GBK face bytes and must carry no " [" suffix.
        for (int i = 0; i < faceList->count(); ++i)
            allStorable = allStorable && storableFaceBytes(faceList->item(i)->text()).has_value()
                          && !faceList->item(i)->text().contains(QLatin1String(" ["));

        // The user picks another face, 五号, regular, strike-out, and blue.
        const auto other = faceList->findItems(QStringLiteral("DejaVu Serif"), Qt::MatchExactly);
        if (!other.isEmpty())
            faceList->setCurrentItem(other.first());
        // selectAll followed by insert replaces the text the way typing over it does.
        sizeEdit->selectAll();
        sizeEdit->insert(QStringLiteral("五号"));
        styleList->setCurrentItem(styleList->findItems(QStringLiteral("常规"), Qt::MatchExactly).value(0));
        strikeOutBox->setChecked(true);
        const int blue = colourBox->findText(QStringLiteral("蓝色"));
        colourBox->setCurrentIndex(blue);
        // setCurrentIndex alone does not emit activated, which Qt sends only for user picks, so
        // the signal is emitted by hand.
        emit colourBox->activated(blue);
        return true;
    });

    QVERIFY(faces > 0);
    QVERIFY(allStorable);
    QCOMPARE(face, QStringLiteral("DejaVu Sans"));
    // The request was bold and italic, so that combined style is preselected.
    QCOMPARE(style, QStringLiteral("粗斜体"));
    QVERIFY(std::abs(points - 12.0) < 0.5);
    QVERIFY(underline);
    QVERIFY(!strikeOut);
    QCOMPARE(colour, QStringLiteral("红色"));

    QVERIFY(choice);
    QCOMPARE(choice->faceName, QStringLiteral("DejaVu Serif"));
    // 五号 is taken as 10.5 pt and converted at the screen's dpi. At 96 dpi that is −14.
    QCOMPARE(choice->heightPixels, -int(std::lround(10.5 * dpi / 72.0)));
    QCOMPARE(choice->weight, 400);
    QVERIFY(!choice->italic);
    QVERIFY(choice->underline);
    QVERIFY(choice->strikeOut);
    // Blue is the high byte here, the opposite end from red at 0x000000FF.
    QCOMPARE(choice->colour, 0x00FF0000u);
}

void FontTest::desktopDialogRefusesBadSizeAndCancels()
{
    QtPlatform platform(showFontDialog);
    // With no face or height in the request, the dialog starts from the owner widget's font.
    FontDialogRequest request; // nothing kept yet: starts from the owner's font
    request.colour = 0x00123456;
    QStringList refused, accepted;
    QString colour;
    const auto choice = runDesktopDialog(platform, request, [&](QDialog &dialog) {
        auto *sizeEdit = dialog.findChild<QLineEdit *>(QStringLiteral("sizeEdit"));
        auto *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        colour = dialog.findChild<QComboBox *>(QStringLiteral("colourBox"))->currentText();
        if (ok->isEnabled())
            accepted << QStringLiteral("<preset>");
        // Each entry replaces the size text. OK's enabled state then decides whether that entry
        // was accepted or refused.
        for (const char *text : {"0", "abc", "1639", "nan", "", "10.5", "五号", "72"}) {
            sizeEdit->selectAll();
            sizeEdit->insert(QString::fromUtf8(text));
            (ok->isEnabled() ? accepted : refused) << QString::fromUtf8(text);
        }
        auto *faceEdit = dialog.findChild<QLineEdit *>(QStringLiteral("faceEdit"));
        faceEdit->selectAll();
        faceEdit->insert(QStringLiteral("No Such Face"));
        // An unknown face must disable OK, so "<unknown face>" never reaches the accepted list.
        if (ok->isEnabled())
            accepted << QStringLiteral("<unknown face>");
        return false;
    });
    // 0x00123456 is not one of the named colours, so the combo shows the custom entry.
    QCOMPARE(colour, QStringLiteral("自定义"));
    QCOMPARE(refused, (QStringList{"0", "abc", "1639", "nan", ""}));
    QCOMPARE(accepted, (QStringList{"<preset>", "10.5", "五号", "72"}));
    // drive returned false and the dialog was rejected, so nothing was chosen.
    QVERIFY(!choice);
}

void FontTest::windowsFacesDrawWithTheirSubstitutes_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("drawnBy");
    QTest::newRow("宋体") << QStringLiteral("宋体") << QStringLiteral("AR PL UMing CN");
    QTest::newRow("SimSun") << QStringLiteral("SimSun") << QStringLiteral("AR PL UMing CN");
    QTest::newRow("微软雅黑") << QStringLiteral("微软雅黑") << QStringLiteral("WenQuanYi Micro Hei");
    QTest::newRow("installed face") << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("WenQuanYi Micro Hei");
}

// A Windows face name reaches the face installed for it, and the name itself
// stays among the families for a machine that has none of the substitutes.
void FontTest::windowsFacesDrawWithTheirSubstitutes()
{
    QFETCH(QString, face);
    QFETCH(QString, drawnBy);
    tilvane::FontRecord record = tilvane::songTiDefinitionRecord();
    QVERIFY(record.setFaceBytes(tilvane::toGbk(face)));
    // The application font is passed as the fallback for what the record leaves open.
    const QFont font = tilvane::qfontFromRecord(record, QApplication::font());
    // The record's own face is the last family, after any substitute.
    QCOMPARE(font.families().last(), face);
    // QFontInfo reports the family actually resolved, which is the installed substitute.
    QCOMPARE(QFontInfo(font).family(), drawnBy);
}

// Creates the application and runs every private slot of FontTest.
QTEST_MAIN(FontTest)
#include "test_font.moc"
