/*
 * Turns the window definition's JSON into WindowDefinition structs, and reads colour and font
 * settings out of a control's leftover settings object. parseWindowDefinition checks the format
 * tag, then the window's sizes, then each control, then the bindings. It stops at the first bad
 * part, with one reason. builtInWindowDefinition supplies the bytes compiled into the program.
 */
#include "core/WindowDefinition.h"

#include "core/Gbk.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

// Resources compiled into a static library must be registered by hand.
static void initWindowResources() { Q_INIT_RESOURCE(resources); }

namespace tilvane {
namespace {

// The reason is written only when the caller passed somewhere to put it. The false return lets a
// check fail in a single expression.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Accepts only a JSON number with a whole value. A missing key, a string "3" or 3.5 all give
// false, and *out is left untouched.
bool readInt(const QJsonObject &object, const char *key, int *out)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (d != double(int(d)))
        return false;
    *out = int(d);
    return true;
}

} // namespace

// Numbers must be whole and lie in 0..4294967295. Base 0 lets a string use C prefixes, so
// "0x0000FF00" is read as hex and "255" as decimal. A negative, fractional or unreadable value
// gives nullopt.
std::optional<quint32> parseColourSetting(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d < 0 || d > 4294967295.0 || d != double(qint64(d)))
            return std::nullopt;
        return quint32(qint64(d));
    }
    if (value.isString()) {
        bool ok = false;
        const quint32 v = value.toString().toUInt(&ok, 0);
        if (ok)
            return v;
    }
    return std::nullopt;
}

// A missing key gives an undefined QJsonValue, which parses to nullopt and so yields fallback.
quint32 colourSetting(const QJsonObject &settings, const char *key, quint32 fallback)
{
    return parseColourSetting(settings.value(QLatin1String(key))).value_or(fallback);
}

// Fields that are absent read as 0 through toInt. The byte fields keep only the low 8 bits, so 300
// becomes 44. The face name is stored as GBK bytes.
std::optional<FontRecord> fontSetting(const QJsonObject &settings)
{
    const QJsonValue value = settings.value(QLatin1String("font"));
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject f = value.toObject();
    const auto byte = [&f](const char *key) { return std::uint8_t(f.value(QLatin1String(key)).toInt()); };
    FontRecord r;
    r.height = f.value(QLatin1String("height")).toInt();
    r.width = f.value(QLatin1String("width")).toInt();
    r.escapement = f.value(QLatin1String("escapement")).toInt();
    r.orientation = f.value(QLatin1String("orientation")).toInt();
    r.weight = f.value(QLatin1String("weight")).toInt();
    r.italic = byte("italic");
    r.underline = byte("underline");
    r.strikeOut = byte("strikeOut");
    r.charSet = byte("charSet");
    r.outPrecision = byte("outPrecision");
    r.clipPrecision = byte("clipPrecision");
    r.quality = byte("quality");
    r.pitchAndFamily = byte("pitchAndFamily");
    r.setFaceBytes(toGbk(f.value(QLatin1String("face")).toString()));
    return r;
}

// The first control with that name wins. The pointer points into definition.controls and is valid
// only while that vector is unchanged.
const ControlDefinition *findControl(const WindowDefinition &definition, const QString &name)
{
    for (const ControlDefinition &control : definition.controls)
        if (control.name == name)
            return &control;
    return nullptr;
}

std::optional<WindowDefinition> parseWindowDefinition(const QByteArray &source, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(source, &parseError);
    // Empty input, including an unreadable built-in resource, fails here.
    if (doc.isNull() || !doc.isObject()) {
        fail(error, QStringLiteral("not a JSON object: %1").arg(parseError.errorString()));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != QLatin1String("tilvane-window")) {
        fail(error, QStringLiteral("not a window definition"));
        return std::nullopt;
    }

    WindowDefinition def;
    const QJsonObject window = root.value(QLatin1String("window")).toObject();
    def.name = window.value(QLatin1String("name")).toString();
    def.caption = window.value(QLatin1String("caption")).toString();
    // An absent escapeCloses means the window closes on Escape.
    def.escapeCloses = window.value(QLatin1String("escapeCloses")).toBool(true);
    // All four sizes must be whole numbers, and the client sizes must be positive. The outer sizes
    // are not range-checked.
    if (!readInt(window, "outerWidth", &def.outerWidth) || !readInt(window, "outerHeight", &def.outerHeight)
        || !readInt(window, "clientWidth", &def.clientWidth) || !readInt(window, "clientHeight", &def.clientHeight)
        || def.clientWidth <= 0 || def.clientHeight <= 0) {
        fail(error, QStringLiteral("window size missing"));
        return std::nullopt;
    }

    const QJsonValue controls = root.value(QLatin1String("controls"));
    if (!controls.isArray()) {
        fail(error, QStringLiteral("no control list"));
        return std::nullopt;
    }
    for (const QJsonValue &value : controls.toArray()) {
        if (!value.isObject()) {
            fail(error, QStringLiteral("a control is not an object"));
            return std::nullopt;
        }
        // A copy is taken so that take() can strip the common keys. What stays in settings is only
        // the kind's own keys.
        QJsonObject object = value.toObject();
        ControlDefinition control;
        control.name = object.take(QLatin1String("name")).toString();
        control.kind = object.take(QLatin1String("kind")).toString();
        // A control with no parent belongs to the window itself.
        control.parent = object.take(QLatin1String("parent")).toString(QStringLiteral("window"));
        control.tabStop = object.take(QLatin1String("tabStop")).toBool(false);
        if (control.name.isEmpty() || control.kind.isEmpty()) {
            fail(error, QStringLiteral("a control without name or kind"));
            return std::nullopt;
        }
        // A place is optional, but once "left" is present all four values are required. The width
        // and height may not be negative, while left and top may be.
        if (object.contains(QLatin1String("left"))) {
            int left = 0, top = 0, width = 0, height = 0;
            if (!readInt(object, "left", &left) || !readInt(object, "top", &top) || !readInt(object, "width", &width)
                || !readInt(object, "height", &height) || width < 0 || height < 0) {
                fail(error, QStringLiteral("control %1 has a bad place").arg(control.name));
                return std::nullopt;
            }
            control.place = QRect(left, top, width, height);
            // Removed so the place is not also seen as a kind setting.
            for (const char *key : {"left", "top", "width", "height"})
                object.remove(QLatin1String(key));
        }
        control.settings = object;
        def.controls.push_back(std::move(control));
    }

    // A missing "bindings" key gives an empty array, so there are no bindings. An entry that is
    // not an object becomes an empty one and fails the completeness check.
    for (const QJsonValue &value : root.value(QLatin1String("bindings")).toArray()) {
        const QJsonObject object = value.toObject();
        EventBinding binding{object.value(QLatin1String("control")).toString(),
                             object.value(QLatin1String("event")).toString(),
                             object.value(QLatin1String("handler")).toString()};
        if (binding.control.isEmpty() || binding.event.isEmpty() || binding.handler.isEmpty()) {
            fail(error, QStringLiteral("an incomplete event binding"));
            return std::nullopt;
        }
        def.bindings.push_back(binding);
    }
    return def;
}

QByteArray builtInWindowDefinition()
{
    // Registers the resource before the first open. A missing resource gives an empty QByteArray.
    initWindowResources();
    QFile file(QStringLiteral(":/tilvane/window.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace tilvane
