/*
 * Parses the `tilvane render` options into a composition and export settings: the window's
 * starting composition or a project is changed only by the options actually given. RenderOptions
 * builds every QCommandLineOption once, with one text, colour, font, place, effect and outline
 * option per text slot, and all() fixes the order the help lists them in. compositionFrom then
 * reads the parser slot by slot, then the background, arcs and gradient, picture and framing.
 * exportSettingsFrom reads size and shape. Each value reader throws UsageError naming the option
 * and the value it could not read, so a bad option stops the run before anything is written.
 */
#include "cli/RenderOptions.h"

#include "cli/ArcGradientOptions.h"
#include "cli/FaceFrame.h"
#include "cli/InputFile.h"
#include "cli/ProjectStart.h"

#include "core/ColourNames.h"
#include "core/ControlNames.h"
#include "core/FontChoice.h"
#include "core/FontMembers.h"
#include "core/FontRecord.h"
#include "core/Texts.h"
#include "document/Document.h"
#include "encode/Encoders.h"
#include "platform/QtPlatform.h"
#include "render/OverlayText.h"

#include <QFileInfo>
#include <QStringList>
#include <cmath>

namespace tilvane::cli {
namespace {

// An empty value gives a plain switch that takes no argument; any other value becomes the
// argument's name in the help, such as "C" or "FILE".
QCommandLineOption option(const QString &name, const QString &description, const QString &value = QString())
{
    return value.isEmpty() ? QCommandLineOption(name, description) : QCommandLineOption(name, description, value);
}

// "first", "second", ... for the English help of text n (from 1).
QString englishOrdinal(int n)
{
    static const char *const kOrdinals[] = {"first", "second", "third", "fourth", "fifth"};
    // Only the first five slots get words, so englishOrdinal(3) is "third" and englishOrdinal(7)
    // falls back to "text 7's".
    return n >= 1 && n <= 5 ? QString::fromLatin1(kOrdinals[n - 1]) : QStringLiteral("text %1's").arg(n);
}

// Lists each effect as its number and its name, such as "0 <name>, 1 <name>", for the first text's
// --effect help.
QString effectList(bool chinese)
{
    QStringList names;
    for (const render::TextEffectName &name : render::kTextEffects)
        names << QStringLiteral("%1 %2").arg(render::numberOf(name.effect)).arg(QString::fromUtf8(chinese ? name.chinese : name.english));
    // Chinese help is joined with a full-width comma, English help with ", ".
    return names.join(QString::fromUtf8(chinese ? "，" : ", "));
}

// Rebuilds the spelling the user typed from the option's first name, such as "--colour2", so error
// messages can name it.
QString optionName(const QCommandLineOption &option) { return QStringLiteral("--") + option.names().first(); }

QPoint placeOption(const QString &value, const QString &option)
{
    // Exactly one comma is required: "12, 34" gives (12, 34), because each part is trimmed. "12"
    // or "1,2,3" leaves the flags false and throws.
    const QStringList parts = value.split(QLatin1Char(','));
    bool okX = false, okY = false;
    const int x = parts.size() == 2 ? parts[0].trimmed().toInt(&okX) : 0;
    const int y = parts.size() == 2 ? parts[1].trimmed().toInt(&okY) : 0;
    if (!okX || !okY)
        throw UsageError{text("%1 需要 X,Y，而不是“%2”", "%1 takes X,Y, not \"%2\"").arg(option, value)};
    return QPoint(x, y);
}

double numberOption(const QString &value, const QString &option)
{
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        throw UsageError{text("%1 需要一个数，而不是“%2”", "%1 takes a number, not \"%2\"").arg(option, value)};
    return number;
}

// FACE,SIZE then any of bold, italic, underline, strike.
FontChooserValues fontOption(const QString &value, const QString &option)
{
    const QStringList parts = value.split(QLatin1Char(','));
    bool ok = false;
    // The size is the second field, so "Arial,12,bold" gives face Arial, 12 points and bold. With
    // fewer than two fields, ok stays false and the check below throws.
    const int points = parts.size() >= 2 ? parts[1].trimmed().toInt(&ok) : 0;
    if (!ok || points < 1 || points > 1638 || parts[0].trimmed().isEmpty())
        throw UsageError{text("%1 需要“字体,磅值[,bold,italic,underline,strike]”，而不是“%2”",
                              "%1 takes FACE,SIZE[,bold,italic,underline,strike], not \"%2\"")
                             .arg(option, value)};
    FontChooserValues font;
    font.faceName = parts[0].trimmed();
    font.size = points;
    // Style flags are matched case-insensitively, so "Bold" works, and repeating a flag is
    // harmless. The error quotes the flag as it was typed, not the lowered form.
    for (qsizetype i = 2; i < parts.size(); ++i) {
        const QString flag = parts[i].trimmed().toLower();
        if (flag == QLatin1String("bold"))
            font.bold = true;
        else if (flag == QLatin1String("italic"))
            font.italic = true;
        else if (flag == QLatin1String("underline"))
            font.underline = true;
        else if (flag == QLatin1String("strike"))
            font.strikeOut = true;
        else
            throw UsageError{text("%1：未知的字体样式“%2”", "%1: unknown font style \"%2\"").arg(option, parts[i])};
    }
    return font;
}

// How the picture is framed, as the window's framing keys would leave it:
// each option given changes start's value.
decode::Framing framingFrom(const QCommandLineParser &parser, const RenderOptions &o, decode::Framing framing)
{
    // Fit and fill are two settings of the same start field, so both at once is refused rather
    // than letting the later assignment win silently.
    if (parser.isSet(o.fit) && parser.isSet(o.fill))
        throw UsageError{text("--fit 与 --fill 不能同时使用", "--fit and --fill cannot go together")};
    if (parser.isSet(o.fit))
        framing.start = decode::FramingStart::Fit;
    if (parser.isSet(o.fill))
        framing.start = decode::FramingStart::Fill;
    // numberOption already rejects text, NaN and infinities, so this only has to add the check
    // that the zoom is positive.
    if (parser.isSet(o.zoom)) {
        framing.zoom = numberOption(parser.value(o.zoom), QStringLiteral("--zoom"));
        if (framing.zoom <= 0)
            throw UsageError{text("--zoom 必须大于 0，而不是“%1”", "--zoom must be above 0, not \"%1\"").arg(parser.value(o.zoom))};
    }
    if (parser.isSet(o.centre)) {
        // The centre fractions are read as plain numbers and are not range-checked here; "0.5,0.5"
        // puts the picture's middle at the square's centre.
        const QStringList parts = parser.value(o.centre).split(QLatin1Char(','));
        if (parts.size() != 2)
            throw UsageError{text("--centre 需要 X,Y，而不是“%1”", "--centre takes X,Y, not \"%1\"").arg(parser.value(o.centre))};
        framing.centreX = numberOption(parts[0], QStringLiteral("--centre"));
        framing.centreY = numberOption(parts[1], QStringLiteral("--centre"));
    }
    if (parser.isSet(o.rotate)) {
        const QString value = parser.value(o.rotate).trimmed();
        bool ok = false;
        const int degrees = value.toInt(&ok);
        // Only the four exact quarter turns are accepted, so "45" or "-90" throw, while " 90 "
        // passes because the value is trimmed first.
        if (!ok || (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270))
            throw UsageError{text("--rotate 只能是 0、90、180 或 270，而不是“%1”", "--rotate takes 0, 90, 180 or 270, not \"%1\"")
                                 .arg(parser.value(o.rotate))};
        framing.rotation = degrees;
    }
    // Mirroring can only be switched on: with no --mirror, the incoming framing's mirror setting
    // stays as it was.
    if (parser.isSet(o.mirror))
        framing.mirror = true;
    return framing;
}

} // namespace

// Every help string goes through text() here, once, so the help comes out in the locale's
// language. The size help fills in the allowed side range and the default side.
RenderOptions::RenderOptions()
    : help({QStringLiteral("h"), QStringLiteral("help")}, text("显示此帮助。", "Show this help.")),
      background(option(QStringLiteral("background"), text("背景色。", "The background colour."), QStringLiteral("C"))),
      picture(option(QStringLiteral("picture"), text("背景图片文件。", "The background picture file."), QStringLiteral("FILE"))),
      fit(option(QStringLiteral("fit"), text("图片完整显示在方框里（默认）。", "Fit the whole picture in the square (the default)."))),
      fill(option(QStringLiteral("fill"), text("图片填满方框，长边裁掉。", "Fill the square with the picture, its long side cropped."))),
      zoom(option(QStringLiteral("zoom"),
                  text("在完整显示或填满的基础上放大的倍数（默认 1）。", "A zoom factor on the fit or fill (default 1)."),
                  QStringLiteral("Z"))),
      centre(option(QStringLiteral("centre"),
                    text("方框中心对准的图片位置，以旋转后图片的比例表示（默认 0.5,0.5）。",
                         "The picture point at the square's centre, as fractions of the turned picture (default 0.5,0.5)."),
                    QStringLiteral("X,Y"))),
      rotate(option(QStringLiteral("rotate"), text("顺时针旋转图片的角度。", "Turn the picture clockwise by this many degrees."),
                    QStringLiteral("0|90|180|270"))),
      mirror(option(QStringLiteral("mirror"), text("旋转后左右镜像图片。", "Swap the picture's left and right, after the turn."))),
      size(option(QStringLiteral("size"),
                  text("边长，%1 到 %2 像素（默认 %3）。", "The side, %1 to %2 pixels (default %3).")
                      .arg(kMinAvatarSide)
                      .arg(kMaxAvatarSide)
                      .arg(kCanvasSide),
                  QStringLiteral("N"))),
      shape(option(QStringLiteral("shape"), text("形状：square 或 round。", "The shape: square or round."),
                   QStringLiteral("square|round"))),
      output(option(QStringLiteral("o"),
                    text("输出文件；格式看 --format，否则看扩展名（%1）；- 表示写到标准输出（默认 PNG）。",
                         "The output file; its format is --format's, else its ending's (%1); - writes to standard "
                         "output (PNG unless --format says otherwise).")
                        .arg(formatExtensionList() + QStringLiteral(" .gif .apng .mp4")),
                    QStringLiteral("FILE"))),
      batch(option(QStringLiteral("batch"),
                   text("CSV 文件，首行是列名：text1、text2、colour1、colour2、background、picture、name、arc1、arc2、"
                        "gradient；每行一个头像，文件名取 name 列，没有就取文字1，都没有则为 avatar。",
                        "A CSV file whose header names its columns among text1, text2, colour1, colour2, background, "
                        "picture, name, arc1, arc2 and gradient; one avatar per row, named by its name, else its "
                        "first text, else \"avatar\"."),
                   QStringLiteral("FILE.csv"))),
      outDir(option(QStringLiteral("out-dir"), text("批量输出的文件夹。", "The folder for the batch's avatars."), QStringLiteral("DIR"))),
      format(option(QStringLiteral("format"),
                    text("输出的格式（-o 默认看扩展名，批量默认 png）。动画图片写成 gif、webp、apng（扩展名 .png）或 mp4 "
                         "时保留动画，其他格式取第一帧；静态图片写成 gif、apng 为一帧，mp4 为一秒视频。",
                         "The format (for -o by default its ending's, for the batch png). An animated picture written "
                         "as gif, webp, apng (ending .png) or mp4 keeps its animation, other formats take the first "
                         "frame; a still picture as gif or apng is one frame, as mp4 a one-second video."),
                    QStringLiteral("png|jpg|webp|bmp|gif|apng|mp4"))),
      encoding(option(QStringLiteral("encoding"),
                      text("批量文件的编码。默认：是有效的 UTF-8 就按 UTF-8（可带 BOM），否则按 GB18030。",
                           "The batch file's encoding. By default UTF-8 (with or without a byte-order mark) when the "
                           "file is valid UTF-8, else GB18030."),
                      QStringLiteral("NAME"))),
      colourNames(option(QStringLiteral("colours"), text("列出所有颜色名。", "List every colour name."))),
      project(projectOption()), arcs(arcOptions()), gradient(gradientOption()), frame(frameOption())
{
    // Builds the per-slot options in slot order, so index i of texts, colours, fonts, places,
    // effects and outlines all belong to the same text. compositionFrom relies on this.
    for (std::size_t i = 0; i < names::kTextSlots.size(); ++i) {
        const int n = int(i) + 1;
        const QString number = QString::number(n);
        // {n}: the text's number; {ord}: "first", "second" for English.
        const auto say = [&](const char *chinese, const char *english) {
            return text(chinese, english)
                .replace(QStringLiteral("{n}"), number)
                .replace(QStringLiteral("{ord}"), englishOrdinal(n))
                .replace(QStringLiteral("{effects}"), effectList(isChineseLocale()));
        };
        // The first text's options explain themselves; the others refer to them.
        const bool first = i == 0;
        texts.push_back(option(QStringLiteral("text") + number,
                               first ? say("文字{n} 的内容；没有给出的文字不画（窗口开始时的“文字1”“文字2”要写出来）。",
                                           "The {ord} text; a text not given is not drawn (the window's start captions "
                                           "\"文字1\" and \"文字2\" must be given to get them).")
                                     : say("文字{n} 的内容。", "The {ord} text."),
                               QStringLiteral("T")));
        colours.push_back(option(QStringLiteral("colour") + number,
                                 first ? say("文字{n} 的颜色：中文颜色名（颜色选择器和字体对话框里的）、CSS 英文颜色名、"
                                             "#RRGGBB 或 #RGB；tilvane render --colours 列出全部颜色名。",
                                             "The {ord} text's colour: a Chinese name of the colour picker or the font "
                                             "dialog, a CSS colour name, #RRGGBB or #RGB; tilvane render --colours lists "
                                             "every name.")
                                       : say("文字{n} 的颜色。", "The {ord} text's colour."),
                                 QStringLiteral("C")));
        fonts.push_back(option(QStringLiteral("font") + number,
                               first ? say("文字{n} 的字体：字体,磅值[,bold,italic,underline,strike]。",
                                           "The {ord} text's font: FACE,SIZE[,bold,italic,underline,strike] (size in points).")
                                     : say("文字{n} 的字体。", "The {ord} text's font."),
                               QStringLiteral("FACE,SIZE")));
        places.push_back(option(QStringLiteral("pos") + number,
                                first ? say("文字{n} 的位置（预览框坐标）。", "Where the {ord} text starts, in canvas pixels.")
                                      : say("文字{n} 的位置。", "Where the {ord} text starts."),
                                QStringLiteral("X,Y")));
        effects.push_back(option(QStringLiteral("effect") + number,
                                 first ? say("文字{n} 的效果：{effects}。", "The {ord} text's effect: {effects}.")
                                       : say("文字{n} 的效果。", "The {ord} text's effect."),
                                 QStringLiteral("N")));
        outlines.push_back(option(QStringLiteral("outline") + number,
                                  say("给文字{n} 加这种颜色的描边。", "Outline the {ord} text in this colour."), QStringLiteral("C")));
    }
}

// Groups the options as the help shows them: help, texts and colours, background, the other
// per-slot options and arcs, gradient, then the remaining single options.
std::vector<QCommandLineOption> RenderOptions::all() const
{
    std::vector<QCommandLineOption> options{help};
    for (const auto *list : {&texts, &colours})
        options.insert(options.end(), list->begin(), list->end());
    options.push_back(background);
    for (const auto *list : {&fonts, &places, &effects, &outlines, &arcs})
        options.insert(options.end(), list->begin(), list->end());
    options.push_back(gradient);
    for (const QCommandLineOption *o : {&project, &picture, &size, &shape, &output, &batch, &outDir, &format, &encoding, &fit,
                                        &fill, &zoom, &centre, &rotate, &mirror, &frame, &colourNames})
        options.push_back(*o);
    const std::vector<QCommandLineOption> animated = animation.all();
    // Inserting before end() - 1 puts the animation options just ahead of the last entry,
    // --colours, which stays last in the help.
    options.insert(options.end() - 1, animated.begin(), animated.end());
    return options;
}

// Called once before parsing. Adding an option twice to the same parser would register a duplicate
// name.
void RenderOptions::addTo(QCommandLineParser &parser) const
{
    for (const QCommandLineOption &o : all())
        parser.addOption(o);
}

std::uint32_t colourOption(const QString &value, const QString &option)
{
    // A recognised name or hex value wins first. A transparent name is then refused with its own
    // message, so the user is not told the colour is unknown.
    if (const auto colour = parseColourName(value))
        return *colour;
    if (isTransparentName(value))
        throw UsageError{text("%1：颜色不能是透明的", "%1: a colour cannot be transparent").arg(option)};
    throw UsageError{text("%1 的颜色“%2”无法识别（用中文或 CSS 颜色名、#RRGGBB 或 #RGB；tilvane render --colours 列出全部）",
                          "%1: unknown colour \"%2\" (use a Chinese or CSS colour name, #RRGGBB or #RGB; "
                          "tilvane render --colours lists them)")
                         .arg(option, value)};
}

int intOption(const QString &value, const QString &option, int low, int high)
{
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    // Both bounds are inclusive; with 0 and 3, "3" passes and "4" throws. Surrounding spaces are
    // trimmed first.
    if (!ok || number < low || number > high)
        throw UsageError{text("%1 需要 %2 到 %3 之间的整数，而不是“%4”", "%1 takes a whole number from %2 to %3, not \"%4\"")
                             .arg(option)
                             .arg(low)
                             .arg(high)
                             .arg(value)};
    return number;
}

QByteArray readPictureFile(const QString &path, const QString &shownName)
{
    // InputFile enforces the platform's byte limit and the picture kind, and reports failures with
    // shownName. That is why the user's own spelling is passed alongside the absolute path.
    InputFile file(path, shownName, QtPlatform::kMaxFileBytes, InputKind::Picture);
    return file.readAll();
}

render::Composition compositionFrom(const QCommandLineParser &parser, const RenderOptions &o)
{
    // The project given with --project, or the window's defaults, is the base; each option below
    // only overrides what it names.
    render::Composition composition = startComposition(parser, o.project);
    // One platform object serves every slot for the default GUI font record and the screen's
    // vertical DPI.
    QtPlatform platform;
    // Stops at whichever is shorter, the composition's text layers or the option slots, so neither
    // vector is indexed past its end.
    for (std::size_t i = 0; i < composition.texts.size() && i < o.texts.size(); ++i) {
        render::TextLayer &layer = composition.texts[i];
        if (parser.isSet(o.texts[i]))
            layer.caption = parser.value(o.texts[i]);
        if (parser.isSet(o.colours[i]))
            layer.colour = colourOption(parser.value(o.colours[i]), optionName(o.colours[i]));
        if (parser.isSet(o.fonts[i])) {
            // The font button's own edits, from the record the text starts with.
            const FontChooserValues values = fontOption(parser.value(o.fonts[i]), optionName(o.fonts[i]));
            // A layer that already has a font is edited from its serialised record; otherwise
            // editing starts from the platform's default GUI font, as the font button does.
            FontRecord record = fontEditBase(layer.font ? std::optional<QByteArray>(layer.font->serialise()) : std::nullopt,
                                             platform.defaultGuiFontRecord());
            // Point sizes are turned into the record's terms using the screen's vertical DPI, so
            // the same --font can give different records on different screens.
            applyChooserValues(record, values, platform.screenDpiY());
            layer.font = record;
        }
        if (parser.isSet(o.places[i])) {
            const QPoint place = placeOption(parser.value(o.places[i]), optionName(o.places[i]));
            // Only the top-left corner moves, so the text's box keeps its size. Each coordinate is
            // clamped to ±kMaxTextCoordinate rather than refused.
            layer.rect.moveTopLeft(QPoint(std::clamp(place.x(), -document::kMaxTextCoordinate, document::kMaxTextCoordinate),
                                          std::clamp(place.y(), -document::kMaxTextCoordinate, document::kMaxTextCoordinate)));
        }
        if (parser.isSet(o.effects[i]))
            layer.effect = render::textEffectFromNumber(intOption(parser.value(o.effects[i]), optionName(o.effects[i]), 0, 3));
        if (parser.isSet(o.outlines[i])) {
            layer.outline = true;
            // The mask keeps only the low 24 bits of the parsed colour for the outline.
            layer.outlineColour = colourOption(parser.value(o.outlines[i]), optionName(o.outlines[i])) & 0xFFFFFF;
        }
    }
    if (parser.isSet(o.background))
        composition.background = colourOption(parser.value(o.background), QStringLiteral("--background"));
    // Arcs and gradient are applied after the per-text options and the background, and before the
    // picture and framing.
    applyArcAndGradientOptions(parser, o.arcs, o.gradient, composition);
    if (parser.isSet(o.picture)) {
        // The composition records the absolute path, while error messages show the path as it was
        // typed.
        const QString path = QFileInfo(parser.value(o.picture)).absoluteFilePath();
        composition.pictureBytes = readPictureFile(path, parser.value(o.picture));
        composition.pictureName = path;
    }
    // Framing is read last, starting from the framing the base composition already had, so a
    // project's framing survives unless overridden.
    composition.framing = framingFrom(parser, o, composition.framing);
    return composition;
}

ExportSettings exportSettingsFrom(const QCommandLineParser &parser, const RenderOptions &options)
{
    ExportSettings settings;
    // With no --size, the side is the canvas side; a given size must lie within the avatar limits,
    // both inclusive.
    settings.size = parser.isSet(options.size)
                        ? intOption(parser.value(options.size), QStringLiteral("--size"), kMinAvatarSide, kMaxAvatarSide)
                        : kCanvasSide;
    if (parser.isSet(options.shape)) {
        const QString shape = parser.value(options.shape);
        // The match is exact and case-sensitive, so "Round" is refused. With no --shape,
        // ExportSettings keeps its own default.
        if (shape != QLatin1String("square") && shape != QLatin1String("round"))
            throw UsageError{text("--shape 只能是 square 或 round", "--shape takes square or round")};
        settings.round = shape == QLatin1String("round");
    }
    return settings;
}

} // namespace tilvane::cli
