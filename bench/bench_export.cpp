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
// bench_export --stills [--runs N] --tilvane PATH PHOTO WORKDIR
//   `tilvane render --picture PHOTO --size 2048 [--shape round]` as PNG, JPEG
//   and WebP, no text, as whole processes, against a pipeline of the formats'
//   own tools doing the same work: djpeg at the DCT scale our decoder picks,
//   ffmpeg's area filter to the fitted size and its pad in the background
//   colour (and for a round one the circle as alpha, from a mask made once
//   outside the timing), then cjpeg, cwebp or libpng's pnmtopng with our
//   encoders' settings. Runs alternate which goes first; the ratio is the
//   median of the run-by-run ratios. The mean difference between the two
//   files' pixels (levels of 255) is printed, as a check of the same work.

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "core/Binary.h"
#include "decode/Picture.h"
#include "encode/Encoders.h"
#include "handlers/ExportHandlers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

QImage decodedFile(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return tilvane::decode::decodePicture(tilvane::bytesOf(bytes), QSize())
        .still.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Mean absolute difference of every channel, premultiplied (what lies under
// a transparent pixel is no difference), in levels; -1 when the two differ
// in size or one cannot be read.
double meanDifference(const std::string &a, const std::string &b)
{
    const QImage x = decodedFile(a), y = decodedFile(b);
    if (x.isNull() || x.size() != y.size())
        return -1;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row), *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 4);
}

std::string tool(const char *name)
{
    for (const char *folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (QFileInfo(QString::fromStdString(path)).isExecutable())
            return path;
    }
    return {};
}

int stills(const std::string &tilvane, const std::string &photo, const std::string &work, int runs)
{
    const int side = 2048;
    const std::string djpeg = tool("djpeg"), cjpeg = tool("cjpeg"), cwebp = tool("cwebp"), ffmpeg = tool("ffmpeg"),
                      pnmtopng = tool("pnmtopng");
    if (djpeg.empty() || cjpeg.empty() || cwebp.empty() || ffmpeg.empty() || pnmtopng.empty()) {
        std::fprintf(stderr, "bench_export --stills needs djpeg, cjpeg, cwebp, ffmpeg and pnmtopng\n");
        return 1;
    }
    QFile photoFile(QString::fromStdString(photo));
    if (!photoFile.open(QIODevice::ReadOnly))
        return 1;
    const QSize stored = tilvane::decode::decodePicture(tilvane::bytesOf(photoFile.readAll()), QSize(1, 1)).declaredSize;
    if (!stored.isValid())
        return 1;
    // The picture's place in the square, as our renderer fits it, and the
    // smallest DCT scale M/8 that still covers it (as our decoder picks).
    const QRect place = tilvane::decode::fitPlacement(stored, QSize(side, side));
    int eighths = 1;
    while (eighths < 16 && (stored.width() * eighths < place.width() * 8 || stored.height() * eighths < place.height() * 8))
        ++eighths;

    // The circle's alpha, drawn once as our renderer draws it (PNG for
    // ffmpeg, PGM for pnmtopng).
    const std::string mask = work + "/circle.png", maskPgm = work + "/circle.pgm";
    {
        QImage circle(side, side, QImage::Format_ARGB32_Premultiplied);
        circle.fill(Qt::black);
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(0, 0, side, side));
        painter.end();
        const QImage grey = circle.convertToFormat(QImage::Format_Grayscale8);
        if (!grey.save(QString::fromStdString(mask)) || !grey.save(QString::fromStdString(maskPgm), "PGM"))
            return 1;
    }
    const std::string scaled = djpeg + " -scale " + std::to_string(eighths) + "/8 " + quoted(photo) + " | " + ffmpeg
        + " -v error -f ppm_pipe -i - ";
    const std::string fitted = "scale=" + std::to_string(place.width()) + ":" + std::to_string(place.height())
        + ":flags=area,pad=" + std::to_string(side) + ":" + std::to_string(side) + ":" + std::to_string(place.x()) + ":"
        + std::to_string(place.y()) + ":0x808080";
    const std::string circled = "-i " + quoted(mask) + " -filter_complex '[0]" + fitted + ",format=rgba[p];[p][1]alphamerge";
    const std::string toPpm = " -f image2pipe -c:v ppm - | ";
    // Our encoders' settings: PNG with the Paeth filter at zlib level 4 and
    // zlib's Z_FILTERED strategy (libspng's, as libpng's, for filtered rows),
    // JPEG quality 92 without chroma subsampling, WebP lossy at 90 for a
    // square one and lossless at libwebp's effort of WebPEncodeLosslessRGBA
    // (70) for a round one.
    const std::string png = pnmtopng + " -paeth -compression=4 -comp_strategy=filtered ";
    const std::string jpeg = cjpeg + " -quality 92 -sample 1x1 -outfile ";
    struct Still {
        const char *key;
        const char *ending;
        bool round;
        std::string reference; // ends where the output's path goes
    };
    const std::vector<Still> cases = {
        {"png_square", "png", false, scaled + "-vf " + fitted + toPpm + png + "> "},
        // Black under the corners, as ours stores a transparent pixel.
        {"png_round", "png", true,
         scaled + circled + "[m];color=0x000000:size=" + std::to_string(side) + "x" + std::to_string(side)
             + "[g];[g][m]overlay=shortest=1:format=rgb'" + toPpm + png + "-alpha=" + quoted(maskPgm) + " > "},
        {"jpg_square", "jpg", false, scaled + "-vf " + fitted + toPpm + jpeg},
        // The corners over the background colour, as ours for a format without alpha.
        {"jpg_round", "jpg", true,
         scaled + circled + "[m];color=0x808080:size=" + std::to_string(side) + "x" + std::to_string(side)
             + "[g];[g][m]overlay=shortest=1:format=rgb'" + toPpm + jpeg},
        {"webp_square", "webp", false, scaled + "-vf " + fitted + toPpm + cwebp + " -quiet -q 90 -o "},
        {"webp_round", "webp", true,
         scaled + circled + "' -f image2pipe -c:v pam -pix_fmt rgba - | " + cwebp + " -quiet -lossless -q 70 -o "},
    };
    bool allOk = true;
    for (const Still &still : cases) {
        const std::string ours = work + "/still-ours." + still.ending, theirs = work + "/still-reference." + still.ending;
        const std::string pipeline = still.reference + quoted(theirs) + (std::string(still.ending) == "webp" ? " -- -" : "");
        std::vector<std::string> command = {tilvane, "render", "--picture", photo, "--size", std::to_string(side), "-o", ours};
        if (still.round)
            command.insert(command.end() - 2, {"--shape", "round"});
        std::printf("%s reference: sh -c \"%s\"\n", still.key, pipeline.c_str());
        std::fflush(stdout);
        std::vector<double> oursMs, theirsMs, ratios;
        for (int i = 0; i < runs; ++i) {
            QFile::remove(QString::fromStdString(theirs));
            double o = 0, t = 0;
            if (i % 2 == 0) {
                o = timedRun(command);
                t = timedRun({"/bin/sh", "-c", pipeline});
            } else {
                t = timedRun({"/bin/sh", "-c", pipeline});
                o = timedRun(command);
            }
            // sh reports the last command only: an empty file is a failure too.
            if (QFileInfo(QString::fromStdString(theirs)).size() == 0)
                t = -1;
            if (o < 0 || t < 0)
                break;
            oursMs.push_back(o);
            theirsMs.push_back(t);
            ratios.push_back(o / t);
        }
        const double difference = ratios.empty() ? -1 : meanDifference(ours, theirs);
        if (ratios.empty() || difference < 0) {
            std::fprintf(stderr, "%s: a run failed or the two files differ in size\n", still.key);
            allOk = false;
            continue;
        }
        const std::string key = std::string("export.still_") + still.key;
        bench::result(key + "_ms", bench::median(oursMs));
        bench::result(key + "_reference_ms", bench::median(theirsMs));
        bench::result(key + "_over_reference", bench::median(ratios));
        bench::result(key + "_difference", difference);
    }
    return allOk ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int runs = 5;
    std::string tilvane, convert;
    std::vector<std::string> files;
    bool stillsOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::stoi(args[++i]);
        else if (args[i] == "--tilvane" && i + 1 < args.size())
            tilvane = args[++i];
        else if (args[i] == "--convert" && i + 1 < args.size())
            convert = args[++i];
        else if (args[i] == "--in-window" && i + 1 < args.size())
            return inWindow(argc, argv, QString::fromStdString(args[++i]), runs);
        else if (args[i] == "--stills")
            stillsOnly = true;
        else
            files.push_back(args[i]);
    }
    if (files.size() != 2 || tilvane.empty() || (convert.empty() && !stillsOnly)) {
        std::fprintf(stderr, "usage: bench_export [--runs N] --tilvane PATH --convert PATH PHOTO WORKDIR\n"
                             "       bench_export --stills [--runs N] --tilvane PATH PHOTO WORKDIR\n");
        return 2;
    }
    const std::string photo = files[0], work = files[1];
    QDir().mkpath(QString::fromStdString(work));
    if (stillsOnly) {
        // QPainter and the fonts' database want an application.
        QGuiApplication app(argc, argv);
        return stills(tilvane, photo, work, runs);
    }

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
