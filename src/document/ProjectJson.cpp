/*
 * Converts a composition to and from the project's JSON. Writing builds a QJsonObject tree, with
 * one helper for each part. Reading walks the parsed object through Fields, which checks each
 * value's presence, type and range and throws a Refusal with the field's dotted path, such as
 * "texts[2].font.height"; compositionFromJson catches it and fills the ProjectProblem. Each
 * written form is chosen so reading gives back an equal composition, which saveProject checks. A
 * missing gradient or arc reads as the default, and a newer format number is refused before
 * anything else.
 */
#include "document/ProjectJson.h"

#include "core/Colour.h"
#include "core/ControlNames.h"
#include "core/Gbk.h"
#include "document/Document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace tilvane::document {
namespace {

using Fault = ProjectProblem::Fault;

// The colour a background marker stands for, as the file names it.
const QString kButtonFace = QStringLiteral("buttonFace");

// The index is the stored alignment number (0, 1 or 2), and choice() gives that index back when
// reading.
const char *const kHAligns[] = {"left", "centre", "right"};
const char *const kVAligns[] = {"top", "centre", "bottom"};

// The stored colour has red in its low byte, but the text is written as #RRGGBB in upper case:
// 0x00336699 gives "#996633". colour() reads it back through colourRef in the same order.
QString colourText(std::uint32_t colour)
{
    return QStringLiteral("#%1%2%3")
        .arg(colour & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((colour >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((colour >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// A record byte that means yes or no is written as one where it is 0 or 1,
// as the number it is otherwise, so the record comes back as it was.
QJsonValue flag(std::uint8_t value) { return value <= 1 ? QJsonValue(value == 1) : QJsonValue(int(value)); }

QJsonValue fontJson(const std::optional<FontRecord> &font)
{
    // No font is written as null, and readFont turns null back into no font.
    if (!font)
        return QJsonValue(QJsonValue::Null);
    const FontRecord &r = *font;
    QJsonObject o{
        {QStringLiteral("height"), r.height},
        {QStringLiteral("width"), r.width},
        {QStringLiteral("escapement"), r.escapement},
        {QStringLiteral("orientation"), r.orientation},
        {QStringLiteral("weight"), r.weight},
        {QStringLiteral("italic"), flag(r.italic)},
        {QStringLiteral("underline"), flag(r.underline)},
        {QStringLiteral("strikeOut"), flag(r.strikeOut)},
        {QStringLiteral("charSet"), int(r.charSet)},
        {QStringLiteral("outPrecision"), int(r.outPrecision)},
        {QStringLiteral("clipPrecision"), int(r.clipPrecision)},
        {QStringLiteral("quality"), int(r.quality)},
        {QStringLiteral("pitchAndFamily"), int(r.pitchAndFamily)},
        {QStringLiteral("face"), r.face()},
    };
    // The face as text gives back the stored bytes when they are GBK up to
    // the terminating zero and zeros after; otherwise all 32 bytes go along.
    std::array<char, FontRecord::kFaceBytes> rebuilt{};
    // rebuilt is the face's GBK bytes followed by zeros. If that equals the stored 32 bytes, the
    // face text alone restores them. If it does not, or the GBK form needs 32 bytes or more,
    // faceBytes carries all 32 as 64 hex digits, and readFont prefers faceBytes when present.
    const QByteArray gbk = toGbk(r.face());
    if (gbk.size() < FontRecord::kFaceBytes)
        std::memcpy(rebuilt.data(), gbk.constData(), std::size_t(gbk.size()));
    if (gbk.size() >= FontRecord::kFaceBytes || rebuilt != r.faceName)
        o.insert(QStringLiteral("faceBytes"),
                 QString::fromLatin1(QByteArray(r.faceName.data(), FontRecord::kFaceBytes).toHex()));
    return o;
}

QJsonObject textJson(const render::TextLayer &t)
{
    // The effect is written as its English name, looked up by its number in kTextEffects.
    return QJsonObject{
        {QStringLiteral("caption"), t.caption},
        {QStringLiteral("colour"), colourText(t.colour)},
        {QStringLiteral("font"), fontJson(t.font)},
        {QStringLiteral("rect"), QJsonObject{{QStringLiteral("x"), t.rect.x()},
                                             {QStringLiteral("y"), t.rect.y()},
                                             {QStringLiteral("width"), t.rect.width()},
                                             {QStringLiteral("height"), t.rect.height()}}},
        {QStringLiteral("effect"), QString::fromLatin1(render::kTextEffects[std::size_t(render::numberOf(t.effect))].english)},
        {QStringLiteral("outline"), QJsonObject{{QStringLiteral("on"), t.outline},
                                                {QStringLiteral("colour"), colourText(t.outlineColour)}}},
        {QStringLiteral("hAlign"), QString::fromLatin1(kHAligns[std::clamp(t.hAlign, 0, 2)])},
        {QStringLiteral("vAlign"), QString::fromLatin1(kVAligns[std::clamp(t.vAlign, 0, 2)])},
        {QStringLiteral("wordWrap"), t.wordWrap},
        {QStringLiteral("arc"), render::textArcOption(t.arc)},
    };
}

QJsonObject gradientJson(const render::BackgroundGradient &g)
{
    // Written in the same spellings readGradient accepts, the kind as its option text.
    return QJsonObject{{QStringLiteral("kind"), render::gradientKindOption(g.kind)},
                       {QStringLiteral("colour"), colourText(g.second)},
                       {QStringLiteral("angle"), g.angle}};
}

// Reading: a fault anywhere ends the read with the field's path.
struct Refusal {
    // Set by readers: BadValue, MissingValue, NewerFormat or TextCount.
    Fault fault;
    // The field's dotted path; for TextCount it is the expected number of texts.
    QString subject;
    // The offending value as shown(); for TextCount it is the count found.
    QString value;
};

// A value as a message shows it. Doubles get 17 significant digits so the exact number appears.
// Text longer than 60 characters is cut to 59 plus an ellipsis. Undefined gives an empty string.
QString shown(const QJsonValue &value)
{
    QString text;
    switch (value.type()) {
    case QJsonValue::Null:
        text = QStringLiteral("null");
        break;
    case QJsonValue::Bool:
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case QJsonValue::Double:
        text = QString::number(value.toDouble(), 'g', 17);
        break;
    case QJsonValue::String:
        text = QLatin1Char('"') + value.toString() + QLatin1Char('"');
        break;
    case QJsonValue::Array:
        text = QStringLiteral("[…]");
        break;
    case QJsonValue::Object:
        text = QStringLiteral("{…}");
        break;
    case QJsonValue::Undefined:
        break;
    }
    return text.size() > 60 ? text.left(59) + QChar(0x2026) : text;
}

// Used for a wrong type, a value out of range or an unknown name; a missing key throws
// MissingValue instead.
[[noreturn]] void refuse(const QString &field, const QJsonValue &value) { throw Refusal{Fault::BadValue, field, shown(value)}; }

// Typed, range-checked access to one JSON object, labelling every refusal with the object's path.
// It keeps a reference to the object, so callers hold the object in a named local (rectObject,
// outlineObject) that outlives the Fields.
class Fields {
public:
    Fields(const QJsonObject &object, QString path) : object_(object), path_(std::move(path)) {}

    QString path(const char *key) const
    {
        // The root has an empty prefix, so its keys read "format", not ".format".
        return path_.isEmpty() ? QString::fromLatin1(key) : path_ + QLatin1Char('.') + QLatin1String(key);
    }
    QJsonValue value(const char *key) const
    {
        const QJsonValue v = object_.value(QLatin1String(key));
        // Only an absent key is missing; null is present and is returned for the caller to judge.
        if (v.isUndefined())
            throw Refusal{Fault::MissingValue, path(key), {}};
        return v;
    }
    QJsonObject object(const char *key) const
    {
        const QJsonValue v = value(key);
        if (!v.isObject())
            refuse(path(key), v);
        return v.toObject();
    }
    bool boolean(const char *key) const
    {
        const QJsonValue v = value(key);
        if (!v.isBool())
            refuse(path(key), v);
        return v.toBool();
    }
    QString string(const char *key) const
    {
        const QJsonValue v = value(key);
        if (!v.isString())
            refuse(path(key), v);
        return v.toString();
    }
    std::int64_t integer(const char *key, std::int64_t low, std::int64_t high) const
    {
        const QJsonValue v = value(key);
        // A non-number turns into NaN, which fails the range comparison. A fraction is refused
        // too: 12.5 is refused, while 1e3 passes as 1000.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || !(d >= double(low) && d <= double(high)) || d != std::floor(d))
            refuse(path(key), v);
        return std::int64_t(d);
    }
    double number(const char *key, double low, double high) const
    {
        const QJsonValue v = value(key);
        // The same as integer(), but fractions are allowed.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || !(d >= low && d <= high))
            refuse(path(key), v);
        return d;
    }
    // true, false, or a byte's number.
    std::uint8_t flagByte(const char *key) const
    {
        // Either a JSON bool or a whole number 0..255. Anything else is refused by integer() under
        // the same path.
        const QJsonValue v = value(key);
        if (v.isBool())
            return v.toBool() ? 1 : 0;
        return std::uint8_t(integer(key, 0, 255));
    }
    std::uint32_t colour(const char *key) const
    {
        // Exactly "#" and six ASCII hex digits, in either case. A non-string reads as empty text
        // and is refused. The check below 128 keeps non-ASCII characters away from isxdigit.
        const QJsonValue v = value(key);
        const QString text = v.toString();
        bool ok = text.size() == 7 && text.startsWith(QLatin1Char('#'))
                  && std::all_of(text.begin() + 1, text.end(), [](QChar c) { return c.unicode() < 128 && std::isxdigit(c.unicode()); });
        const uint rgb = ok ? text.mid(1).toUInt(&ok, 16) : 0;
        if (!ok)
            refuse(path(key), v);
        // Split back into red, green and blue in the order colourText wrote them.
        return colourRef(int(rgb >> 16), int(rgb >> 8), int(rgb));
    }
    template <std::size_t N> int choice(const char *key, const char *const (&names)[N]) const
    {
        const QJsonValue v = value(key);
        // A non-string reads as empty text and matches no name. refuse() does not return, so no
        // value follows the loop.
        for (std::size_t i = 0; i < N; ++i)
            if (v.toString() == QLatin1String(names[i]))
                return int(i);
        refuse(path(key), v);
    }

private:
    const QJsonObject &object_;
    QString path_;
};

std::optional<FontRecord> readFont(const Fields &text)
{
    // The font key must be present; only null means no font.
    const QJsonValue v = text.value("font");
    if (v.isNull())
        return std::nullopt;
    if (!v.isObject())
        refuse(text.path("font"), v);
    const QJsonObject object = v.toObject();
    const Fields f(object, text.path("font"));
    FontRecord r;
    // Heights and widths as far as a drawn font follows them; the angles
    // in tenths of a degree.
    r.height = std::int32_t(f.integer("height", -32767, 32767));
    r.width = std::int32_t(f.integer("width", -32767, 32767));
    r.escapement = std::int32_t(f.integer("escapement", -3600, 3600));
    r.orientation = std::int32_t(f.integer("orientation", -3600, 3600));
    r.weight = std::int32_t(f.integer("weight", 0, 1000));
    r.italic = f.flagByte("italic");
    r.underline = f.flagByte("underline");
    r.strikeOut = f.flagByte("strikeOut");
    r.charSet = std::uint8_t(f.integer("charSet", 0, 255));
    r.outPrecision = std::uint8_t(f.integer("outPrecision", 0, 255));
    r.clipPrecision = std::uint8_t(f.integer("clipPrecision", 0, 255));
    r.quality = std::uint8_t(f.integer("quality", 0, 255));
    r.pitchAndFamily = std::uint8_t(f.integer("pitchAndFamily", 0, 255));
    // When faceBytes is present it sets all 32 bytes, and face is not read.
    if (object.contains(QLatin1String("faceBytes"))) {
        const QJsonValue bytes = f.value("faceBytes");
        const QByteArray hex = bytes.toString().toLatin1();
        const QByteArray raw = QByteArray::fromHex(hex);
        // It must be 64 characters decoding to 32 bytes, and re-encoding must match the lowercased
        // input, so a character that is not a hex digit is refused rather than skipped.
        if (!bytes.isString() || hex.size() != 2 * FontRecord::kFaceBytes || raw.size() != FontRecord::kFaceBytes
            || raw.toHex() != hex.toLower())
            refuse(f.path("faceBytes"), bytes);
        std::memcpy(r.faceName.data(), raw.constData(), FontRecord::kFaceBytes);
    } else {
        const QString face = f.string("face");
        // The face must encode to fewer than 32 GBK bytes, contain no zero byte, and decode back
        // to the same text, so the name stored is exactly the name shown.
        const QByteArray gbk = toGbk(face);
        // At most 31 bytes and a terminating zero, and nothing GBK cannot hold.
        if (gbk.size() >= FontRecord::kFaceBytes || gbk.contains('\0') || fromGbk(gbk) != face)
            refuse(f.path("face"), f.value("face"));
        std::memcpy(r.faceName.data(), gbk.constData(), std::size_t(gbk.size()));
    }
    return r;
}

render::TextLayer readText(const QJsonValue &value, const QString &path)
{
    if (!value.isObject())
        refuse(path, value);
    const QJsonObject object = value.toObject();
    const Fields t(object, path);
    render::TextLayer layer;
    layer.caption = t.string("caption");
    layer.colour = t.colour("colour");
    layer.font = readFont(t);
    const QJsonObject rectObject = t.object("rect");
    const Fields rect(rectObject, t.path("rect"));
    // Coordinates stay within ±kMaxTextCoordinate, and width and height within
    // 0..kMaxTextCoordinate.
    layer.rect = QRect(int(rect.integer("x", -kMaxTextCoordinate, kMaxTextCoordinate)),
                       int(rect.integer("y", -kMaxTextCoordinate, kMaxTextCoordinate)),
                       int(rect.integer("width", 0, kMaxTextCoordinate)), int(rect.integer("height", 0, kMaxTextCoordinate)));
    const QJsonValue effect = t.value("effect");
    bool knownEffect = false;
    // Matched by English name against every entry; a non-string matches none and is refused.
    for (const render::TextEffectName &name : render::kTextEffects)
        if (effect.toString() == QLatin1String(name.english)) {
            layer.effect = name.effect;
            knownEffect = true;
        }
    if (!knownEffect)
        refuse(t.path("effect"), effect);
    const QJsonObject outlineObject = t.object("outline");
    const Fields outline(outlineObject, t.path("outline"));
    layer.outline = outline.boolean("on");
    layer.outlineColour = outline.colour("colour");
    layer.hAlign = t.choice("hAlign", kHAligns);
    layer.vAlign = t.choice("vAlign", kVAligns);
    layer.wordWrap = t.boolean("wordWrap");
    // Projects from before texts went along the circle have them straight.
    if (object.contains(QLatin1String("arc"))) {
        const QJsonValue arc = t.value("arc");
        const auto read = arc.isString() ? render::textArcFromOption(arc.toString()) : std::nullopt;
        if (!read || arc.toString() != render::textArcOption(*read))
            refuse(t.path("arc"), arc);
        layer.arc = *read;
    }
    return layer;
}

// Projects from before gradients have none.
render::BackgroundGradient readGradient(const QJsonObject &root)
{
    const QJsonValue value = root.value(QLatin1String("gradient"));
    if (value.isUndefined())
        return {};
    if (!value.isObject())
        refuse(QStringLiteral("gradient"), value);
    const QJsonObject object = value.toObject();
    const Fields g(object, QStringLiteral("gradient"));
    const QJsonValue kind = g.value("kind");
    const auto read = kind.isString() ? render::gradientKindFromOption(kind.toString()) : std::nullopt;
    // As with arc, only the canonical spelling of the kind is accepted.
    if (!read || kind.toString() != render::gradientKindOption(*read))
        refuse(g.path("kind"), kind);
    render::BackgroundGradient gradient;
    gradient.kind = *read;
    gradient.second = g.colour("colour");
    gradient.angle = int(g.integer("angle", 0, 359));
    return gradient;
}

decode::Framing readFraming(const Fields &root)
{
    const QJsonObject object = root.object("framing");
    const Fields f(object, QStringLiteral("framing"));
    decode::Framing framing;
    // Only 0, 90, 180 or 270: 45 is in range but refused by the modulus.
    const auto rotation = f.integer("rotation", 0, 270);
    if (rotation % 90 != 0)
        refuse(f.path("rotation"), f.value("rotation"));
    framing.rotation = int(rotation);
    framing.mirror = f.boolean("mirror");
    const char *const starts[] = {"fit", "fill"};
    // choice() refuses anything but "fit" and "fill", so index 0 means fit.
    framing.start = f.choice("start", starts) == 1 ? decode::FramingStart::Fill : decode::FramingStart::Fit;
    // Beyond what any picture's zoom and pan limits reach, short of numbers
    // that would overflow the arithmetic.
    framing.zoom = f.number("zoom", 1e-6, 1e7);
    framing.centreX = f.number("centreX", -1e6, 1e6);
    framing.centreY = f.number("centreY", -1e6, 1e6);
    return framing;
}

} // namespace

// Indented JSON, so the file can be read by eye. The background is either the buttonFace marker or
// #RRGGBB text.
QByteArray compositionJson(const render::Composition &c, const QString &pictureEntry)
{
    QJsonArray texts;
    for (const render::TextLayer &text : c.texts)
        texts.append(textJson(text));
    const decode::Framing &f = c.framing;
    const QJsonObject root{
        {QStringLiteral("format"), kProjectFormat},
        {QStringLiteral("background"), c.background == kButtonFaceColour ? kButtonFace : colourText(c.background)},
        {QStringLiteral("picture"), pictureEntry.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                           : QJsonObject{{QStringLiteral("entry"), pictureEntry},
                                                                         {QStringLiteral("name"), c.pictureName}}},
        {QStringLiteral("framing"), QJsonObject{{QStringLiteral("rotation"), f.rotation},
                                                {QStringLiteral("mirror"), f.mirror},
                                                {QStringLiteral("start"), f.start == decode::FramingStart::Fill
                                                                              ? QStringLiteral("fill")
                                                                              : QStringLiteral("fit")},
                                                {QStringLiteral("zoom"), f.zoom},
                                                {QStringLiteral("centreX"), f.centreX},
                                                {QStringLiteral("centreY"), f.centreY}}},
        {QStringLiteral("gradient"), gradientJson(c.gradient)},
        {QStringLiteral("texts"), texts},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Parse failures report the error offset as the value and the parser's message as the detail. A
// document that parses but is not an object reports offset 0 and "not an object".
std::optional<render::Composition> compositionFromJson(const QByteArray &json, QString *pictureEntry,
                                                       ProjectProblem *problem)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        problem->fault = Fault::BadJson;
        problem->value = QString::number(parseError.error != QJsonParseError::NoError ? parseError.offset : 0);
        problem->libraryDetail = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                              : QStringLiteral("not an object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const Fields root(object, QString());
    try {
        // The format first: a newer file may hold anything else differently.
        const QJsonValue format = root.value("format");
        if (format.isDouble() && format.toDouble() > kProjectFormat && format.toDouble() == std::floor(format.toDouble())
            && format.toDouble() < 1e15)
            throw Refusal{Fault::NewerFormat, QStringLiteral("format"), QString::number(qint64(format.toDouble()))};
        root.integer("format", 1, kProjectFormat);

        render::Composition composition;
        const QJsonValue background = root.value("background");
        // The marker string is tested before colour(), so "buttonFace" never reaches the hex
        // check. Any other value must be a valid colour.
        composition.background = background.toString() == kButtonFace ? kButtonFaceColour : root.colour("background");

        // Cleared first, so a null picture leaves it empty whatever the caller passed in.
        pictureEntry->clear();
        const QJsonValue picture = root.value("picture");
        // The picture key must exist; only null means there is no picture.
        if (!picture.isNull()) {
            if (!picture.isObject())
                refuse(QStringLiteral("picture"), picture);
            const QJsonObject pictureObject = picture.toObject();
            const Fields p(pictureObject, QStringLiteral("picture"));
            *pictureEntry = p.string("entry");
            // An empty entry would read as no picture in openProject, so it is refused.
            if (pictureEntry->isEmpty())
                refuse(p.path("entry"), p.value("entry"));
            composition.pictureName = p.string("name");
        }
        composition.framing = readFraming(root);
        // Given the raw object because the gradient may be absent, which Fields would refuse.
        composition.gradient = readGradient(object);

        const QJsonValue texts = root.value("texts");
        if (!texts.isArray())
            refuse(QStringLiteral("texts"), texts);
        const QJsonArray list = texts.toArray();
        // The window has a place for each text slot, no more and no fewer.
        if (std::size_t(list.size()) != names::kTextSlots.size())
            throw Refusal{Fault::TextCount, QString::number(names::kTextSlots.size()), QString::number(list.size())};
        for (qsizetype i = 0; i < list.size(); ++i)
            composition.texts.push_back(readText(list[i], QStringLiteral("texts[%1]").arg(i)));
        return composition;
    } catch (const Refusal &refusal) {
        // pictureEntry may already be set here; callers look at it only when a composition comes
        // back.
        problem->fault = refusal.fault;
        problem->subject = refusal.subject;
        problem->value = refusal.value;
        return std::nullopt;
    }
}

} // namespace tilvane::document
