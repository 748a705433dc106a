// Animated export: a large animation (bench.sh makes a 2000 x 2000 GIF of
// 200 frames and the same as an animated WebP) exported at 512 as GIF, WebP
// and MP4 with both texts, as a whole process, against ffmpeg making the
// same scale, crop and one drawn text into the same format in the same run;
// the export's peak memory above the idle process; and the same exports from
// the real window: its typing latency while the export runs, and the peak
// memory above the idle window.
//
// bench_animation [--runs N] [--ffmpeg PATH] [--formats gif,webp,mp4] [--no-window] PLAY.gif PLAY.webp WORKDIR
// bench_animation --encode INPUT FORMAT OUTPUT   (internal) one export
// bench_animation --window INPUT FORMAT OUTPUT   (internal) one export from the window, typing meanwhile
//
// The frames are the window's: render::AnimationFrames over the composition
// (the window's defaults, the picture fitted, both texts), the animation
// decoded by src/decode and composed in order. ffmpeg 5.1 cannot read
// animated WebP, so its reference for the WebP input reads the GIF the WebP
// was made from.

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/EditBox.h"
#include "controls/PictureBox.h"
#include "core/ControlNames.h"
#include "core/FontRecord.h"
#include "document/DefaultComposition.h"
#include "encode/AnimatedEncoder.h"
#include "handlers/AnimatedExport.h"
#include "platform/QtPlatform.h"
#include "render/AnimationFrames.h"
#include "render/OverlayText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <malloc.h>
#include <string>
#include <map>
#include <vector>

namespace {

const int kSide = 512;
const char *const kText = "头像 Avatar";
const char *const kSecondText = "动起来";
const QRgb kBackground = qRgb(255, 255, 255);

// The window's composition with the picture and both texts: white and
// yellow, in the window's default font, where the window puts them.
tilvane::render::Composition benchComposition(const QByteArray &picture)
{
    tilvane::render::Composition composition = tilvane::document::defaultComposition();
    composition.background = 0x00FFFFFF;
    composition.pictureBytes = picture;
    if (composition.texts.size() >= 2) {
        composition.texts[0].caption = QString::fromUtf8(kText);
        composition.texts[0].colour = 0x00FFFFFF;
        composition.texts[1].caption = QString::fromUtf8(kSecondText);
        composition.texts[1].colour = 0x0000FFFF;
    }
    return composition;
}

// The producer with the time spent in it counted, so the export's time
// splits into making the frames and encoding them.
class TimedFrames : public tilvane::FrameProducer {
public:
    explicit TimedFrames(tilvane::FrameProducer &inner) : inner_(inner) {}
    int frameCount() const override { return inner_.frameCount(); }
    bool restart() override
    {
        const double start = bench::nowMs();
        const bool ok = inner_.restart();
        spentMs += bench::nowMs() - start;
        return ok;
    }
    bool next(QImage &frame, int &delayMs) override
    {
        const double start = bench::nowMs();
        const bool ok = inner_.next(frame, delayMs);
        spentMs += bench::nowMs() - start;
        return ok;
    }
    double spentMs = 0;

private:
    tilvane::FrameProducer &inner_;
};

long rssKb() { return bench::statusKb("VmRSS:"); }

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// One export in this process; prints its figures.
int encodeOne(int argc, char **argv, const std::string &input, const std::string &format, const std::string &output)
{
    // Nothing is shown: no display needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The module is built beside the program, not beside the benchmarks.
    if (qEnvironmentVariableIsEmpty("TILVANE_MODULE_DIR"))
        qputenv("TILVANE_MODULE_DIR", TILVANE_ANIMATION_MODULE_DIR);
    const auto kind = tilvane::animatedFormatFromKey(QString::fromStdString(format));
    if (!kind)
        return 2;
    QString why;
    if (!tilvane::animatedEncodingAvailable(&why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    // The fonts as the command line sets them up.
    tilvane::installFontSubstitutions();
    if (const auto record = tilvane::FontRecord::parse(tilvane::QtPlatform().defaultGuiFontRecord()))
        tilvane::render::setDefaultGuiFontRecord(*record);
    // The idle process: the application, fonts and the module loaded.
    {
        QImage warm(8, 8, QImage::Format_RGB32);
        QPainter painter(&warm);
        painter.setFont(tilvane::render::defaultGuiFont());
        painter.drawText(0, 8, QStringLiteral("头"));
    }
    malloc_trim(0);
    const long idle = rssKb();
    resetPeak();

    QFile file(QString::fromStdString(input));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    tilvane::render::AnimationFrames producer(benchComposition(file.readAll()), kSide, tilvane::render::Shape::Square);
    if (!producer.isAnimated())
        return 1;
    // One frame made first: the producer's own buffers (the animation's
    // canvas) count as the picture's, not the encoder's.
    QImage first;
    int delay = 0;
    if (!producer.next(first, delay) || !producer.restart())
        return 1;
    first = QImage();
    const long decoded = rssKb();
    const long decodePeak = bench::peakRssKb();
    resetPeak();

    tilvane::AnimatedOptions options;
    options.format = *kind;
    options.side = kSide;
    options.background = kBackground;
    options.loopCount = producer.loopCount();
    TimedFrames timed(producer);
    const double start = bench::nowMs();
    const tilvane::EncodeResult result = tilvane::encodeAnimation(timed, options, QString::fromStdString(output));
    const double exportMs = bench::nowMs() - start;
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(result.reason(false)));
        return 1;
    }
    const long encodePeak = bench::peakRssKb();
    std::printf("peak_above_idle_kb %ld\nencoder_above_decoded_kb %ld\ndecoded_above_idle_kb %ld\nbytes %lld\nframes %d\n"
                "frames_ms %.1f\nencoder_ms %.1f\n",
                std::max(decodePeak, encodePeak) - idle, encodePeak - decoded, decoded - idle, result.bytes, result.frames,
                timed.spentMs, exportMs - timed.spentMs);
    return 0;
}

// One export from the real window, as a person starts it: the picture
// chosen, both texts typed, the export confirmed. Keys are typed into the
// first edit box while it runs, as long as it runs. Prints its figures.
int windowExport(int argc, char **argv, const std::string &input, const std::string &format, const std::string &output)
{
    QApplication app(argc, argv);
    tilvane::setUpApplication();
    if (qEnvironmentVariableIsEmpty("TILVANE_MODULE_DIR"))
        qputenv("TILVANE_MODULE_DIR", TILVANE_ANIMATION_MODULE_DIR);
    const auto kind = tilvane::animatedFormatFromKey(QString::fromStdString(format));
    if (!kind)
        return 2;
    bench::ProgramWindow program;
    if (!program.open()) {
        std::fprintf(stderr, "the window did not open\n");
        return 1;
    }
    tilvane::PictureBox *canvas = program.canvas();
    const long empty = rssKb();
    program.choosePicture(QString::fromStdString(input));
    if (!bench::processUntil([&] { return !canvas->isLoading() && canvas->isAnimated(); }, 120000)) {
        std::fprintf(stderr, "the animation did not show\n");
        return 1;
    }
    program.control<tilvane::EditBox>(tilvane::names::kText1Edit)->setText(QString::fromUtf8(kText));
    program.control<tilvane::EditBox>(tilvane::names::kText2Edit)->setText(QString::fromUtf8(kSecondText));
    // The first loop made and cached, as a person looks at it before exporting.
    bench::processFor(3000);
    malloc_trim(0);
    const long idle = rssKb();
    resetPeak();

    tilvane::ExportSettings settings;
    settings.size = kSide;
    settings.animation = tilvane::AnimatedExport(int(*kind) + 1);
    program.platform.nextSaveFile = QString::fromStdString(output);
    const double start = bench::nowMs();
    tilvane::exportAnimation(*program.window, settings);
    if (!tilvane::animationBeingEncoded(*program.window)) {
        std::fprintf(stderr, "the export did not start\n");
        return 1;
    }
    // Keys in runs of 24 while it works; a run the export ended in counts
    // only when it is the first.
    std::vector<double> latencies;
    while (tilvane::animationBeingEncoded(*program.window) && latencies.size() < 2000) {
        const std::vector<double> run = bench::typeIntoFirstEditBox(program, 24, 10);
        if (run.empty())
            return 1;
        if (tilvane::animationBeingEncoded(*program.window) || latencies.empty())
            latencies.insert(latencies.end(), run.begin(), run.end());
    }
    if (!bench::processUntil([&] { return !tilvane::animationBeingEncoded(*program.window); }, 900000))
        return 1;
    const double exportMs = bench::nowMs() - start;
    const long peak = bench::peakRssKb();
    if (program.platform.messages > 0 || !QFile::exists(QString::fromStdString(output))) {
        std::fprintf(stderr, "the window's export failed\n");
        return 1;
    }
    std::printf("window_export_ms %.1f\nwindow_peak_above_idle_kb %ld\nwindow_idle_above_empty_kb %ld\n"
                "typing_keys %zu\ntyping_median_ms %.3f\ntyping_p90_ms %.3f\n",
                exportMs, peak - idle, idle - empty, latencies.size(), bench::median(latencies),
                bench::percentile(latencies, 0.9));
    return 0;
}

double fileBytes(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    return file.exists() ? double(file.size()) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--encode")
        return encodeOne(argc, argv, args[1], args[2], args[3]);
    if (args.size() == 4 && args[0] == "--window")
        return windowExport(argc, argv, args[1], args[2], args[3]);

    int runs = 3;
    bool fromWindow = true;
    std::string ffmpeg;
    std::vector<std::string> files;
    std::vector<std::string> formats = {"gif", "webp", "mp4"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::stoi(args[++i]);
        else if (args[i] == "--ffmpeg" && i + 1 < args.size())
            ffmpeg = args[++i];
        else if (args[i] == "--no-window")
            fromWindow = false;
        else if (args[i] == "--formats" && i + 1 < args.size()) {
            formats.clear();
            std::string list = args[++i];
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                formats.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else
            files.push_back(args[i]);
    }
    ffmpeg = bench::findExecutable(ffmpeg, {"/usr/bin/ffmpeg"});
    if (files.size() != 3 || ffmpeg.empty()) {
        std::fprintf(stderr, "usage: bench_animation [--runs N] [--ffmpeg PATH] [--formats gif,webp,mp4] [--no-window] PLAY.gif "
                             "PLAY.webp WORKDIR\n");
        return 2;
    }
    const std::string gif = files[0], webp = files[1], work = files[2];
    QDir().mkpath(QString::fromStdString(work));

    // The reference: scaled to 512 (the picture is square, so the crop
    // keeps it whole, as the framing does), the text drawn at the same place
    // and size, in the same face.
    const std::string font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    const std::string filters = "scale=512:512:flags=area,crop=512:512:0:0,drawtext=fontfile=" + font + ":text='"
        + kText + "':fontsize=51:fontcolor=white:x=(w-text_w)/2:y=h*0.6+(h*0.3-text_h)/2";
    const auto reference = [&](const std::string &format, const std::string &out) -> std::vector<std::string> {
        std::vector<std::string> command = {ffmpeg, "-v", "error", "-y", "-i", gif};
        if (format == "gif") {
            command.insert(command.end(), {"-filter_complex", filters + ",split[a][b];[a]palettegen=stats_mode=full[p];"
                                                                 "[b][p]paletteuse=dither=sierra2_4a:diff_mode=rectangle"});
        } else {
            command.insert(command.end(), {"-vf", filters});
            if (format == "webp")
                command.insert(command.end(), {"-c:v", "libwebp", "-quality", "80", "-loop", "0"});
            else
                command.insert(command.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
        }
        command.push_back(out);
        return command;
    };

    bench::ChildOptions options;
    options.captureStdout = true;
    options.timeoutMs = 900000;
    bool allOk = true;
    // The WebP input's reference is the very command the GIF input's is
    // (ffmpeg reads the GIF), so its runs are the GIF input's, not run again.
    std::map<std::string, std::vector<double>> referenceMs;
    for (const auto &[inputKey, input] : {std::pair<std::string, std::string>{"gif", gif}, {"webp", webp}}) {
        for (const std::string &format : formats) {
            const std::string key = "anim." + inputKey + "_" + format;
            const std::string ours = work + "/ours-" + inputKey + "." + format;
            const std::string theirs = work + "/ffmpeg-gif." + format;
            const bool reuse = inputKey != "gif";
            std::vector<double> oursMs, theirsMs, ratios, peaks, encoderPeaks, framesMs, encoderMs;
            double bytes = -1;
            for (int run = 0; run < runs; ++run) {
                // Alternated, so a stall of the machine strikes both alike.
                const bench::ChildRun mine = bench::runChild({bench::selfPath(), "--encode", input, format, ours}, options);
                double otherMs = -1;
                if (reuse) {
                    const std::vector<double> &measured = referenceMs[format];
                    otherMs = std::size_t(run) < measured.size() ? measured[std::size_t(run)] : -1;
                } else if (const bench::ChildRun other = bench::runChild(reference(format, theirs), options); other.ok) {
                    otherMs = other.wallMs;
                    referenceMs[format].push_back(otherMs);
                }
                if (!mine.ok || otherMs <= 0) {
                    std::fprintf(stderr, "%s: %s failed\n", key.c_str(), mine.ok ? "ffmpeg" : "our export");
                    allOk = false;
                    break;
                }
                oursMs.push_back(mine.wallMs);
                theirsMs.push_back(otherMs);
                ratios.push_back(mine.wallMs / otherMs);
                if (const auto v = bench::findValue(mine.output, "peak_above_idle_kb"))
                    peaks.push_back(*v / 1024.0);
                if (const auto v = bench::findValue(mine.output, "encoder_above_decoded_kb"))
                    encoderPeaks.push_back(*v / 1024.0);
                if (const auto v = bench::findValue(mine.output, "frames_ms"))
                    framesMs.push_back(*v);
                if (const auto v = bench::findValue(mine.output, "encoder_ms"))
                    encoderMs.push_back(*v);
                if (const auto v = bench::findValue(mine.output, "bytes"))
                    bytes = *v;
            }
            if (oursMs.empty())
                continue;
            bench::result(key + ".ours_ms", bench::median(oursMs));
            bench::result(key + ".ffmpeg_ms", bench::median(theirsMs));
            bench::result(key + ".over_ffmpeg", bench::median(ratios));
            if (!peaks.empty())
                bench::result(key + ".peak_mb", bench::median(peaks));
            if (!encoderPeaks.empty())
                bench::result(key + ".encoder_mb", bench::median(encoderPeaks));
            if (!framesMs.empty())
                bench::result(key + ".frames_ms", bench::median(framesMs));
            if (!encoderMs.empty())
                bench::result(key + ".encoder_ms", bench::median(encoderMs));
            bench::result(key + ".bytes", bytes);
            bench::result(key + ".ffmpeg_bytes", fileBytes(theirs));
        }
    }
    // The same exports of the GIF from the window, typing meanwhile.
    for (const std::string &format : formats) {
        if (!fromWindow)
            break;
        const std::string key = "anim.window_" + format;
        const std::string ours = work + "/window." + format;
        std::vector<double> exportMs, peaks, idles, medians, p90s, keys;
        for (int run = 0; run < runs; ++run) {
            const bench::ChildRun mine = bench::runChild({bench::selfPath(), "--window", gif, format, ours}, options);
            if (!mine.ok) {
                std::fprintf(stderr, "%s: the window's export failed\n", key.c_str());
                allOk = false;
                break;
            }
            const auto take = [&](const char *name, std::vector<double> &into, double scale = 1) {
                if (const auto v = bench::findValue(mine.output, name))
                    into.push_back(*v * scale);
            };
            take("window_export_ms", exportMs);
            take("window_peak_above_idle_kb", peaks, 1 / 1024.0);
            take("window_idle_above_empty_kb", idles, 1 / 1024.0);
            take("typing_median_ms", medians);
            take("typing_p90_ms", p90s);
            take("typing_keys", keys);
        }
        if (exportMs.empty())
            continue;
        bench::result(key + ".export_ms", bench::median(exportMs));
        bench::result(key + ".peak_mb", bench::median(peaks));
        bench::result(key + ".idle_mb", bench::median(idles));
        bench::result(key + ".typing_median_ms", bench::median(medians));
        bench::result(key + ".typing_p90_ms", bench::median(p90s));
        bench::result(key + ".typing_keys", bench::median(keys));
    }
    return allOk ? 0 : 1;
}
