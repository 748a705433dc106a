// `tilvane render`: the window's composition made from options (or one CSV
// row at a time) and written through the export's renderer and encoders. The
// window is built from its definition but never shown, so every default and
// every pixel is the window's own.
#include "cli/CommandLine.h"
#include "cli/Texts.h"

#include "app/Startup.h"
#include "app/WindowBuilder.h"
#include "app/WindowDefinition.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ColourNames.h"
#include "core/ControlNames.h"
#include "core/FontChoice.h"
#include "core/FontMembers.h"
#include "core/FontRecord.h"
#include "decode/Framing.h"
#include "encode/Encoders.h"
#include "handlers/ExportHandlers.h"
#include "handlers/Handlers.h"
#include "handlers/SaveHandler.h"
#include "platform/QtPlatform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace tilvane::cli {
namespace {

// A usage or set-up error: reported in one line, the process ends with 2.
struct UsageError {
    QString message;
};

// What one avatar is made of, beyond what the window starts with.
struct AvatarSettings {
    std::optional<QString> texts[2];
    std::optional<std::uint32_t> colours[2];
    std::optional<std::uint32_t> background;
    std::optional<FontChooserValues> fonts[2];
    std::optional<QPoint> places[2];
    std::optional<int> effects[2];
    std::optional<std::uint32_t> outlines[2]; // the outline's colour; nullopt: no outline
    QString picture; // a file name; empty: none
    decode::Framing framing;
};

std::uint32_t colourOption(const QString &value, const QString &option)
{
    if (const auto colour = parseColourName(value))
        return *colour;
    throw UsageError{text("%1 的颜色“%2”无法识别（用调色板的颜色名或 #RRGGBB）",
                          "%1: unknown colour \"%2\" (use a palette name or #RRGGBB)")
                         .arg(option, value)};
}

int intOption(const QString &value, const QString &option, int low, int high)
{
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    if (!ok || number < low || number > high)
        throw UsageError{text("%1 需要 %2 到 %3 之间的整数，而不是“%4”", "%1 takes a whole number from %2 to %3, not \"%4\"")
                             .arg(option)
                             .arg(low)
                             .arg(high)
                             .arg(value)};
    return number;
}

QPoint placeOption(const QString &value, const QString &option)
{
    const QStringList parts = value.split(QLatin1Char(','));
    bool okX = false, okY = false;
    const int x = parts.size() == 2 ? parts[0].trimmed().toInt(&okX) : 0;
    const int y = parts.size() == 2 ? parts[1].trimmed().toInt(&okY) : 0;
    if (!okX || !okY)
        throw UsageError{text("%1 需要 X,Y，而不是“%2”", "%1 takes X,Y, not \"%2\"").arg(option, value)};
    return QPoint(x, y);
}

// FACE,SIZE then any of bold, italic, underline, strike.
FontChooserValues fontOption(const QString &value, const QString &option)
{
    const QStringList parts = value.split(QLatin1Char(','));
    bool ok = false;
    const int points = parts.size() >= 2 ? parts[1].trimmed().toInt(&ok) : 0;
    if (!ok || points < 1 || points > 1638 || parts[0].trimmed().isEmpty())
        throw UsageError{text("%1 需要“字体,磅值[,bold,italic,underline,strike]”，而不是“%2”",
                              "%1 takes FACE,SIZE[,bold,italic,underline,strike], not \"%2\"")
                             .arg(option, value)};
    FontChooserValues font;
    font.faceName = parts[0].trimmed();
    font.size = points;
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

// Quoted fields may hold commas, line breaks and doubled quotes.
std::vector<QStringList> parseCsv(const QString &content)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, fieldStarted = false;
    const auto endField = [&] {
        row << field;
        field.clear();
        fieldStarted = false;
    };
    const auto endRow = [&] {
        endField();
        if (!(row.size() == 1 && row.first().isEmpty()))
            rows.push_back(row);
        row.clear();
    };
    for (qsizetype i = 0; i < content.size(); ++i) {
        const QChar c = content[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < content.size() && content[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\n')) {
            endRow();
        } else if (c != QLatin1Char('\r')) {
            field += c;
            fieldStarted = true;
        }
    }
    if (fieldStarted || !field.isEmpty() || !row.isEmpty())
        endRow();
    return rows;
}

// A file name from a row's name: no folders, no characters file systems
// refuse, never empty, never hidden.
QString safeFileName(const QString &name)
{
    QString safe;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            safe += QLatin1Char('_');
        else
            safe += c;
    }
    safe = safe.trimmed();
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))
        safe.chop(1);
    safe.truncate(100);
    return safe.isEmpty() ? QStringLiteral("avatar") : safe;
}

class Renderer {
public:
    Renderer()
    {
        const auto definition = parseWindowDefinition(builtInWindowDefinition());
        if (definition)
            window_ = buildMainWindow(*definition, platform_, programHandlers());
        if (!window_)
            throw UsageError{text("无法建立窗口定义", "the window definition could not be built")};
        canvas_ = window_->control<PictureBox>(names::kCanvas);
        overlays_[0] = window_->control<TextOverlay>(names::kOverlay1);
        overlays_[1] = window_->control<TextOverlay>(names::kOverlay2);
        if (!canvas_ || !overlays_[0] || !overlays_[1])
            throw UsageError{text("窗口定义缺少预览框", "the window definition has no canvas")};
        startBackground_ = canvas_->backgroundColour();
        for (int i = 0; i < 2; ++i)
            start_[i] = {overlays_[i]->caption(), overlays_[i]->textColour(), overlays_[i]->fontRecord(),
                         overlays_[i]->pos(), overlays_[i]->effect()};
    }

    // Settles the window as settings ask, from the window's start each time;
    // the reason when it cannot (an unreadable picture).
    QString apply(const AvatarSettings &settings)
    {
        canvas_->setBackgroundColour(settings.background.value_or(startBackground_));
        for (int i = 0; i < 2; ++i) {
            TextOverlay &overlay = *overlays_[i];
            overlay.setCaption(settings.texts[i].value_or(start_[i].caption));
            overlay.setTextColour(settings.colours[i].value_or(start_[i].colour));
            overlay.setEffect(settings.effects[i].value_or(start_[i].effect));
            overlay.setOutline(settings.outlines[i].has_value());
            if (settings.outlines[i])
                overlay.setOutlineColour(*settings.outlines[i]);
            const QPoint place = settings.places[i].value_or(start_[i].place);
            overlay.setLeft(place.x());
            overlay.setTop(place.y());
            if (settings.fonts[i]) {
                // The font button's own edits, from the record the overlay starts with.
                FontRecord record = fontEditBase(start_[i].font, platform_.defaultGuiFontRecord());
                applyChooserValues(record, *settings.fonts[i], platform_.screenDpiY());
                overlay.setFontRecord(record.serialise());
            } else {
                overlay.setFontRecord(start_[i].font);
            }
        }
        if (settings.picture.isEmpty()) {
            if (!canvas_->pictureBytes().isEmpty())
                canvas_->setPictureBytes(QByteArray());
            return {};
        }
        const QFileInfo info(settings.picture);
        if (!info.isFile())
            return text("找不到图片文件 %1", "no picture file %1").arg(settings.picture);
        const QByteArray bytes = platform_.readWholeFile(settings.picture);
        if (bytes.isEmpty())
            return text("无法读取图片文件 %1", "cannot read the picture file %1").arg(settings.picture);
        if (bytes != canvas_->pictureBytes())
            canvas_->setPictureBytes(bytes);
        if (!canvas_->hasPicture())
            return text("%1 不是可以显示的图片", "%1 is not a picture that can be shown").arg(settings.picture);
        // Limited as the window limits it.
        canvas_->setFraming(settings.framing);
        return {};
    }

    QImage render(const ExportSettings &settings) { return renderExport(*window_, settings); }

    QByteArray encode(const ExportSettings &settings) { return encodeAvatar(render(settings), settings.format, settings.round); }

private:
    struct Start {
        QString caption;
        std::uint32_t colour;
        std::optional<QByteArray> font;
        QPoint place;
        int effect;
    };
    QtPlatform platform_;
    std::unique_ptr<MainWindow> window_;
    PictureBox *canvas_ = nullptr;
    TextOverlay *overlays_[2] = {nullptr, nullptr};
    std::uint32_t startBackground_ = 0;
    Start start_[2];
};

struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, text("显示此帮助。", "Show this help.")};
    QCommandLineOption text1{QStringLiteral("text1"), text("文字1 的内容。", "The first text."), QStringLiteral("T")};
    QCommandLineOption text2{QStringLiteral("text2"), text("文字2 的内容。", "The second text."), QStringLiteral("T")};
    QCommandLineOption colour1{QStringLiteral("colour1"),
                               text("文字1 的颜色：调色板颜色名（中文或英文）或 #RRGGBB。",
                                    "The first text's colour: a palette name (Chinese or English) or #RRGGBB."),
                               QStringLiteral("C")};
    QCommandLineOption colour2{QStringLiteral("colour2"), text("文字2 的颜色。", "The second text's colour."), QStringLiteral("C")};
    QCommandLineOption background{QStringLiteral("background"), text("背景色。", "The background colour."), QStringLiteral("C")};
    QCommandLineOption font1{QStringLiteral("font1"),
                             text("文字1 的字体：字体,磅值[,bold,italic,underline,strike]。",
                                  "The first text's font: FACE,SIZE[,bold,italic,underline,strike] (size in points)."),
                             QStringLiteral("FACE,SIZE")};
    QCommandLineOption font2{QStringLiteral("font2"), text("文字2 的字体。", "The second text's font."), QStringLiteral("FACE,SIZE")};
    QCommandLineOption pos1{QStringLiteral("pos1"), text("文字1 的位置（预览框坐标）。", "Where the first text starts, in canvas pixels."),
                            QStringLiteral("X,Y")};
    QCommandLineOption pos2{QStringLiteral("pos2"), text("文字2 的位置。", "Where the second text starts."), QStringLiteral("X,Y")};
    QCommandLineOption effect1{QStringLiteral("effect1"),
                               text("文字1 的效果：0 无，1 白色描影，2 立体，3 阴影。",
                                    "The first text's effect: 0 none, 1 white copy, 2 raised, 3 shadow."),
                               QStringLiteral("N")};
    QCommandLineOption effect2{QStringLiteral("effect2"), text("文字2 的效果。", "The second text's effect."), QStringLiteral("N")};
    QCommandLineOption outline1{QStringLiteral("outline1"),
                                text("给文字1 加这种颜色的描边。", "Outline the first text in this colour."), QStringLiteral("C")};
    QCommandLineOption outline2{QStringLiteral("outline2"),
                                text("给文字2 加这种颜色的描边。", "Outline the second text in this colour."), QStringLiteral("C")};
    QCommandLineOption picture{QStringLiteral("picture"), text("背景图片文件。", "The background picture file."), QStringLiteral("FILE")};
    QCommandLineOption fit{QStringLiteral("fit"), text("图片完整显示在方框里（默认）。", "Fit the whole picture in the square (the default).")};
    QCommandLineOption fill{QStringLiteral("fill"), text("图片填满方框，长边裁掉。", "Fill the square with the picture, its long side cropped.")};
    QCommandLineOption zoom{QStringLiteral("zoom"), text("在完整显示或填满的基础上放大的倍数（默认 1）。",
                                                         "A zoom factor on the fit or fill (default 1)."),
                            QStringLiteral("Z")};
    QCommandLineOption centre{QStringLiteral("centre"),
                              text("方框中心对准的图片位置，以旋转后图片的比例表示（默认 0.5,0.5）。",
                                   "The picture point at the square's centre, as fractions of the turned picture (default 0.5,0.5)."),
                              QStringLiteral("X,Y")};
    QCommandLineOption rotate{QStringLiteral("rotate"), text("顺时针旋转图片的角度。", "Turn the picture clockwise by this many degrees."),
                              QStringLiteral("0|90|180|270")};
    QCommandLineOption mirror{QStringLiteral("mirror"), text("旋转后左右镜像图片。", "Swap the picture's left and right, after the turn.")};
    QCommandLineOption size{QStringLiteral("size"), text("边长，16 到 2048 像素（默认 102）。", "The side, 16 to 2048 pixels (default 102)."),
                            QStringLiteral("N")};
    QCommandLineOption shape{QStringLiteral("shape"), text("形状：square 或 round。", "The shape: square or round."),
                             QStringLiteral("square|round")};
    QCommandLineOption output{QStringLiteral("o"),
                              text("输出文件；格式看扩展名（.png .jpg .jpeg .webp .bmp）；- 表示把 PNG 写到标准输出。",
                                   "The output file; the format follows its ending (.png .jpg .jpeg .webp .bmp); - writes PNG to standard output."),
                              QStringLiteral("FILE")};
    QCommandLineOption batch{QStringLiteral("batch"),
                             text("UTF-8 的 CSV 文件，首行是列名：text1,text2,colour1,colour2,background,picture,name；每行一个头像。",
                                  "A UTF-8 CSV file whose header names its columns among text1,text2,colour1,colour2,background,picture,name; one avatar per row."),
                             QStringLiteral("FILE.csv")};
    QCommandLineOption outDir{QStringLiteral("out-dir"), text("批量输出的文件夹。", "The folder for the batch's avatars."), QStringLiteral("DIR")};
    QCommandLineOption format{QStringLiteral("format"), text("批量输出的格式（默认 png）。", "The batch's format (default png)."),
                              QStringLiteral("png|jpg|webp|bmp")};

    void addTo(QCommandLineParser &parser) const
    {
        for (const QCommandLineOption *option : {&help, &text1, &text2, &colour1, &colour2, &background, &font1, &font2,
                                                 &pos1, &pos2, &effect1, &effect2, &outline1, &outline2, &picture, &size, &shape, &output,
                                                 &batch, &outDir, &format})
            parser.addOption(*option);
        for (const QCommandLineOption *option : {&fit, &fill, &zoom, &centre, &rotate, &mirror})
            parser.addOption(*option);
    }
};

double numberOption(const QString &value, const QString &option)
{
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        throw UsageError{text("%1 需要一个数，而不是“%2”", "%1 takes a number, not \"%2\"").arg(option, value)};
    return number;
}

// How the picture is framed, as the window's framing keys would leave it.
decode::Framing framingFrom(const QCommandLineParser &parser, const Options &o)
{
    decode::Framing framing;
    if (parser.isSet(o.fit) && parser.isSet(o.fill))
        throw UsageError{text("--fit 与 --fill 不能同时使用", "--fit and --fill cannot go together")};
    if (parser.isSet(o.fill))
        framing.start = decode::FramingStart::Fill;
    if (parser.isSet(o.zoom)) {
        framing.zoom = numberOption(parser.value(o.zoom), QStringLiteral("--zoom"));
        if (framing.zoom <= 0)
            throw UsageError{text("--zoom 必须大于 0，而不是“%1”", "--zoom must be above 0, not \"%1\"").arg(parser.value(o.zoom))};
    }
    if (parser.isSet(o.centre)) {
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
        if (!ok || (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270))
            throw UsageError{text("--rotate 只能是 0、90、180 或 270，而不是“%1”", "--rotate takes 0, 90, 180 or 270, not \"%1\"")
                                 .arg(parser.value(o.rotate))};
        framing.rotation = degrees;
    }
    framing.mirror = parser.isSet(o.mirror);
    return framing;
}

AvatarSettings settingsFrom(const QCommandLineParser &parser, const Options &o)
{
    AvatarSettings s;
    const QCommandLineOption *texts[] = {&o.text1, &o.text2};
    const QCommandLineOption *colours[] = {&o.colour1, &o.colour2};
    const QCommandLineOption *fonts[] = {&o.font1, &o.font2};
    const QCommandLineOption *places[] = {&o.pos1, &o.pos2};
    const QCommandLineOption *effects[] = {&o.effect1, &o.effect2};
    const QCommandLineOption *outlines[] = {&o.outline1, &o.outline2};
    for (int i = 0; i < 2; ++i) {
        if (parser.isSet(*outlines[i]))
            s.outlines[i] = colourOption(parser.value(*outlines[i]), QStringLiteral("--") + outlines[i]->names().first());
        if (parser.isSet(*texts[i]))
            s.texts[i] = parser.value(*texts[i]);
        if (parser.isSet(*colours[i]))
            s.colours[i] = colourOption(parser.value(*colours[i]), QStringLiteral("--") + colours[i]->names().first());
        if (parser.isSet(*fonts[i]))
            s.fonts[i] = fontOption(parser.value(*fonts[i]), QStringLiteral("--") + fonts[i]->names().first());
        if (parser.isSet(*places[i]))
            s.places[i] = placeOption(parser.value(*places[i]), QStringLiteral("--") + places[i]->names().first());
        if (parser.isSet(*effects[i]))
            s.effects[i] = intOption(parser.value(*effects[i]), QStringLiteral("--") + effects[i]->names().first(), 0, 3);
    }
    if (parser.isSet(o.background))
        s.background = colourOption(parser.value(o.background), QStringLiteral("--background"));
    if (parser.isSet(o.picture)) {
        s.picture = QFileInfo(parser.value(o.picture)).absoluteFilePath();
        if (!QFileInfo(s.picture).isFile())
            throw UsageError{text("找不到图片文件 %1", "no picture file %1").arg(parser.value(o.picture))};
    }
    s.framing = framingFrom(parser, o);
    return s;
}

int renderOne(Renderer &renderer, const AvatarSettings &settings, ExportSettings exportSettings, const QString &output)
{
    const bool toStdout = output == QLatin1String("-");
    if (toStdout) {
        exportSettings.format = ImageFormat::Png;
    } else if (!formatFromFileName(output, &exportSettings.format)) {
        throw UsageError{text("无法从“%1”看出格式（用 .png .jpg .jpeg .webp .bmp）",
                              "cannot tell the format of \"%1\" (use .png .jpg .jpeg .webp .bmp)")
                             .arg(output)};
    }
    if (const QString failure = renderer.apply(settings); !failure.isEmpty())
        throw UsageError{failure};
    const QByteArray bytes = renderer.encode(exportSettings);
    if (toStdout) {
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) || std::fflush(stdout) != 0)
            throw UsageError{text("无法写到标准输出", "cannot write to standard output")};
        return 0;
    }
    const QString path = QFileInfo(output).absoluteFilePath();
    if (const QString failure = writeFileAtomically(path, bytes); !failure.isEmpty())
        throw UsageError{text("无法写入 %1：%2", "cannot write %1: %2").arg(QDir::toNativeSeparators(path), failure)};
    return 0;
}

// Encodes and writes a batch's avatars on the other cores while the main
// thread (the only one that may touch the window) renders the next ones:
// encoding is most of an avatar's cost.
class AvatarWriters {
public:
    explicit AvatarWriters(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~AvatarWriters()
    {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }
    AvatarWriters(const AvatarWriters &) = delete;
    AvatarWriters &operator=(const AvatarWriters &) = delete;

    int threads() const { return int(threads_.size()); }

    // The failure's reason once written (empty when it was).
    std::future<QString> write(QImage image, ExportSettings settings, QString path)
    {
        std::packaged_task<QString()> job([image = std::move(image), settings, path = std::move(path)] {
            return writeFileAtomicallyUnsynced(path, encodeAvatar(image, settings.format, settings.round));
        });
        std::future<QString> done = job.get_future();
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return done;
    }

private:
    void work()
    {
        for (;;) {
            std::packaged_task<QString()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<QString()>> jobs_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

int renderBatch(Renderer &renderer, const AvatarSettings &defaults, ExportSettings exportSettings,
                const QString &csvPath, const QString &outDirName, const QString &formatName)
{
    if (formatName == QLatin1String("png"))
        exportSettings.format = ImageFormat::Png;
    else if (formatName == QLatin1String("jpg") || formatName == QLatin1String("jpeg"))
        exportSettings.format = ImageFormat::Jpeg;
    else if (formatName == QLatin1String("webp"))
        exportSettings.format = ImageFormat::Webp;
    else if (formatName == QLatin1String("bmp"))
        exportSettings.format = ImageFormat::Bmp;
    else
        throw UsageError{text("--format 只能是 png、jpg、webp 或 bmp", "--format takes png, jpg, webp or bmp")};

    QFile csv(csvPath);
    if (!csv.open(QIODevice::ReadOnly))
        throw UsageError{text("无法读取 %1：%2", "cannot read %1: %2").arg(csvPath, csv.errorString())};
    QString content = QString::fromUtf8(csv.readAll());
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    const std::vector<QStringList> rows = parseCsv(content);
    if (rows.empty())
        throw UsageError{text("%1 没有首行", "%1 has no header row").arg(csvPath)};
    static const QStringList known{QStringLiteral("text1"), QStringLiteral("text2"), QStringLiteral("colour1"),
                                   QStringLiteral("colour2"), QStringLiteral("background"), QStringLiteral("picture"),
                                   QStringLiteral("name")};
    std::map<QString, qsizetype> column;
    for (qsizetype i = 0; i < rows.front().size(); ++i) {
        const QString name = rows.front()[i].trimmed().toLower();
        if (!known.contains(name))
            throw UsageError{text("%1 的首行有未知的列“%2”", "%1: unknown column \"%2\" in the header").arg(csvPath, rows.front()[i])};
        column[name] = i;
    }

    QDir outDir(outDirName);
    if (!QDir().mkpath(outDir.absolutePath()) || !QFileInfo(outDir.absolutePath()).isWritable())
        throw UsageError{text("无法写入文件夹 %1", "cannot write to the folder %1").arg(QDir::toNativeSeparators(outDir.absolutePath()))};
    const QDir csvFolder = QFileInfo(csvPath).absoluteDir();

    const bool terminal = ::isatty(STDERR_FILENO);
    const std::size_t total = rows.size() - 1;
    QSet<QString> usedNames;
    std::size_t made = 0;
    QStringList failures;

    // Rows are reported in their order, whatever order the writers finish in.
    // Rendered avatars waiting for a writer are held to about 64 MB (four at
    // 2048), however many cores there are.
    struct Pending {
        std::size_t row;
        QString name;
        QString failure;
        std::future<QString> written;
    };
    const qint64 avatarBytes = qint64(exportSettings.size) * exportSettings.size * 4;
    const int byMemory = int(std::clamp<qint64>((qint64(64) << 20) / std::max<qint64>(1, avatarBytes), 1, 64));
    AvatarWriters writers(std::clamp(QThread::idealThreadCount(), 1, byMemory));
    const std::size_t mostWaiting = std::size_t(std::min(writers.threads() + 1, byMemory));
    std::deque<Pending> waiting;
    const auto firstIsDone = [&] {
        const std::future<QString> &written = waiting.front().written;
        return !written.valid() || written.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    const auto reportFirst = [&] {
        Pending &first = waiting.front();
        if (first.written.valid())
            first.failure = first.written.get();
        if (first.failure.isEmpty())
            ++made;
        else
            failures << text("第 %1 行（%2）：%3", "row %1 (%2): %3").arg(first.row + 1).arg(first.name, first.failure);
        if (terminal)
            std::fprintf(stderr, "\r%s", text("已处理 %1/%2", "%1/%2 done").arg(first.row).arg(total).toLocal8Bit().constData());
        waiting.pop_front();
    };

    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        const auto cell = [&](const char *name) -> std::optional<QString> {
            const auto it = column.find(QString::fromLatin1(name));
            if (it == column.end() || it->second >= row.size())
                return std::nullopt;
            return row[it->second];
        };
        AvatarSettings settings = defaults;
        QString failure;
        try {
            if (auto v = cell("text1"))
                settings.texts[0] = *v;
            if (auto v = cell("text2"))
                settings.texts[1] = *v;
            if (auto v = cell("colour1"); v && !v->trimmed().isEmpty())
                settings.colours[0] = colourOption(*v, QStringLiteral("colour1"));
            if (auto v = cell("colour2"); v && !v->trimmed().isEmpty())
                settings.colours[1] = colourOption(*v, QStringLiteral("colour2"));
            if (auto v = cell("background"); v && !v->trimmed().isEmpty())
                settings.background = colourOption(*v, QStringLiteral("background"));
            if (auto v = cell("picture"); v && !v->trimmed().isEmpty())
                settings.picture = csvFolder.absoluteFilePath(v->trimmed());
        } catch (const UsageError &error) {
            failure = error.message;
        }
        QString wanted = cell("name").value_or(QString()).trimmed();
        if (wanted.isEmpty())
            wanted = settings.texts[0].value_or(QString());
        const QString base = safeFileName(wanted);
        // Two rows never share a file: the later one gets a number.
        QString name = base;
        for (int n = 2; usedNames.contains(name.toLower()); ++n)
            name = QStringLiteral("%1-%2").arg(base).arg(n);
        usedNames.insert(name.toLower());
        const QString path = outDir.absoluteFilePath(name + QLatin1Char('.') + formatExtension(exportSettings.format));
        if (failure.isEmpty())
            failure = renderer.apply(settings);
        Pending pending{r, name, failure, {}};
        if (failure.isEmpty())
            pending.written = writers.write(renderer.render(exportSettings), exportSettings, path);
        waiting.push_back(std::move(pending));
        while (!waiting.empty() && (waiting.size() > mostWaiting || firstIsDone()))
            reportFirst();
    }
    while (!waiting.empty())
        reportFirst();
    if (terminal)
        std::fputc('\n', stderr);
    std::fprintf(stderr, "%s\n",
                 text("生成 %1 个，失败 %2 个", "made %1, failed %2").arg(made).arg(failures.size()).toLocal8Bit().constData());
    for (const QString &line : failures)
        std::fprintf(stderr, "  %s\n", line.toLocal8Bit().constData());
    return failures.isEmpty() ? 0 : 1;
}

} // namespace

int runRender(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        if (i != 1)
            args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(text("不开窗口，制作头像文件。", "Make avatar files with no window."));
    Options options;
    options.addTo(parser);
    if (!parser.parse(args)) {
        printError(parser.errorText());
        return kUsageError;
    }
    if (parser.isSet(options.help)) {
        QString help = parser.helpText();
        help.replace(QStringLiteral("<executable_name> [options]"), QStringLiteral("tilvane render [options]"));
        std::fputs(help.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError(text("多余的参数：%1", "unexpected argument: %1").arg(parser.positionalArguments().first()));
        return kUsageError;
    }

    // No window and no display: Qt draws into images only. Its notes about
    // the desktop session mean nothing here and would bury the one line an
    // error gets.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "tilvane: %s\n", message.toLocal8Bit().constData());
    });
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    setUpApplication();
    try {
        ExportSettings exportSettings;
        exportSettings.size = parser.isSet(options.size) ? intOption(parser.value(options.size), QStringLiteral("--size"), 16, 2048) : 102;
        if (parser.isSet(options.shape)) {
            const QString shape = parser.value(options.shape);
            if (shape != QLatin1String("square") && shape != QLatin1String("round"))
                throw UsageError{text("--shape 只能是 square 或 round", "--shape takes square or round")};
            exportSettings.round = shape == QLatin1String("round");
        }
        const AvatarSettings defaults = settingsFrom(parser, options);
        Renderer renderer;
        if (parser.isSet(options.batch)) {
            if (parser.isSet(options.output))
                throw UsageError{text("--batch 与 -o 不能同时使用（用 --out-dir）", "--batch and -o cannot go together (use --out-dir)")};
            if (!parser.isSet(options.outDir))
                throw UsageError{text("--batch 需要 --out-dir", "--batch needs --out-dir")};
            return renderBatch(renderer, defaults, exportSettings, parser.value(options.batch), parser.value(options.outDir),
                               parser.isSet(options.format) ? parser.value(options.format).toLower() : QStringLiteral("png"));
        }
        if (!parser.isSet(options.output))
            throw UsageError{text("请用 -o 指定输出文件（或用 --batch）", "no output: give -o FILE (or --batch)")};
        if (parser.isSet(options.outDir) || parser.isSet(options.format))
            throw UsageError{text("--out-dir 和 --format 只用于 --batch", "--out-dir and --format go with --batch only")};
        return renderOne(renderer, defaults, exportSettings, parser.value(options.output));
    } catch (const UsageError &error) {
        printError(error.message);
        return kUsageError;
    }
}

} // namespace tilvane::cli
