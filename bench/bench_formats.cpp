// The newer formats into the canvas: the time from the click that loads a
// picture to the end of the canvas's first paint with it, in the real window,
// and the peak memory of the process with the picture shown; against the
// format library's own command-line decoder on the same file, a whole process
// each, alternating run by run. For HEIC also libheif's decode to RGBA in a
// process of its own (read and decode only), for information.
//
// bench_formats [--runs N] --key KEY FILE -- REFERENCE ARGS...
//     REFERENCE runs with {} in its arguments replaced by FILE and its
//     output thrown away; results are printed as RESULT formats.KEY.*
// bench_formats --load FILE        one load in the real window
// bench_formats --libheif FILE     one decode with libheif

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/PictureBox.h"

#include <QApplication>
#include <QFileInfo>

#include <libheif/heif.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int loadInWindow(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    tilvane::setUpApplication();
    return bench::printWindowLoad(bench::loadPictureInWindow(path));
}

int decodeWithLibheif(const std::string &path)
{
    const double start = bench::nowMs();
    const auto bytes = bench::readFile(path);
    if (!bytes || bytes->empty())
        return 1;
    heif_context *ctx = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    const bool ok = heif_context_read_from_memory_without_copy(ctx, bytes->data(), bytes->size(), nullptr).code
            == heif_error_Ok
        && heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok
        && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
            == heif_error_Ok;
    const double ms = bench::nowMs() - start;
    if (ok)
        std::printf("decode_ms %.3f\nhwm_kb %ld\n", ms, bench::peakRssKb());
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(ctx);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 7;
    std::string mode, file, key;
    std::vector<std::string> reference;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            reference.assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--key" && i + 1 < argc)
            key = argv[++i];
        else if (arg == "--load" || arg == "--libheif")
            mode = arg;
        else
            file = arg;
    }
    if (file.empty() || (mode.empty() && (key.empty() || reference.empty()))) {
        std::fprintf(stderr, "usage: %s [--runs N] --key KEY FILE -- REFERENCE ARGS...\n", argv[0]);
        return 2;
    }
    if (mode == "--load")
        return loadInWindow(argc, argv, QFileInfo(QString::fromStdString(file)).absoluteFilePath());
    if (mode == "--libheif")
        return decodeWithLibheif(file);

    for (std::string &arg : reference)
        if (arg == "{}")
            arg = file;
    const bool heif = key == "heic";
    const std::string self = bench::selfPath();
    std::vector<double> loadMs, hwmKb, baseKb, extraKb, refMs, refKb, ratios, libheifMs, libheifKb;
    bench::ChildOptions capture;
    capture.captureStdout = true;
    for (int r = -1; r < runs; ++r) {
        // Run -1 only warms the page cache and the font cache.
        const bench::ChildRun load = bench::runChild({self, "--load", file}, capture);
        const auto ms = bench::findValue(load.output, "load_ms");
        if (!load.ok || !ms) {
            std::fprintf(stderr, "loading in the window failed (exit code %d)\n", load.exitCode);
            return 1;
        }
        const bench::ChildRun ref = bench::runChild(reference);
        if (!ref.ok) {
            std::fprintf(stderr, "%s failed (exit code %d)\n", reference.front().c_str(), ref.exitCode);
            return 1;
        }
        double libMs = 0, libKb = 0;
        if (heif) {
            const bench::ChildRun lib = bench::runChild({self, "--libheif", file}, capture);
            libMs = bench::findValue(lib.output, "decode_ms").value_or(0);
            libKb = bench::findValue(lib.output, "hwm_kb").value_or(0);
        }
        const double hwm = bench::findValue(load.output, "hwm_kb").value_or(0);
        const double base = bench::findValue(load.output, "base_hwm_kb").value_or(0);
        std::printf("%s: load %8.2f ms (handler %6.2f ms)  reference %8.2f ms%s  VmHWM %6.0f kB (%6.0f kB before)%s\n",
                    key.c_str(), *ms, bench::findValue(load.output, "handler_ms").value_or(0), ref.wallMs,
                    heif ? ("  libheif " + std::to_string(libMs) + " ms").c_str() : "", hwm, base,
                    r < 0 ? " (warm-up)" : "");
        if (r < 0)
            continue;
        loadMs.push_back(*ms);
        refMs.push_back(ref.wallMs);
        ratios.push_back(*ms / ref.wallMs);
        hwmKb.push_back(hwm);
        baseKb.push_back(base);
        extraKb.push_back(hwm - base);
        refKb.push_back(double(ref.maxRssKb));
        if (heif) {
            libheifMs.push_back(libMs);
            libheifKb.push_back(libKb);
        }
    }
    const std::string prefix = "formats." + key + ".";
    bench::result(prefix + "load_ms", bench::median(loadMs));
    bench::result(prefix + "ref_ms", bench::median(refMs));
    // Run by run, so a drift in the machine's load cancels out.
    bench::result(prefix + "over_ref", bench::median(ratios));
    bench::result(prefix + "hwm_mb", bench::median(hwmKb) / 1024.0);
    bench::result(prefix + "base_hwm_mb", bench::median(baseKb) / 1024.0);
    bench::result(prefix + "extra_hwm_mb", bench::median(extraKb) / 1024.0);
    bench::result(prefix + "ref_hwm_mb", bench::median(refKb) / 1024.0);
    if (heif) {
        bench::result(prefix + "libheif_ms", bench::median(libheifMs));
        bench::result(prefix + "libheif_hwm_mb", bench::median(libheifKb) / 1024.0);
    }
    return 0;
}
