// The texts' outline and colour emoji: where the outline reaches at 102 and
// at 1024, the menu entries, which characters are emoji, emoji drawn in
// colour everywhere, plain texts drawn exactly as before, and bad texts.
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/Colour.h"
#include "core/ControlNames.h"
#include "core/FontRecord.h"
#include "handlers/WindowActions.h"
#include "render/Avatar.h"
#include "render/EmojiSequences.h"
#include "render/OverlayText.h"
#include "testsupport.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tilvane;
using tilvane::test::TestWindow;

namespace {

using Sequences = std::vector<render::EmojiSequence>;

// The caption drawing as it was before outlines and emoji, kept to hold plain
// texts to the same pixels.
void drawBeforeEmoji(QPainter &painter, const render::TextLayer &look)
{
    // An empty caption returns before save(), so it draws nothing and leaves the painter's state
    // as it found it.
    if (look.caption.isEmpty())
        return;
    QString text = look.caption;
    // The CRLF pairs must be replaced before the lone carriage returns: the other order would turn
    // each CRLF into two line feeds, and so two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    painter.save();
    painter.setFont(render::drawingFontOf(look));
    const int flags = render::layoutFlags(look);
    QRect rect(0, 0, look.rect.width(), look.rect.height());
    // The effect is switched on as a plain number. For each case the copy goes under the coloured
    // text, which is always drawn last, at the end of the function.
    switch (int(look.effect)) {
    case 1:
        painter.setPen(Qt::white);
        painter.drawText(rect.translated(1, 1), flags, text);
        break;
    // Here the white copy stays in place and the rect moves one pixel down and right, so the
    // coloured text lands offset from it and the white shows at its top and left edges.
    case 2:
        painter.setPen(Qt::white);
        painter.drawText(rect, flags, text);
        rect.translate(1, 1);
        break;
    case 3:
        painter.setPen(Qt::black);
        painter.drawText(rect.translated(2, 2), flags, text);
        break;
    default:
        break;
    }
    painter.setPen(toQColor(look.colour));
    painter.drawText(rect, flags, text);
    painter.restore();
}

// A default look is a 102 by 40 box at the origin with hAlign 1, which the plainTextsUnchanged
// rows call centred. Every other field keeps the TextLayer default.
render::TextLayer lookOf(const QString &caption, std::uint32_t colour = 0, QRect rect = QRect(0, 0, 102, 40))
{
    render::TextLayer look;
    look.caption = caption;
    look.colour = colour;
    look.hAlign = 1;
    look.rect = rect;
    return look;
}

// The image takes only the size of look.rect, not its position, and the drawing starts at the
// image's origin. before picks the old drawing, so the two paths can be compared pixel for pixel.
QImage drawn(const render::TextLayer &look, QColor background = Qt::white, bool before = false,
             const QFont &font = render::defaultGuiFont())
{
    QImage image(look.rect.size(), QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    if (before)
        drawBeforeEmoji(painter, look);
    else
        render::drawOverlayText(painter, look, font);
    return image;
}

// The text goes through the whole avatar renderer at the given size, alone on the given
// background.
QImage rendered(const render::TextLayer &look, QColor background, int size)
{
    render::Composition composition;
    composition.background = fromQColor(background);
    composition.texts.push_back(look);
    return render::renderAvatar(composition, size);
}

// Each of red, green and blue must be within tolerance of the colour; alpha is ignored. With 40,
// (230, 0, 0) counts as near (255, 20, 30).
bool near(QRgb a, QColor b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

int countNear(const QImage &image, QColor colour, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += near(image.pixel(x, y), colour, tolerance);
    return n;
}

// Black text, blue text, white and grey backgrounds all fail this test, because their blue channel
// is too high or their red too low. Only warm colours such as the emoji's yellow pass.
bool isEmojiYellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 140 && qBlue(c) < 110; }

int countYellow(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += isEmojiYellow(image.pixel(x, y));
    return n;
}

// The columns in which anything differs from the background.
std::pair<int, int> inkColumns(const QImage &image, QRgb background)
{
    // With no ink at all the result is {width, -1}, so right - left + 1 comes out zero or
    // negative, which the callers' w > 0 checks reject.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

// The pixels that differ from background, cut to their bounding box.
QImage inkOnly(const QImage &image, QRgb background)
{
    // A null QRect united with a one-pixel rect becomes that rect, so the box grows pixel by
    // pixel. When nothing differs, the box stays null and QImage::copy returns the whole image.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return image.copy(box);
}

// The composition is taken by value, so the caller's copy keeps its outlines. Only the returned
// reference has all of them turned off.
render::Composition withoutOutline(render::Composition composition)
{
    for (render::TextLayer &look : composition.texts)
        look.outline = false;
    return composition;
}

// How far (in pixels, diagonal steps counting one) the outline colour reaches
// beyond what the text alone covers.
int farthestFromInk(const QImage &outlined, const QImage &plain, QRgb background, QColor outline)
{
    // Builds a chessboard distance map from the plain image's ink, then takes the largest distance
    // among the outlined pixels near the outline colour. Both images must have the same size,
    // since outlined is read with plain's width and height.
    const int w = plain.width(), h = plain.height();
    // Non-ink pixels start out far enough that adding one can never overflow, and the value is
    // larger than any real distance. If plain has no ink, any outline pixel returns this value.
    constexpr int kFar = 1 << 20;
    std::vector<int> distance(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            distance[std::size_t(y) * w + x] = plain.pixel(x, y) != background ? 0 : kFar;
    // relax lowers a pixel's distance to one more than a neighbour's. Neighbours that fall outside
    // the image are skipped.
    const auto relax = [&](int x, int y, int dx, int dy) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < w && ny < h) {
            int &d = distance[std::size_t(y) * w + x];
            d = std::min(d, distance[std::size_t(ny) * w + nx] + 1);
        }
    };
    // The forward pass reads the four neighbours already visited above and to the left. The
    // backward pass below reads the mirrored four, so each of the eight directions costs one. A
    // pixel two diagonal steps from ink ends at 2.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            relax(x, y, -1, 0);
            relax(x, y, -1, -1);
            relax(x, y, 0, -1);
            relax(x, y, 1, -1);
        }
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            relax(x, y, 1, 0);
            relax(x, y, 1, 1);
            relax(x, y, 0, 1);
            relax(x, y, -1, 1);
        }
    int farthest = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (near(outlined.pixel(x, y), outline, 30))
                farthest = std::max(farthest, distance[std::size_t(y) * w + x]);
    return farthest;
}

} // namespace

class TextEffectsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void outline_data();
    void outline();
    void outlineMenu();

    void emojiSequences_data();
    void emojiSequences();
    void emojiInColour();
    void sequencesAreOneGlyph();
    void emojiIgnoreColourEffectAndOutline();
    void plainTextsUnchanged_data();
    void plainTextsUnchanged();
    void textBesideEmojiKeepsItsFace();
    void badTexts();
    void commandLineOutline();
};

// Font substitutions are installed before any test draws. The whole run fails when no colour emoji
// font is found, because most tests below count its colours.
void TextEffectsTest::initTestCase()
{
    installFontSubstitutions();
    QVERIFY2(render::hasColourEmojiFont(), "Noto Color Emoji is missing: run tools/deps.sh test");
}

void TextEffectsTest::outline_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("outline");
    QTest::addColumn<bool>("underline");
    QTest::newRow("dark on light") << QStringLiteral("头像Ab") << QColor(20, 20, 90) << QColor(235, 235, 220)
                                   << QColor(255, 200, 0) << false;
    QTest::newRow("light on dark") << QStringLiteral("文字xy") << QColor(250, 250, 250) << QColor(30, 30, 40)
                                   << QColor(0, 90, 255) << false;
    QTest::newRow("underlined") << QStringLiteral("下划线") << QColor(0, 0, 0) << QColor(255, 255, 255)
                                << QColor(230, 0, 0) << true;
}

void TextEffectsTest::outline()
{
    QFETCH(QString, caption);
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    QFETCH(QColor, outline);
    QFETCH(bool, underline);

    // The second overlay's caption is cleared so that only the first overlay's text is on the
    // canvas.
    auto t = TestWindow::create();
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    auto *overlay = t->control<TextOverlay>(names::kOverlay1);
    t->control<TextOverlay>(names::kOverlay2)->setCaption(QString());
    canvas->setBackgroundColour(fromQColor(background));
    FontRecord record = defaultGuiFontDescription();
    record.height = -16;
    record.underline = underline ? 1 : 0;
    overlay->setFontRecord(record.serialise());
    overlay->setCaption(caption);
    overlay->setTextColour(fromQColor(text));
    overlay->setOutlineColour(fromQColor(outline));
    // The outline is off by default, so the plain image must hold no pixel near the outline
    // colour.
    QVERIFY(!overlay->outline());

    const QImage plain = test::shownOnScreen(canvas);
    QCOMPARE(countNear(plain, outline), 0);
    overlay->setOutline(true);
    const QImage outlined = test::shownOnScreen(canvas);

    // Around the glyphs, and every pixel the fill covers wholly keeps the text colour.
    const int ring = countNear(outlined, outline);
    QVERIFY2(ring > 40, qPrintable(QString::number(ring)));
    // A pixel that holds exactly the text colour in the plain image is wholly covered by the fill.
    // It must keep that colour once outlined, which holds only if the outline goes beneath the
    // fill.
    int inner = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) == text.rgb()) {
                ++inner;
                QCOMPARE(outlined.pixel(x, y), text.rgb());
            }
    QVERIFY(inner > 10);

    // At most two pixels beyond the glyphs' ink on the canvas.
    const int reach = farthestFromInk(outlined, plain, background.rgb(), outline);
    QVERIFY2(reach >= 1 && reach <= 2, qPrintable(QString::number(reach)));

    // The renderer gives the canvas at 102, and at 1024 an outline ten times as wide.
    const render::Composition composition = canvas->composition();
    // The renderer at 102 must give the screen's pixels exactly.
    QCOMPARE(render::renderAvatar(composition, 102), outlined);
    const QImage big = render::renderAvatar(composition, 1024);
    // The reference at 1024 is the same composition without outlines, so the distance is measured
    // from the text's own ink at that size. 1024 / 102 is about 10, so a reach of 1 to 2 becomes
    // roughly 9 to 12.
    const int bigReach = farthestFromInk(big, render::renderAvatar(withoutOutline(composition), 1024),
                                         background.rgb(), outline);
    QVERIFY2(bigReach >= 9 && bigReach <= 12, qPrintable(QString::number(bigReach)));
    // The tolerance is 10 here, much stricter than on screen. The area grows about a hundredfold,
    // so more than 50 times the small ring is required.
    QVERIFY(countNear(big, outline, 10) > 50 * ring);

    if (underline) {
        // The underline is outlined along its whole length: rows below the
        // glyphs hold an unbroken outline as wide as the text.
        const auto [left, right] = inkColumns(plain, background.rgb());
        bool found = false;
        for (int y = plain.height() - 1; y >= 0 && !found; --y) {
            int run = 0;
            for (int x = 0; x < outlined.width(); ++x) {
                run = near(outlined.pixel(x, y), outline) ? run + 1 : 0;
                found = found || run >= (right - left) * 3 / 4;
            }
        }
        QVERIFY(found);
    }
}

void TextEffectsTest::outlineMenu()
{
    auto t = TestWindow::create();
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    auto *first = t->control<TextOverlay>(names::kOverlay1);
    auto *second = t->control<TextOverlay>(names::kOverlay2);
    // Both overlays start with the outline off and a white outline colour.
    QVERIFY(!first->outline() && !second->outline());
    QCOMPARE(first->outlineColour(), 0xFFFFFFu);
    // Effect 3 is set so the test can check that toggling the outline leaves the effect alone.
    first->setEffect(3);

    // The menu is owned by the unique_ptr. The submenus and actions are found by their object
    // names, and effects1 belongs to the first overlay.
    std::unique_ptr<QMenu> menu(buildCanvasMenu(*t->window, canvas));
    auto *effects = menu->findChild<QMenu *>(QStringLiteral("effects1"));
    QVERIFY(effects);
    auto *outline = effects->findChild<QAction *>(QStringLiteral("outline"));
    QVERIFY(outline && outline->isCheckable() && !outline->isChecked());
    QCOMPARE(outline->text(), QStringLiteral("描边"));
    outline->trigger();
    QVERIFY(first->outline());
    QVERIFY(!second->outline());
    QCOMPARE(first->effect(), 3); // the outline combines with the effect

    // The menu is built again so the check mark reflects the outline just turned on. reset deletes
    // the old menu.
    menu.reset(buildCanvasMenu(*t->window, canvas));
    effects = menu->findChild<QMenu *>(QStringLiteral("effects1"));
    QVERIFY(effects->findChild<QAction *>(QStringLiteral("outline"))->isChecked());
    effects->findChild<QAction *>(QStringLiteral("outline"))->trigger();
    QVERIFY(!first->outline());

    // The colour dialog: cancelled, nothing changes; confirmed, the colour is
    // taken and the outline turned on. It opens on the outline's colour.
    auto *colour = menu->findChild<QMenu *>(QStringLiteral("effects2"))->findChild<QAction *>(QStringLiteral("outlineColour"));
    QCOMPARE(colour->text(), QStringLiteral("描边颜色..."));
    // A nullopt answer is taken as a cancelled dialog: the second overlay keeps its outline off
    // and its colour white.
    t->platform.colourAnswers.push_back(std::nullopt);
    colour->trigger();
    QVERIFY(!second->outline());
    QCOMPARE(second->outlineColour(), 0xFFFFFFu);
    t->platform.colourAnswers.push_back(0x00FF8000u);
    colour->trigger();
    QVERIFY(second->outline());
    QCOMPARE(second->outlineColour(), 0x00FF8000u);
    QVERIFY(!first->outline());
    // Each of the two dialogs records the colour it opened on. The first opened on white, the
    // outline colour at that time.
    QCOMPARE(t->platform.colourPresets.size(), std::size_t(2));
    QCOMPARE(t->platform.colourPresets[0], std::optional<std::uint32_t>(0xFFFFFFu));
    QCOMPARE(second->layer().outlineColour, 0x00FF8000u);
    QVERIFY(second->layer().outline);
}

void TextEffectsTest::emojiSequences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Sequences>("expected");
    // Starts and lengths are in UTF-16 code units. 😀 is a surrogate pair, so in "a😀b" it starts at
    // 1 and is 2 long.
    const auto at = [](qsizetype start, qsizetype length) { return Sequences{{start, length}}; };
    QTest::newRow("none") << QStringLiteral("头像 abc 123") << Sequences{};
    QTest::newRow("single") << QStringLiteral("a😀b") << at(1, 2);
    QTest::newRow("two") << QStringLiteral("😀😀") << Sequences{{0, 2}, {2, 2}};
    QTest::newRow("BMP with emoji presentation") << QStringLiteral("⌚") << at(0, 1);
    QTest::newRow("text default stays text") << QStringLiteral("© ☺ ™") << Sequences{};
    QTest::newRow("text default with selector") << QStringLiteral("x©️") << at(1, 2);
    QTest::newRow("emoji with text selector") << QStringLiteral("⌚︎") << Sequences{};
    QTest::newRow("skin tone") << QStringLiteral("👍🏽!") << at(0, 4);
    QTest::newRow("flag") << QStringLiteral("中🇨🇳") << at(1, 4);
    QTest::newRow("two flags") << QStringLiteral("🇯🇵🇰🇷") << Sequences{{0, 4}, {4, 4}};
    QTest::newRow("lone regional indicator") << QStringLiteral("🇨x") << at(0, 2);
    QTest::newRow("keycap") << QStringLiteral("1️⃣2") << at(0, 3);
    QTest::newRow("keycap without selector") << QStringLiteral("#⃣") << at(0, 2);
    // Four emoji of two units each plus three joiners make 11 units, all one sequence.
    QTest::newRow("family") << QStringLiteral("👨‍👩‍👧‍👦") << at(0, 11);
    QTest::newRow("joined with modifier") << QStringLiteral("👩🏽‍💻") << at(0, 7);
    QTest::newRow("joined text default") << QStringLiteral("❤️‍🔥") << at(0, 5);
    // The black flag and all its tag characters count as one sequence.
    QTest::newRow("tag sequence") << QStringLiteral("🏴󠁧󠁢󠁳󠁣󠁴󠁿") << at(0, 14);
    // A joiner with nothing after it is left out: only the smiley's two units count.
    QTest::newRow("trailing joiner") << QStringLiteral("😀‍") << at(0, 2);
    QTest::newRow("lone joiners and marks") << QStringLiteral("‍a‍́̈b‍") << Sequences{};
    QTest::newRow("modifier alone") << QStringLiteral("🏻") << at(0, 2);
    // The first two units form a surrogate pair and make one emoji. The stray low surrogate after
    // them is left out.
    QTest::newRow("lone surrogates") << QString(QChar(0xD83D)) + QChar(0xDE00).unicode() + QChar(0xDC00)
                                     << at(0, 2);
}

void TextEffectsTest::emojiSequences()
{
    QFETCH(QString, text);
    QFETCH(Sequences, expected);
    const Sequences found = render::findEmojiSequences(text);
    // The sizes are compared first, so the loop never indexes past the end of expected.
    QCOMPARE(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        QCOMPARE(found[i].start, expected[i].start);
        QCOMPARE(found[i].length, expected[i].length);
    }
}

void TextEffectsTest::emojiInColour()
{
    auto t = TestWindow::create();
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    auto *overlay = t->control<TextOverlay>(names::kOverlay1);
    // The text is black, so any yellow in the overlay's region comes from the emoji alone.
    overlay->setTextColour(0);
    overlay->setCaption(QStringLiteral("头像😀"));
    canvas->setBackgroundColour(0xFFFFFF);
    const QImage shown = test::shownOnScreen(canvas);
    const QImage region = shown.copy(overlay->geometry().intersected(canvas->rect()));
    QVERIFY2(countYellow(region) > 10, qPrintable(QString::number(countYellow(region))));
    // At 512 as on the canvas, about 25 times as many.
    const QImage big = render::renderAvatar(canvas->composition(), 512);
    // At 512 the area is about (512 / 102)², some 25 times larger. The threshold of 15 leaves room
    // for antialiasing.
    QVERIFY2(countYellow(big) > 15 * countYellow(region), qPrintable(QString::number(countYellow(big))));
    // The overlay's box is scaled from the 102 canvas to 512. All of the yellow must fall inside
    // it, so no emoji is drawn outside its text's box.
    const QImage bigRegion = big.copy(QRect(overlay->geometry().topLeft() * 512 / 102, overlay->size() * 512 / 102));
    QCOMPARE(countYellow(bigRegion), countYellow(big));
}

void TextEffectsTest::sequencesAreOneGlyph()
{
    // A flag or a family that fell apart would draw two or four pictures.
    const auto width = [](const QString &caption) {
        // Left alignment in a 200-wide box leaves room for a sequence that fell apart into several
        // pictures.
        render::TextLayer look = lookOf(caption, 0, QRect(0, 0, 200, 40));
        look.hAlign = 0;
        const auto [left, right] = inkColumns(drawn(look), qRgb(255, 255, 255));
        return right - left + 1;
    };
    const int smiley = width(QStringLiteral("😀"));
    QVERIFY(smiley > 5);
    for (const QString &sequence : {QStringLiteral("🇨🇳"), QStringLiteral("👨‍👩‍👧‍👦"), QStringLiteral("👍🏿"),
                                    QStringLiteral("1️⃣"), QStringLiteral("🏴󠁧󠁢󠁳󠁣󠁴󠁿")}) {
        const int w = width(sequence);
        // Two pictures side by side would be about twice the smiley's width. The limit is one and
        // a half times it, and w > 0 catches a sequence that drew nothing.
        QVERIFY2(w > 0 && w <= smiley * 3 / 2, qPrintable(sequence + QStringLiteral(": %1 against %2").arg(w).arg(smiley)));
    }
    // and in colour: the flag of China is red.
    QVERIFY(countNear(drawn(lookOf(QStringLiteral("🇨🇳"))), QColor(238, 28, 37), 50) > 20);
}

void TextEffectsTest::emojiIgnoreColourEffectAndOutline()
{
    // The text colour does not tint them, the effect's copy and the outline leave them out.
    const render::TextLayer black = lookOf(QStringLiteral("😀🇨🇳"));
    // The reference is the emoji-only caption in black on white. A blue text colour must leave
    // every pixel the same.
    const QImage reference = drawn(black);
    render::TextLayer other = black;
    other.colour = 0x0000FF;
    QCOMPARE(drawn(other), reference);
    for (int effect = 1; effect <= 3; ++effect) {
        other = black;
        other.effect = render::textEffectFromNumber(effect);
        // The grey background lets a white copy (effect 1) show if it were drawn.
        const QImage withEffect = drawn(other, Qt::gray);
        const QImage without = drawn(black, Qt::gray);
        if (effect != 2) {
            QCOMPARE(withEffect, without);
            continue;
        }
        // Raised moves the text one pixel down and right.
        QImage moved(without.size(), QImage::Format_RGB32);
        moved.fill(Qt::gray);
        QPainter painter(&moved);
        painter.translate(1, 1);
        render::drawOverlayText(painter, black);
        painter.end();
        QCOMPARE(withEffect, moved);
    }
    other = black;
    // With the outline on in green the image must still equal the reference, since emoji get no
    // outline.
    other.outline = true;
    other.outlineColour = 0x00FF00;
    QCOMPARE(drawn(other), reference);
    // Text beside them does get both.
    other.caption = QStringLiteral("A😀");
    other.effect = render::TextEffect::Shadow;
    const QImage mixed = drawn(other, Qt::gray);
    QVERIFY(countNear(mixed, QColor(0, 255, 0), 30) > 5);
    QVERIFY(countYellow(mixed) > 10);
}

void TextEffectsTest::plainTextsUnchanged_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("effect");
    QTest::addColumn<int>("hAlign");
    QTest::addColumn<int>("vAlign");
    QTest::addColumn<int>("wordWrap");
    QTest::addColumn<bool>("record");
    QTest::newRow("chinese") << QStringLiteral("透明标签") << 0 << 0 << 1 << 0 << false;
    QTest::newRow("centred, white copy") << QStringLiteral("头像 Avatar") << 1 << 1 << 1 << 0 << true;
    QTest::newRow("right, raised") << QStringLiteral("右对齐") << 2 << 2 << 2 << 0 << false;
    QTest::newRow("shadow, top") << QStringLiteral("阴影 123") << 3 << 0 << 0 << 0 << true;
    QTest::newRow("mnemonics") << QStringLiteral("A&B && C&") << 0 << 0 << 1 << 0 << false;
    QTest::newRow("wrapped") << QStringLiteral("一段很长的文字会在这里换行 and wrap\r\nagain") << 0 << 1 << 1 << 1 << true;
    QTest::newRow("line feeds on one line") << QStringLiteral("a\nb\rc\td") << 1 << 0 << 1 << 0 << false;
    QTest::newRow("text-default symbols") << QStringLiteral("© ™ ☺ #1 *") << 0 << 1 << 1 << 0 << true;
    QTest::newRow("lone joiner and marks") << QStringLiteral("a‍b́") << 0 << 0 << 1 << 0 << false;
}

void TextEffectsTest::plainTextsUnchanged()
{
    QFETCH(QString, caption);
    QFETCH(int, effect);
    QFETCH(int, hAlign);
    QFETCH(int, vAlign);
    QFETCH(int, wordWrap);
    QFETCH(bool, record);
    // The rect sits at (3, 5), not the origin: drawn uses only its size, while the renderer must
    // place it at its position.
    render::TextLayer look = lookOf(caption, 0x00336699, QRect(3, 5, 90, 50));
    look.effect = render::textEffectFromNumber(effect);
    look.hAlign = hAlign;
    look.vAlign = vAlign;
    look.wordWrap = wordWrap;
    // Rows marked record use a font with underline, strike-out and weight 700, to check that those
    // are drawn as before too.
    if (record) {
        FontRecord font = songTiDefinitionRecord();
        font.underline = 1;
        font.strikeOut = 1;
        font.weight = 700;
        look.font = font;
    }
    // On the canvas scale the new drawing must match the old one pixel for pixel.
    QCOMPARE(drawn(look, Qt::lightGray), drawn(look, Qt::lightGray, true));
    // The expected 700 image scales 102 units to 700, clips to the look's rect, moves to its
    // top-left and draws the old way. renderAvatar must give exactly these pixels.
    QCOMPARE(rendered(look, Qt::lightGray, 700), [&] {
        QImage image(700, 700, QImage::Format_RGB32);
        image.fill(Qt::lightGray);
        QPainter painter(&image);
        painter.scale(700 / 102.0, 700 / 102.0);
        painter.setClipRect(look.rect);
        painter.translate(look.rect.topLeft());
        drawBeforeEmoji(painter, look);
        return image;
    }());
}

void TextEffectsTest::textBesideEmojiKeepsItsFace()
{
    // The Chinese glyph beside an emoji is the one the caption's face draws
    // alone, and not another face's.
    const QStringList faces = QFontDatabase::families();
    const QString main = QStringLiteral("WenQuanYi Micro Hei");
    const QString other = QStringLiteral("AR PL UMing CN");
    // Both faces must be installed, or the comparison between faces means nothing, so the test is
    // skipped.
    if (!faces.contains(main) || !faces.contains(other))
        QSKIP("the CJK faces of tools/deps.sh are missing");
    const auto glyph = [](const QString &caption, const QString &face) {
        render::TextLayer look = lookOf(caption, 0, QRect(0, 0, 120, 40));
        look.hAlign = 0;
        look.vAlign = 0;
        QFont base(face);
        base.setPixelSize(20);
        QImage image = drawn(look, Qt::white, false, base);
        // The first character only: the left 20 pixels.
        return inkOnly(image.copy(0, 0, 20, 40), qRgb(255, 255, 255));
    };
    // A size mismatch returns more than any count could be, so it always fails the closeness
    // check. Otherwise it counts pixels whose grey levels differ by more than 60.
    const auto differing = [](const QImage &a, const QImage &b) {
        if (a.size() != b.size())
            return a.width() * a.height() + 1;
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 60;
        return n;
    };
    const QImage beside = glyph(QStringLiteral("像😀"), main);
    const QImage alone = glyph(QStringLiteral("像"), main);
    QVERIFY(!alone.isNull());
    // Beside the emoji at most 5% of the glyph's pixels may differ from the glyph drawn alone.
    // Against the other face more than 10% must differ.
    QVERIFY2(differing(beside, alone) <= alone.width() * alone.height() / 20,
             qPrintable(QString::number(differing(beside, alone))));
    const QImage otherFace = glyph(QStringLiteral("像"), other);
    QVERIFY(differing(beside, otherFace) > alone.width() * alone.height() / 10);
}

void TextEffectsTest::badTexts()
{
    QString many;
    // 10000 smileys make 20000 code units on a single line.
    for (int i = 0; i < 10000; ++i)
        many += QStringLiteral("😀");
    // Joiners, marks, a lone low surrogate and pieces of sequences that begin nothing are mixed,
    // then 200 more mark and joiner pairs are appended.
    QString broken = QStringLiteral("‍́̈‍‍a‍") + QChar(0xDC00) + QStringLiteral("🇨‍️⃣󠁧󠁿");
    for (int i = 0; i < 200; ++i)
        broken += QStringLiteral("̈‍");
    for (const QString &caption : {many, broken}) {
        for (int wrap = 0; wrap <= 1; ++wrap) {
            render::TextLayer look = lookOf(caption, 0x0000FF);
            look.wordWrap = wrap;
            look.outline = true;
            look.effect = render::TextEffect::Shadow;
            const QImage small = drawn(look);
            // Every combination must draw at the right size without hanging. At least one pixel
            // must differ from pure white, and the render at 512 keeps its size.
            QCOMPARE(small.size(), QSize(102, 40));
            QVERIFY(countNear(small, Qt::white, 0) < small.width() * small.height());
            QCOMPARE(rendered(look, Qt::white, 512).size(), QSize(512, 512));
        }
    }
}

void TextEffectsTest::commandLineOutline()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each run starts the built binary in the temporary directory, where it writes a.png over the
    // last run's output. It waits up to 60 seconds and returns the exit code.
    const auto run = [&](const QStringList &extra) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(TILVANE_BINARY),
                      QStringList{"render", "--text1", "描边", "--colour1", "black", "--background", "white",
                                  "--size", "1024", "-o", "a.png"} + extra);
        process.waitForFinished(60000);
        return process.exitCode();
    };
    const QColor magenta(255, 0, 255);
    QCOMPARE(run({}), 0);
    // Without an outline option, no magenta may appear anywhere in the 1024 image.
    QCOMPARE(countNear(QImage(dir.filePath(QStringLiteral("a.png"))), magenta, 30), 0);
    QCOMPARE(run({"--outline1", "#FF00FF"}), 0);
    const QImage outlined(dir.filePath(QStringLiteral("a.png")));
    QCOMPARE(outlined.size(), QSize(1024, 1024));
    QVERIFY(countNear(outlined, magenta, 30) > 2000);
    // An unreadable colour given to the second text's outline option must end the run with exit
    // code 2.
    QCOMPARE(run({"--outline2", "no such colour"}), 2);
}

QTEST_MAIN(TextEffectsTest)
#include "test_text_effects.moc"
