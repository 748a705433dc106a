// Colour names: one table for the command line, the picker's palette and the
// font dialog; English names are CSS's with CSS's values.
#include "core/Colour.h"
#include "core/ColourNames.h"

#include <QColor>
#include <QTest>

using namespace tilvane;

// Three checks tie parseColourName to its sources: the English names against Qt's own CSS keyword
// table, a table of single inputs with the hex they should give, and every Chinese name of the
// palette and of the font dialog list.
class ColourNamesTest : public QObject {
    Q_OBJECT
private slots:
    void englishNamesAreCss();
    void names_data();
    void names();
    void everyChineseNameOfEitherList();
};

// Qt knows the SVG/CSS keywords independently: the same names, the same values.
void ColourNamesTest::englishNamesAreCss()
{
    // Qt also lists "transparent", which has no colour value in this table, so it is dropped
    // before the lists are compared; names_data expects the parser to refuse it as well.
    QStringList css = QColor::colorNames();
    css.removeAll(QStringLiteral("transparent"));
    QStringList ours;
    for (const NamedColour &colour : cssColours()) {
        ours << QString::fromLatin1(colour.name);
        // Each entry is looked up in Qt by its own name, and its stored value must equal Qt's once
        // converted by fromQColor.
        const QColor qt = QColor::fromString(QLatin1String(colour.name));
        QVERIFY2(qt.isValid(), colour.name);
        QCOMPARE(colour.colour, fromQColor(qt));
    }
    // Sorted copies make the comparison ignore table order, so equal lists mean no CSS keyword is
    // missing and none is extra.
    css.sort();
    ours.sort();
    QCOMPARE(ours, css);
    // Parsing each keyword by name, not only reading the table, must give Qt's value.
    for (const QString &name : css)
        QCOMPARE(parseColourName(name), std::optional<std::uint32_t>(fromQColor(QColor::fromString(name))));
}

void ColourNamesTest::names_data()
{
    QTest::addColumn<QString>("text");
    // Apart from -1, rgb holds the six digits colourHex should print, so "#12abEF" expects
    // 0x12ABEF.
    QTest::addColumn<int>("rgb"); // -1: refused
    // The palette's name wins where both lists have one.
    QTest::newRow("绿色 is the palette's") << "绿色" << 0x00FF00;
    QTest::newRow("紫色 is the palette's") << "紫色" << 0x9000FF;
    QTest::newRow("水绿色 from the font dialog") << "水绿色" << 0x00FFFF;
    QTest::newRow("紫红 (palette)") << "紫红" << 0x800080;
    QTest::newRow("紫红色 (font dialog)") << "紫红色" << 0xFF00FF;
    QTest::newRow("银白 (palette)") << "银白" << 0xECECEC;
    QTest::newRow("银色 (font dialog)") << "银色" << 0xC0C0C0;
    QTest::newRow("green") << "green" << 0x008000;
    QTest::newRow("lime") << "lime" << 0x00FF00;
    QTest::newRow("silver") << "silver" << 0xC0C0C0;
    QTest::newRow("aqua") << "aqua" << 0x00FFFF;
    // The parser folds case and drops outer spaces and inner spaces and hyphens, so " Light
    // Sea-Green " matches lightseagreen, and "sky blue" matches skyblue.
    QTest::newRow("case, spaces and hyphens") << " Light Sea-Green " << 0x20B2AA;
    QTest::newRow("sky blue is CSS's") << "sky blue" << 0x87CEEB;
    QTest::newRow("#RRGGBB") << "#12abEF" << 0x12ABEF;
    // Each of three digits is doubled: f, 8 and 0 give FF, 88 and 00.
    QTest::newRow("#RGB") << "#f80" << 0xFF8800;
    QTest::newRow("transparent") << "transparent" << -1;
    QTest::newRow("not CSS") << "blue grey" << -1;
    // Only three or six hex digits after a hash are taken; four digits, a non-hex digit, a lone
    // hash and digits without a hash are all refused.
    QTest::newRow("four digits") << "#f801" << -1;
    QTest::newRow("not hex") << "#12345g" << -1;
    QTest::newRow("a bare hash") << "#" << -1;
    QTest::newRow("hex without a hash") << "ff8800" << -1;
    QTest::newRow("empty") << "" << -1;
}

void ColourNamesTest::names()
{
    QFETCH(QString, text);
    QFETCH(int, rgb);
    const auto parsed = parseColourName(text);
    if (rgb < 0) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    // The expected text pads rgb to six digits and uppercases the whole string, so 0x00FF00 is
    // compared as "#00FF00".
    QCOMPARE(colourHex(*parsed), QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper());
}

void ColourNamesTest::everyChineseNameOfEitherList()
{
    // Every palette name must parse to its own palette colour.
    for (const NamedColour &colour : colourPalette())
        QCOMPARE(parseColourName(QString::fromUtf8(colour.name)), std::optional<std::uint32_t>(colour.colour));
    int ownNames = 0;
    for (const NamedColour &colour : fontDialogColours()) {
        // Index of the palette entry with the same name, or -1; the lists are matched by name, not
        // by colour.
        const int inPalette = [&] {
            for (int i = 0; i < kPaletteSize; ++i)
                if (paletteColourName(i) == QString::fromUtf8(colour.name))
                    return i;
            return -1;
        }();
        // A name both lists share expects the palette's colour, as 紫色 expects 0x9000FF in
        // names_data.
        const std::uint32_t expected = inPalette >= 0 ? colourPalette()[std::size_t(inPalette)].colour : colour.colour;
        QCOMPARE(parseColourName(QString::fromUtf8(colour.name)), std::optional<std::uint32_t>(expected));
        ownNames += inPalette < 0;
    }
    // At least one font-dialog name must be absent from the palette, so the second list is shown
    // to be consulted at all.
    QVERIFY(ownNames > 0);
}

QTEST_MAIN(ColourNamesTest)
#include "test_colour_names.moc"
