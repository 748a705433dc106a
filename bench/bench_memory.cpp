// What a crafted file costs `tilvane render`: peak resident memory above the
// same command on a tiny picture, and time, at 102 (the canvas), at 2048 and
// at 2048 zoomed to 8 x the fill (only the part in view is needed); beside
// it what the format's own decoder holds on the file, above its own run on a
// tiny file, where that is the bound (djpeg -scale 1/8 or libjpeg doing the
// same, heif-convert, dwebp), and the allowance: the file's bytes + 64 MB,
// or 1.1 x that decoder's peak plus the output picture (which the decoder
// alone never holds: 16 MB at 2048), as test_decode_memory allows.
//
// bench_memory --make DIR                              the crafted files (those missing)
// bench_memory [--runs N] [--only NAME] --binary TILVANE DIR   the table

#include "BenchSupport.h"
#include "FixtureWriters.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tilvane::fixtures::CraftedFile;
using tilvane::fixtures::MemoryReference;


struct Case {
    const char *key;
    int size;
    std::vector<std::string> framing;
};

const Case kCases[] = {{"102", 102, {}}, {"2048", 2048, {}}, {"2048_zoom8", 2048, {"--fill", "--zoom", "8"}}};

int make(const QString &dir)
{
    QDir().mkpath(dir);
    int failed = 0;
    for (const CraftedFile &file : tilvane::fixtures::craftedMemoryFiles()) {
        const QString path = QDir(dir).filePath(file.name);
        if (QFileInfo::exists(path))
            continue;
        const QByteArray bytes = file.make(dir);
        QFile out(path);
        if (bytes.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(file.name));
            ++failed;
            continue;
        }
        std::printf("made %-28s %10lld bytes\n", qPrintable(file.name), static_cast<long long>(bytes.size()));
    }
    // The tiny picture every figure is measured against.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    tiny.save(QDir(dir).filePath("tiny.png"));
    return failed == 0 ? 0 : 1;
}

struct Measured {
    double peakMb = 0;
    double ms = 0;
    bool ok = false;
};

// Each command runs as the child of a fresh small process (this program with
// --measure): the kernel counts the spawning process's memory into a child's peak.
tilvane::fixtures::MeasuredRun measured(const QStringList &command)
{
    return tilvane::fixtures::measureRun(QString::fromStdString(bench::selfPath()), command);
}

Measured renderOnce(const std::string &binary, const std::string &picture, const Case &c, const std::string &out)
{
    QStringList command{QString::fromStdString(binary), "render", "--picture", QString::fromStdString(picture),
                        "--size", QString::number(c.size), "-o", QString::fromStdString(out)};
    for (const std::string &f : c.framing)
        command.append(QString::fromStdString(f));
    const tilvane::fixtures::MeasuredRun run = measured(command);
    return {run.peakMb, run.wallMs, run.exitCode == 0};
}

Measured median(const std::string &binary, const std::string &picture, const Case &c, const std::string &out,
                int runs)
{
    std::vector<double> peaks, times;
    bool ok = true;
    for (int r = 0; r < runs; ++r) {
        const Measured m = renderOnce(binary, picture, c, out);
        ok = ok && m.ok;
        peaks.push_back(m.peakMb);
        times.push_back(m.ms);
    }
    return {bench::median(peaks), bench::median(times), ok};
}

// The reference decoder's peak on the file above its peak on a tiny file of
// its format, or 0 when there is none.
double referencePeakMb(MemoryReference reference, const std::string &picture, const std::string &scratch)
{
    const QString dir = QString::fromStdString(scratch);
    const QString self = QString::fromStdString(bench::selfPath());
    const auto peak = [&](const QString &file) {
        const QStringList command = tilvane::fixtures::referenceCommand(reference, file, dir, self);
        if (command.isEmpty())
            return -1.0;
        const tilvane::fixtures::MeasuredRun run = measured(command);
        // djpeg ends with status 2 after warnings (the data of these files ends early).
        return run.exitCode == 0 || run.exitCode == 2 ? run.peakMb : -1.0;
    };
    const QByteArray tiny = tilvane::fixtures::tinyReferenceFile(reference, dir);
    const QString tinyPath = QDir(dir).filePath("tiny-reference");
    QFile out(tinyPath);
    if (tiny.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(tiny) != tiny.size())
        return 0;
    out.close();
    const double idle = peak(tinyPath);
    const double onFile = peak(QString::fromStdString(picture));
    return idle < 0 || onFile < 0 ? 0 : onFile - idle;
}

} // namespace

int main(int argc, char **argv)
{
    // This program again: the small process each measured command runs
    // under, and djpeg's stand-in when djpeg is missing.
    if (argc >= 3 && std::string(argv[1]) == "--measure")
        return tilvane::fixtures::measureMain(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--decode-as-djpeg")
        return tilvane::fixtures::decodeAsDjpeg(argv[2]);
    QCoreApplication app(argc, argv);
    int runs = 3;
    std::string binary, only, dir;
    bool making = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--binary" && i + 1 < argc)
            binary = argv[++i];
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--make")
            making = true;
        else
            dir = arg;
    }
    if (dir.empty() || (!making && binary.empty())) {
        std::fprintf(stderr, "usage: %s --make DIR | [--runs N] [--only NAME] --binary TILVANE DIR\n", argv[0]);
        return 2;
    }
    if (making)
        return make(QString::fromStdString(dir));

    const std::string tiny = dir + "/tiny.png";
    const std::string out = dir + "/out.png";
    std::vector<Measured> idle;
    for (const Case &c : kCases)
        idle.push_back(median(binary, tiny, c, out, runs));
    std::printf("%-26s %9s  %-10s %9s %9s %9s %9s  %s\n", "file", "bytes", "case", "above MB", "ms", "ref MB",
                "allow MB", "");
    int over = 0;
    for (const CraftedFile &file : tilvane::fixtures::craftedMemoryFiles()) {
        if (!only.empty() && file.name.toStdString().find(only) == std::string::npos)
            continue;
        const std::string picture = dir + "/" + file.name.toStdString();
        const QFileInfo info(QString::fromStdString(picture));
        if (!info.exists()) {
            std::printf("%-26s (not made)\n", qPrintable(file.name));
            continue;
        }
        const double fileMb = info.size() / (1024.0 * 1024.0);
        const double reference = referencePeakMb(file.reference, picture, dir);
        for (std::size_t i = 0; i < std::size(kCases); ++i) {
            const Case &c = kCases[i];
            const double output = double(c.size) * c.size * 4 / (1024.0 * 1024.0);
            const double allowance = std::max(fileMb + 64, reference > 0 ? 1.1 * reference + output : 0.0);
            const Measured m = median(binary, picture, c, out, runs);
            const double above = m.peakMb - idle[i].peakMb;
            const bool within = above <= allowance;
            over += within ? 0 : 1;
            std::printf("%-26s %9lld  %-10s %9.1f %9.0f %9.1f %9.1f  %s%s\n", qPrintable(file.name),
                        static_cast<long long>(info.size()), c.key, above, m.ms, reference, allowance,
                        within ? "PASS" : "MISS", m.ok ? "" : " (exit status not 0)");
            const std::string key = "memory." + info.completeBaseName().toStdString() + "." + c.key;
            bench::result(key + ".above_mb", above);
            bench::result(key + ".ms", m.ms);
            bench::result(key + ".allowance_mb", allowance);
        }
    }
    return over == 0 ? 0 : 1;
}
