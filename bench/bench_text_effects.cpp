// The texts' outline and colour emoji, in the real window.
//   typing: from a key press in the first edit box to the end of the event
//     processing in which overlay 1 was repainted, with the outline on and an
//     emoji at the start of the text (the emoji stays; a line of letters after
//     it is typed and rubbed out again, over and over).
//   export: a 1024 × 1024 PNG export of the window's avatar (both texts, one
//     with an emoji) with both outlines on, against the same export with them
//     off, alternating run by run.
//
// bench_text_effects [--keys N] [--runs N]

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "encode/Encoders.h"
#include "handlers/ExportHandlers.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using tilvane::TextOverlay;

namespace {

int typing(bench::ProgramWindow &program, int keys)
{
    auto *overlay = program.control<TextOverlay>(tilvane::names::kOverlay1);
    if (!overlay)
        return 1;
    overlay->setOutline(true);
    const std::vector<double> latencies = bench::typeIntoFirstEditBox(program, keys, 5, QStringLiteral("😀"));
    if (latencies.empty())
        return 1;
    std::printf("typing with outline and emoji, %d keys: median %.3f ms, 90th percentile %.3f ms, worst %.3f ms\n",
                keys, bench::median(latencies), bench::percentile(latencies, 0.9), bench::percentile(latencies, 1.0));
    bench::result("text.typing_median_ms", bench::median(latencies));
    bench::result("text.typing_p90_ms", bench::percentile(latencies, 0.9));
    return 0;
}

int exporting(bench::ProgramWindow &program, int runs)
{
    auto *first = program.control<TextOverlay>(tilvane::names::kOverlay1);
    auto *second = program.control<TextOverlay>(tilvane::names::kOverlay2);
    if (!first || !second)
        return 1;
    first->setCaption(QStringLiteral("头像 Avatar 😀"));
    first->setOutlineColour(0x00FFFFFF);
    second->setOutlineColour(0x000000FF);
    tilvane::ExportSettings settings;
    settings.size = 1024;
    settings.format = tilvane::ImageFormat::Png;
    // The drawing and the whole export (drawing and PNG) timed apart: a flat
    // avatar's PNG is a palette, which an outline's shades may take past 256
    // colours, so the whole export's ratio is mostly the encoder's choice.
    struct Times {
        double drawing = -1, whole = -1;
    };
    const auto once = [&](bool outline) {
        first->setOutline(outline);
        second->setOutline(outline);
        Times times;
        const double start = bench::nowMs();
        const QImage image = tilvane::renderExport(*program.window, settings);
        times.drawing = bench::nowMs() - start;
        const QByteArray bytes = tilvane::encodeAvatar(image, settings.format, false);
        times.whole = bench::nowMs() - start;
        return bytes.isEmpty() ? Times{} : times;
    };
    once(true); // fonts and glyph caches warmed for both
    once(false);
    std::vector<double> with, without, ratios, drawnWith, drawnWithout, drawnRatios;
    for (int i = 0; i < runs; ++i) {
        const Times plain = once(false);
        const Times outlined = once(true);
        if (plain.whole <= 0 || outlined.whole <= 0)
            return 1;
        without.push_back(plain.whole);
        with.push_back(outlined.whole);
        ratios.push_back(outlined.whole / plain.whole);
        drawnWithout.push_back(plain.drawing);
        drawnWith.push_back(outlined.drawing);
        drawnRatios.push_back(outlined.drawing / plain.drawing);
    }
    std::printf("1024 PNG export: with outlines %.2f ms, without %.2f ms (median of %d), ratio %.3f; "
                "drawing alone %.2f against %.2f ms, ratio %.3f\n",
                bench::median(with), bench::median(without), runs, bench::median(ratios), bench::median(drawnWith),
                bench::median(drawnWithout), bench::median(drawnRatios));
    bench::result("text.export_outline_ms", bench::median(with));
    bench::result("text.export_plain_ms", bench::median(without));
    bench::result("text.export_outline_over_plain", bench::median(ratios));
    bench::result("text.render_outline_ms", bench::median(drawnWith));
    bench::result("text.render_plain_ms", bench::median(drawnWithout));
    bench::result("text.render_outline_over_plain", bench::median(drawnRatios));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int keys = 200, runs = 15;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keys" && i + 1 < argc)
            keys = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    QApplication app(argc, argv);
    tilvane::setUpApplication();
    bench::ProgramWindow program;
    if (!program.open())
        return 1;
    if (const int failed = typing(program, keys))
        return failed;
    return exporting(program, runs);
}
