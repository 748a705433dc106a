// The document: each edit, what it does to the composition, what it says
// changed and how it is reported; gestures reported once; the defaults read
// from the window definition.
#include "core/ControlNames.h"
#include "core/WindowDefinition.h"
#include "document/DefaultComposition.h"
#include "document/Document.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <vector>

using namespace tilvane;
using document::Change;
using document::Command;
using document::Document;
using document::Edit;
using document::Field;
using render::Composition;

// Declaring the two signal argument types lets QVariant, and with it QSignalSpy, hold a Change or
// an Edit; initTestCase() also registers them at run time.
Q_DECLARE_METATYPE(tilvane::document::Change)
Q_DECLARE_METATYPE(tilvane::document::Edit)

namespace {

// Builds a grey-backed composition with two word-wrapped texts of equal size, captioned 文字1 and
// 文字2, the second 23 pixels lower: text 0 at (32, 33) and text 1 at (32, 56). The unchanged-value
// tests rely on these exact places and this background.
Composition twoTexts()
{
    Composition c;
    c.background = 0x00808080;
    for (int i = 0; i < 2; ++i) {
        render::TextLayer text;
        text.caption = QStringLiteral("文字%1").arg(i + 1);
        text.rect = QRect(32, 33 + 23 * i, 133, 109);
        text.wordWrap = true;
        c.texts.push_back(text);
    }
    return c;
}

// One row of the edits table: the edit made on a document built from startValue(), how that start
// value must look afterwards, the changed signals expected, and the command and text index of the
// single edited signal.
struct Case {
    const char *name;
    std::function<void(Document &)> edit;
    std::function<void(Composition &)> expect; // the value after, from the value before
    // Compared as a whole vector with QCOMPARE, so both the number and the order of the changed
    // signals count.
    std::vector<Change> changes;
    Command command;
    // Index of the text the edit names, or -1 when the edit concerns the composition as a whole.
    int text;
};

// Picture bytes for the picture case; the expected composition holds the same bytes, which differ
// from the start's picture.
const QByteArray kPicture("GIF89a picture bytes");

// A function-local static built once, so edits_data() and edits() index the same list and a row's
// number always finds its own case.
const std::vector<Case> &cases()
{
    static const std::vector<Case> list = {
        {"caption", [](Document &d) { d.setCaption(1, QStringLiteral("张三")); },
         [](Composition &c) { c.texts[1].caption = QStringLiteral("张三"); }, {{Field::Caption, 1}}, Command::SetCaption, 1},
        {"text colour", [](Document &d) { d.setTextColour(0, 0x000000FF); },
         [](Composition &c) { c.texts[0].colour = 0x000000FF; }, {{Field::TextColour, 0}}, Command::SetTextColour, 0},
        {"font", [](Document &d) { d.setFont(0, songTiDefinitionRecord()); },
         [](Composition &c) { c.texts[0].font = songTiDefinitionRecord(); }, {{Field::Font, 0}}, Command::SetFont, 0},
        {"move, size kept", [](Document &d) { d.moveText(0, QPoint(-40, 7)); },
         [](Composition &c) { c.texts[0].rect = QRect(-40, 7, 133, 109); }, {{Field::Place, 0}}, Command::MoveText, 0},
        {"move past the limit stops at it", [](Document &d) { d.moveText(1, QPoint(99999, -99999)); },
         [](Composition &c) { c.texts[1].rect.moveTopLeft(QPoint(32627, -32627)); }, {{Field::Place, 1}}, Command::MoveText, 1},
        {"effect", [](Document &d) { d.setEffect(0, render::TextEffect::Raised); },
         [](Composition &c) { c.texts[0].effect = render::TextEffect::Raised; }, {{Field::Effect, 0}}, Command::SetEffect, 0},
        {"outline in a colour, one edit", [](Document &d) { d.setOutline(0, true, 0xFF00FF00u); },
         [](Composition &c) {
             // Flag and colour change together, yet the case expects a single Outline change and a
             // single SetOutline edit.
             c.texts[0].outline = true;
             c.texts[0].outlineColour = 0x0000FF00; // the high byte is no part of a colour
         },
         {{Field::Outline, 0}}, Command::SetOutline, 0},
        {"picture, unframed", [](Document &d) { d.setPicture(kPicture, QStringLiteral("/tmp/a.gif")); },
         [](Composition &c) {
             // New bytes are expected to reset the framing to its default, which is why a Framing
             // change follows the Picture change.
             c.pictureBytes = kPicture;
             c.pictureName = QStringLiteral("/tmp/a.gif");
             c.framing = decode::Framing{};
         },
         {{Field::Picture}, {Field::Framing}}, Command::SetPicture, -1},
        {"clear picture", [](Document &d) { d.clearPicture(); },
         [](Composition &c) {
             // Clearing also forgets the name and the framing; the empty-bytes case below expects
             // this same value, reported as ClearPicture rather than SetPicture.
             c.pictureBytes.clear();
             c.pictureName.clear();
             c.framing = decode::Framing{};
         },
         {{Field::Picture}, {Field::Framing}}, Command::ClearPicture, -1},
        {"empty bytes clear the picture", [](Document &d) { d.setPicture(QByteArray()); },
         [](Composition &c) {
             c.pictureBytes.clear();
             c.pictureName.clear();
             c.framing = decode::Framing{};
         },
         {{Field::Picture}, {Field::Framing}}, Command::ClearPicture, -1},
        {"framing", [](Document &d) {
             // Only zoom differs from a default Framing, so the start's zoom of 1.5 becomes 2 and
             // nothing else is kept.
             decode::Framing f;
             f.zoom = 2;
             d.setFraming(f);
         },
         [](Composition &c) {
             c.framing = decode::Framing{};
             c.framing.zoom = 2;
         },
         {{Field::Framing}}, Command::SetFraming, -1},
        {"background", [](Document &d) { d.setBackground(0x00FFFFFF); }, [](Composition &c) { c.background = 0x00FFFFFF; },
         {{Field::Background}}, Command::SetBackground, -1},
        {"text along the circle", [](Document &d) { d.setArc(1, render::TextArc::Bottom); },
         [](Composition &c) { c.texts[1].arc = render::TextArc::Bottom; }, {{Field::Arc, 1}}, Command::SetArc, 1},
        {"gradient, its angle taken modulo 360", [](Document &d) {
             // The angle -90 is expected back as 270 (-90 + 360), and the colour's high byte 0xFF
             // is dropped, leaving 0x00123456.
             d.setGradient({render::BackgroundGradient::Kind::Linear, 0xFF123456u, -90});
         },
         [](Composition &c) { c.gradient = {render::BackgroundGradient::Kind::Linear, 0x00123456, 270}; },
         {{Field::Gradient}}, Command::SetGradient, -1},
        {"no gradient forgets its colour and angle", [](Document &d) {
             // With kind None the expected value is a default gradient, so neither this colour nor
             // the angle 45 survives.
             d.setGradient({render::BackgroundGradient::Kind::None, 0x00FFFFFF, 45});
         },
         [](Composition &c) { c.gradient = {}; }, {{Field::Gradient}}, Command::SetGradient, -1},
        {"whole value", [](Document &d) {
             // other differs from the start in more than these two fields, because startValue()
             // adds a picture, framing, gradient and shadow that twoTexts() lacks.
             Composition other = twoTexts();
             other.texts[0].caption = QStringLiteral("甲");
             other.background = 0;
             d.setComposition(other);
         },
         [](Composition &c) {
             c = twoTexts();
             c.texts[0].caption = QStringLiteral("甲");
             c.background = 0;
         },
         // Only what differs from the start (a framed picture, a gradient, a shadow) is said.
         {{Field::Picture}, {Field::Framing}, {Field::Background}, {Field::Gradient}, {Field::Caption, 0}, {Field::Effect, 1}},
         Command::Replace, -1},
    };
    return list;
}

// The start of every case: a picture, framed, and a shadow on text 2.
Composition startValue()
{
    // Every field set here differs from twoTexts(), so each case shows whether its edit keeps or
    // resets it; the whole-value case expects a change for each one.
    Composition c = twoTexts();
    c.pictureBytes = QByteArray("BM other picture");
    c.framing.zoom = 1.5;
    c.texts[1].effect = render::TextEffect::Shadow;
    c.gradient = {render::BackgroundGradient::Kind::Radial, 0x00FFFFFF, 0};
    return c;
}

} // namespace

// Each slot builds its own Document from startValue(), so no state passes from one test to the
// next.
class DocumentTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Run-time registration lets QSignalSpy record arguments of these types.
        qRegisterMetaType<Change>();
        qRegisterMetaType<Edit>();
    }
    void edits_data();
    void edits();
    void unchangedValueIsNoEdit_data();
    void unchangedValueIsNoEdit();
    void samePictureAgainKeepsItsFraming();
    void gestureIsReportedOnce();
    void gestureCancelledPutsBackItsStart();
    void anotherEditEndsAGesture();
    void defaultsComeFromTheDefinition();
};

void DocumentTest::edits_data()
{
    // A row carries only an index into cases(); its name is the case's name.
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].name) << int(i);
}

void DocumentTest::edits()
{
    QFETCH(int, index);
    const Case &c = cases()[std::size_t(index)];
    Document document(startValue());
    std::vector<Change> changes;
    std::vector<Edit> edits;
    connect(&document, &Document::changed, this, [&](const Change &change) { changes.push_back(change); });
    connect(&document, &Document::edited, this, [&](const Edit &edit) { edits.push_back(edit); });

    // The expected value comes from applying the case's expect to a fresh startValue(); for the
    // background case only background changes, to 0x00FFFFFF.
    Composition expected = startValue();
    c.expect(expected);
    c.edit(document);
    QVERIFY(document.composition() == expected);
    QCOMPARE(changes, c.changes);
    // Exactly one edited signal per call, however many changed signals it brought.
    QCOMPARE(edits.size(), std::size_t(1));
    QCOMPARE(int(edits[0].command), int(c.command));
    QCOMPARE(edits[0].text, c.text);
    // before holds the whole composition from before the call, not only the field that was edited.
    QVERIFY(edits[0].before == startValue());
}

void DocumentTest::unchangedValueIsNoEdit_data()
{
    // Each row asks for a value the document already holds, or names text 2, which does not exist
    // among the two texts.
    QTest::addColumn<int>("which");
    QTest::newRow("same caption") << 0;
    QTest::newRow("same place") << 1;
    QTest::newRow("a text that does not exist") << 2;
    QTest::newRow("same background") << 3;
    QTest::newRow("the same gradient by another angle") << 4;
}

void DocumentTest::unchangedValueIsNoEdit()
{
    QFETCH(int, which);
    Document document(startValue());
    QSignalSpy changed(&document, &Document::changed);
    QSignalSpy edited(&document, &Document::edited);
    switch (which) {
    case 0: document.setCaption(0, QStringLiteral("文字1")); break;
    // (32, 56) is where twoTexts() already puts text 1.
    case 1: document.moveText(1, QPoint(32, 56)); break;
    case 2: document.setCaption(2, QStringLiteral("x")); break;
    // 0x00808080 is twoTexts()'s own background.
    case 3: document.setBackground(0x00808080); break;
    // An angle of 360 equals the start's 0 once taken modulo 360, so this is no change.
    default: document.setGradient({render::BackgroundGradient::Kind::Radial, 0x00FFFFFF, 360}); break;
    }
    // Besides sending no signals, the document must still compare equal to the start.
    QVERIFY(document.composition() == startValue());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(edited.count(), 0);
}

void DocumentTest::samePictureAgainKeepsItsFraming()
{
    Document document(startValue());
    // pictureRestated is counted apart from edited: the test expects it on every call with equal
    // bytes, even when nothing else differs.
    QSignalSpy restated(&document, &Document::pictureRestated);
    QSignalSpy edited(&document, &Document::edited);
    // Equal bytes read again from the file, under a new name.
    document.setPicture(QByteArray("BM other picture"), QStringLiteral("/tmp/b.bmp"));
    // Equal bytes keep the start's zoom of 1.5, unlike the picture case, where new bytes reset the
    // framing.
    QCOMPARE(document.composition().framing.zoom, 1.5);
    QCOMPARE(document.composition().pictureName, QStringLiteral("/tmp/b.bmp"));
    QCOMPARE(restated.count(), 1);
    // The new name alone makes one edit.
    QCOMPARE(edited.count(), 1);
    // Equal bytes and an equal name a second time: restated again, but no second edit since
    // nothing differs.
    document.setPicture(QByteArray("BM other picture"), QStringLiteral("/tmp/b.bmp"));
    QCOMPARE(restated.count(), 2);
    QCOMPARE(edited.count(), 1);
}

void DocumentTest::gestureIsReportedOnce()
{
    Document document(startValue());
    std::vector<Edit> edits;
    int changes = 0;
    connect(&document, &Document::edited, this, [&](const Edit &edit) { edits.push_back(edit); });
    connect(&document, &Document::changed, this, [&] { ++changes; });
    // x runs from 33 to 42, ten moves, each to a new place since text 0 starts at x 32, so all ten
    // count as changes.
    document.beginGesture(document::Gesture::DragText, 0);
    for (int x = 33; x < 43; ++x)
        document.moveText(0, QPoint(x, 40));
    // Every step is shown as it goes ...
    QCOMPARE(changes, 10);
    // Nothing is reported while the gesture is open.
    QVERIFY(edits.empty());
    document.endGesture();
    // ... and reported once, from where it began.
    QCOMPARE(edits.size(), std::size_t(1));
    QCOMPARE(int(edits[0].command), int(Command::MoveText));
    QCOMPARE(edits[0].text, 0);
    // before is the value at beginGesture(), not the value after the last step.
    QVERIFY(edits[0].before == startValue());
    // The last step put text 0 at x 42.
    QCOMPARE(document.text(0).rect.topLeft(), QPoint(42, 40));

    // A wheel run is one framing edit.
    edits.clear();
    // No text index here, unlike the text drag.
    document.beginGesture(document::Gesture::WheelZoom);
    for (double zoom : {1.6, 1.7, 1.8}) {
        decode::Framing f = document.composition().framing;
        f.zoom = zoom;
        document.setFraming(f);
    }
    document.endGesture();
    QCOMPARE(edits.size(), std::size_t(1));
    QCOMPARE(int(edits[0].command), int(Command::SetFraming));
    // Before the steps 1.6, 1.7 and 1.8 the zoom was the start's 1.5.
    QCOMPARE(edits[0].before.framing.zoom, 1.5);
    // A gesture that changed nothing is no edit.
    document.beginGesture(document::Gesture::DragPicture);
    document.endGesture();
    QCOMPARE(edits.size(), std::size_t(1));
}

void DocumentTest::gestureCancelledPutsBackItsStart()
{
    Document document(startValue());
    QSignalSpy edited(&document, &Document::edited);
    std::vector<Change> changes;
    connect(&document, &Document::changed, this, [&](const Change &change) { changes.push_back(change); });
    document.beginGesture(document::Gesture::DragText, 1);
    document.moveText(1, QPoint(0, 0));
    // Only the changes the cancel brings are checked.
    changes.clear();
    document.cancelGesture();
    QVERIFY(document.composition() == startValue());
    // Putting back the start is reported as a single Place change for text 1.
    QCOMPARE(changes, std::vector<Change>({{Field::Place, 1}}));
    // Neither the move nor the cancel makes an edit.
    QCOMPARE(edited.count(), 0);
}

void DocumentTest::anotherEditEndsAGesture()
{
    Document document(startValue());
    std::vector<Edit> edits;
    connect(&document, &Document::edited, this, [&](const Edit &edit) { edits.push_back(edit); });
    document.beginGesture(document::Gesture::DragText, 0);
    document.moveText(0, QPoint(1, 1));
    // Moving the other text is not part of dragging this one.
    document.moveText(1, QPoint(2, 2));
    // The drag's move is reported when the other move arrives, then that move as an edit of its
    // own.
    QCOMPARE(edits.size(), std::size_t(2));
    QCOMPARE(edits[0].text, 0);
    QCOMPARE(edits[1].text, 1);
    // The second edit's before already has text 0 at (1, 1), so the drag was committed before the
    // other move applied.
    QCOMPARE(edits[1].before.texts[0].rect.topLeft(), QPoint(1, 1));
    // The gesture is over and does not resume.
    QVERIFY(!document.gesture());
}

void DocumentTest::defaultsComeFromTheDefinition()
{
    const auto definition = parseWindowDefinition(builtInWindowDefinition());
    QVERIFY(definition);
    const Composition &start = document::defaultComposition();
    // defaultComposition() with no argument must equal the one built from the parsed built-in
    // definition.
    QVERIFY(start == document::defaultComposition(*definition));
    QCOMPARE(start.background, 0x00808080u);
    QVERIFY(!start.hasPicture());
    // One text for each slot in names::kTextSlots.
    QCOMPARE(start.texts.size(), names::kTextSlots.size());
    // Text 1 is 文字8 in 宋体, text 2 is 文字7 in the default GUI font.
    QCOMPARE(start.texts[0].caption, QStringLiteral("文字1"));
    // Text 0's rect matches twoTexts(); text 1 is wider, 182 rather than 133.
    QCOMPARE(start.texts[0].rect, QRect(32, 33, 133, 109));
    QVERIFY(start.texts[0].font);
    QCOMPARE(start.texts[0].font->face(), QStringLiteral("宋体"));
    QCOMPARE(start.texts[1].caption, QStringLiteral("文字2"));
    QCOMPARE(start.texts[1].rect, QRect(32, 56, 182, 109));
    QVERIFY(!start.texts[1].font);
    // Every slot starts black (colour 0), word-wrapped and with no effect.
    for (const render::TextLayer &text : start.texts) {
        QCOMPARE(text.colour, 0u);
        QVERIFY(text.wordWrap);
        QCOMPARE(text.effect, render::TextEffect::None);
    }
    // An overlay missing from a definition leaves its text empty.
    WindowDefinition without = *definition;
    // Drops every control named names::kOverlay2 from a copy of the definition.
    std::erase_if(without.controls, [](const ControlDefinition &c) { return c.name == names::kOverlay2; });
    const Composition partial = document::defaultComposition(without);
    // The slot count does not depend on the definition: the missing overlay's slot stays, only its
    // caption is empty.
    QCOMPARE(partial.texts.size(), names::kTextSlots.size());
    QVERIFY(partial.texts[1].caption.isEmpty());
}

QTEST_MAIN(DocumentTest)
#include "test_document.moc"
