// Avatars at export size and from the command line.
//
// bench_export [--runs N] --tilvane PATH --convert PATH PHOTO WORKDIR
//   export: in the real window with PHOTO shown and a text over it, the time
//     to render and encode a 1024 × 1024 PNG and JPEG (the first export, which
//     decodes the photo again for the size, and the later ones); and the same
//     avatar made by `tilvane render` as a whole process against ImageMagick
//     making a 1024 picture of the same photo with -thumbnail and one text.
//   batch: `tilvane render --batch` of 1,000 names at 256 × 256 PNG against
//     ImageMagick making the same avatars one process each, as a shell loop
//     would (100 of them, timed per avatar).
// bench_export --in-window PHOTO   (internal) the in-window timings

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "encode/Encoders.h"
#include "handlers/ExportHandlers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char *const kText = "头像 Avatar";

int inWindow(int argc, char **argv, const QString &photo, int runs)
{
    QApplication app(argc, argv);
    tilvane::setUpApplication();
    bench::ProgramWindow program;
    if (!program.open())
        return 1;
    program.choosePicture(photo);
    if (!program.canvas()->hasPicture())
        return 1;
    program.control<tilvane::TextOverlay>(tilvane::names::kOverlay1)->setCaption(QString::fromUtf8(kText));
    tilvane::ExportSettings settings;
    settings.size = 1024;
    const auto once = [&](tilvane::ImageFormat format) {
        settings.format = format;
        const double start = bench::nowMs();
        const QByteArray bytes =
            tilvane::encodeAvatar(tilvane::renderExport(*program.window, settings), format, false);
        const double ms = bench::nowMs() - start;
        return bytes.isEmpty() ? -1.0 : ms;
    };
    const double first = once(tilvane::ImageFormat::Png);
    std::vector<double> png, jpeg;
    for (int i = 0; i < runs; ++i) {
        png.push_back(once(tilvane::ImageFormat::Png));
        jpeg.push_back(once(tilvane::ImageFormat::Jpeg));
    }
    std::printf("first_png_ms %.3f\npng_ms %.3f\njpeg_ms %.3f\n", first, bench::median(png), bench::median(jpeg));
    return first < 0 ? 1 : 0;
}

double timedRun(const std::vector<std::string> &argv)
{
    bench::ChildOptions options;
    options.timeoutMs = 600000;
    const bench::ChildRun run = bench::runChild(argv, options);
    return run.ok ? run.wallMs : -1;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int runs = 5;
    std::string tilvane, convert;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::stoi(args[++i]);
        else if (args[i] == "--tilvane" && i + 1 < args.size())
            tilvane = args[++i];
        else if (args[i] == "--convert" && i + 1 < args.size())
            convert = args[++i];
        else if (args[i] == "--in-window" && i + 1 < args.size())
            return inWindow(argc, argv, QString::fromStdString(args[++i]), runs);
        else
            files.push_back(args[i]);
    }
    if (files.size() != 2 || tilvane.empty() || convert.empty()) {
        std::fprintf(stderr, "usage: bench_export [--runs N] --tilvane PATH --convert PATH PHOTO WORKDIR\n");
        return 2;
    }
    const std::string photo = files[0], work = files[1];
    QDir().mkpath(QString::fromStdString(work));

    // In the window: first and later exports.
    bench::ChildOptions capture;
    capture.captureStdout = true;
    capture.timeoutMs = 300000;
    const bench::ChildRun window =
        bench::runChild({bench::selfPath(), "--runs", std::to_string(runs), "--in-window", photo}, capture);
    for (const char *key : {"first_png_ms", "png_ms", "jpeg_ms"})
        if (const auto value = bench::findValue(window.output, key))
            bench::result(std::string("export.") + key, *value);

    // Whole processes: our command line against ImageMagick, same photo, size and text.
    const std::string font = "WenQuanYi-Micro-Hei";
    for (const char *format : {"png", "jpg"}) {
        std::vector<double> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            ours.push_back(timedRun({tilvane, "render", "--picture", photo, "--text1", kText, "--size", "1024", "-o",
                                     work + "/ours." + format}));
            theirs.push_back(timedRun({convert, photo, "-thumbnail", "1024x1024", "-gravity", "northwest", "-font", font,
                                       "-pointsize", "120", "-fill", "black", "-annotate", "+320+330", kText,
                                       work + "/theirs." + format}));
        }
        const double o = bench::median(ours), t = bench::median(theirs);
        bench::result(std::string("export.process_") + format + "_ms", o);
        bench::result(std::string("export.magick_") + format + "_ms", t);
        if (o > 0 && t > 0)
            bench::result(std::string("export.process_") + format + "_over_magick", o / t);
    }

    // Batch: 1,000 names in one process against one ImageMagick process per avatar.
    const int names = 1000, referenceAvatars = 100;
    const QString csvPath = QString::fromStdString(work + "/names.csv");
    {
        QFile csv(csvPath);
        if (!csv.open(QIODevice::WriteOnly))
            return 1;
        QTextStream out(&csv);
        out << "name,text1\n";
        for (int i = 0; i < names; ++i)
            out << "member" << i << ",成员 " << i << "\n";
    }
    const std::string outDir = work + "/batch";
    QDir(QString::fromStdString(outDir)).removeRecursively();
    std::vector<double> ours;
    for (int i = 0; i < std::max(1, runs / 2); ++i)
        ours.push_back(timedRun({tilvane, "render", "--batch", csvPath.toStdString(), "--out-dir", outDir, "--size", "256"}));
    const double batchMs = bench::median(ours);
    const double start = bench::nowMs();
    bool referenceOk = true;
    for (int i = 0; i < referenceAvatars && referenceOk; ++i)
        referenceOk = timedRun({convert, "-size", "256x256", "xc:#808080", "-gravity", "northwest", "-font", font,
                                "-pointsize", "30", "-fill", "black", "-annotate", "+80+83",
                                "成员 " + std::to_string(i), work + "/magick-" + std::to_string(i) + ".png"}) >= 0;
    const double referenceMs = (bench::nowMs() - start) / referenceAvatars;
    if (batchMs > 0) {
        const double oursPerAvatar = batchMs / names;
        bench::result("batch.ours_per_s", 1000.0 / oursPerAvatar);
        if (referenceOk) {
            bench::result("batch.magick_per_s", 1000.0 / referenceMs);
            bench::result("batch.speedup", referenceMs / oursPerAvatar);
        }
    }
    return window.ok ? 0 : 1;
}
