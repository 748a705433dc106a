// Crafted files and very large photos loaded into the canvas: the time from
// the click that loads a file to the end of the canvas's first paint with it
// (or, when there is nothing to paint, to the end of the handler), and the
// peak memory of the process above the same window before the load, in the
// real window as bench_photo measures a photo. For scale, the time to read
// the file into memory alone; a JPEG is also timed against djpeg -scale 1/8
// on the same file, run by run.
//
// bench_crafted [--runs N] [--djpeg PATH] KEY=FILE...   N runs of each, alternating
// bench_crafted --load FILE                             one load in the real window

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/PictureBox.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int loadInWindow(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    tilvane::setUpApplication();
    // A picture shown is timed to its first paint; a file refused, or a
    // picture that fits to nothing (1 pixel wide), ends with the handler.
    const bench::WindowLoad load = bench::loadPictureInWindow(path, true);
    if (!load.ok)
        return 1;
    // Reading alone, as the handler reads: the whole file into a new buffer.
    const double readStart = bench::nowMs();
    QFile file(path);
    const qsizetype bytes = file.open(QIODevice::ReadOnly) ? file.readAll().size() : 0;
    const double readMs = bench::nowMs() - readStart;
    std::printf("load_ms %.3f\nhandler_ms %.3f\nread_ms %.3f\nhwm_kb %ld\nbase_hwm_kb %ld\nshown %d\nrect %dx%d\n",
                load.loadMs, load.handlerMs, bytes > 0 ? readMs : 0.0, load.hwmKb, load.baseKb, load.shown ? 1 : 0,
                load.rect.width(), load.rect.height());
    return 0;
}

struct Input {
    std::string key;
    std::string path;
    double fileMb = 0;
    bool jpeg = false;
};

} // namespace

int main(int argc, char **argv)
{
    int runs = 7;
    std::string djpeg;
    std::string load;
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--djpeg" && i + 1 < argc)
            djpeg = argv[++i];
        else if (arg == "--load" && i + 1 < argc)
            load = argv[++i];
        else if (const auto eq = arg.find('='); eq != std::string::npos && eq > 0) {
            const QFileInfo info(QString::fromStdString(arg.substr(eq + 1)));
            inputs.push_back({arg.substr(0, eq), info.absoluteFilePath().toStdString(), info.size() / 1048576.0,
                              info.suffix().compare("jpg", Qt::CaseInsensitive) == 0});
        }
    }
    if (!load.empty())
        return loadInWindow(argc, argv, QString::fromStdString(load));
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s [--runs N] [--djpeg PATH] KEY=FILE...\n", argv[0]);
        return 2;
    }
    djpeg = bench::findExecutable(djpeg, {"/usr/bin/djpeg", "/usr/local/bin/djpeg"});
    const std::string self = bench::selfPath();
    bench::ChildOptions capture;
    capture.captureStdout = true;
    for (const Input &input : inputs) {
        std::vector<double> loadMs, readMs, extraMb, djpegMs, overDjpeg;
        double shown = 0;
        for (int r = -1; r < runs; ++r) {
            // Run -1 only warms the page cache and the font cache.
            const bench::ChildRun child = bench::runChild({self, "--load", input.path}, capture);
            const auto ms = bench::findValue(child.output, "load_ms");
            if (!child.ok || !ms) {
                std::fprintf(stderr, "%s: loading in the window failed (exit code %d)\n", input.key.c_str(),
                             child.exitCode);
                return 1;
            }
            const double extra = (bench::findValue(child.output, "hwm_kb").value_or(0)
                                  - bench::findValue(child.output, "base_hwm_kb").value_or(0))
                / 1024.0;
            shown = bench::findValue(child.output, "shown").value_or(0);
            double reference = 0;
            if (input.jpeg && !djpeg.empty()) {
                const bench::ChildRun d = bench::runChild({djpeg, "-scale", "1/8", "-outfile", "/dev/null", input.path});
                if (!d.ok) {
                    std::fprintf(stderr, "%s failed\n", djpeg.c_str());
                    return 1;
                }
                reference = d.wallMs;
            }
            const double read = bench::findValue(child.output, "read_ms").value_or(0);
            std::printf("%-12s load %8.2f ms (reading alone %7.2f ms)  above idle %7.1f MB  %s", input.key.c_str(), *ms,
                        read, extra, shown > 0 ? "shown" : "nothing shown");
            if (reference > 0)
                std::printf("  djpeg %8.2f ms", reference);
            std::printf("%s\n", r < 0 ? " (warm-up)" : "");
            if (r < 0)
                continue;
            loadMs.push_back(*ms);
            readMs.push_back(read);
            extraMb.push_back(extra);
            if (reference > 0) {
                djpegMs.push_back(reference);
                overDjpeg.push_back(*ms / reference);
            }
        }
        const std::string key = "crafted." + input.key;
        bench::result(key + ".load_ms", bench::median(loadMs));
        bench::result(key + ".read_ms", bench::median(readMs));
        bench::result(key + ".extra_mb", bench::median(extraMb));
        bench::result(key + ".extra_over_file_mb", bench::median(extraMb) - input.fileMb);
        bench::result(key + ".file_mb", input.fileMb);
        bench::result(key + ".shown", shown);
        if (!djpegMs.empty()) {
            bench::result(key + ".djpeg_ms", bench::median(djpegMs));
            bench::result(key + ".over_djpeg", bench::median(overDjpeg));
        }
    }
    return 0;
}
