// Texts along the circle and gradient backgrounds, on the real window's avatar
// (text 1 "头像 Avatar 😀", text 2 as the window starts, no picture, so the
// drawing's cost is not hidden behind a decode).
//   export: a 1024 × 1024 PNG export (renderAvatar and the PNG encoder, as the
//     export does it) with text 1 on the top arc, text 2 on the bottom arc and
//     a linear gradient at 45 degrees, against the same export straight on the
//     flat background, alternating run by run; also, for information, a
//     radial gradient instead, and the drawing alone without the encoder.
//   draw: laying out and drawing text 1 on its arc with its outline at 102,
//     as the canvas will on every keystroke, per drawing (information: the
//     typing figure itself needs the canvas to draw arcs; see BENCHMARKS.md).
//
// bench_arc [--runs N]

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "encode/Encoders.h"
#include "render/ArcText.h"
#include "render/Avatar.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tilvane::render::BackgroundGradient;
using tilvane::render::Composition;

struct Paired {
    std::vector<double> with, without, ratios;
};

// Times make(with) against make(without), alternating, after one warm-up of each.
template <class Make> bool paired(int runs, Make make, Paired &out)
{
    make(true);
    make(false);
    for (int i = 0; i < runs; ++i) {
        const double plain = make(false);
        const double arcs = make(true);
        if (plain <= 0 || arcs <= 0)
            return false;
        out.without.push_back(plain);
        out.with.push_back(arcs);
        out.ratios.push_back(arcs / plain);
    }
    return true;
}

int exporting(const Composition &plain, int runs)
{
    Composition arcs = plain;
    arcs.texts[0].arc = tilvane::render::TextArc::Top;
    arcs.texts[1].arc = tilvane::render::TextArc::Bottom;
    arcs.gradient = {BackgroundGradient::Kind::Linear, 0x00B07030, 45};
    Composition radial = arcs;
    radial.gradient.kind = BackgroundGradient::Kind::Radial;

    const auto exportOf = [](const Composition &composition) {
        const double start = bench::nowMs();
        const QByteArray bytes = tilvane::encodeAvatar(tilvane::render::renderAvatar(composition, 1024),
                                                       tilvane::ImageFormat::Png, false);
        const double ms = bench::nowMs() - start;
        return bytes.isEmpty() ? -1.0 : ms;
    };
    const auto drawingOf = [](const Composition &composition) {
        const double start = bench::nowMs();
        const QImage image = tilvane::render::renderAvatar(composition, 1024);
        const double ms = bench::nowMs() - start;
        return image.isNull() ? -1.0 : ms;
    };
    Paired linear, round, drawn;
    if (!paired(runs, [&](bool on) { return exportOf(on ? arcs : plain); }, linear)
        || !paired(runs, [&](bool on) { return exportOf(on ? radial : plain); }, round)
        || !paired(runs, [&](bool on) { return drawingOf(on ? arcs : plain); }, drawn))
        return 1;
    std::printf("1024 PNG export: arcs and linear gradient %.2f ms, straight and flat %.2f ms (median of %d), "
                "ratio %.3f\n",
                bench::median(linear.with), bench::median(linear.without), runs, bench::median(linear.ratios));
    std::printf("same with a radial gradient: %.2f ms, ratio %.3f\n", bench::median(round.with),
                bench::median(round.ratios));
    std::printf("drawing alone (renderAvatar): %.2f ms against %.2f ms, ratio %.3f\n", bench::median(drawn.with),
                bench::median(drawn.without), bench::median(drawn.ratios));
    bench::result("arc.export_ms", bench::median(linear.with));
    bench::result("arc.export_plain_ms", bench::median(linear.without));
    bench::result("arc.export_over_plain", bench::median(linear.ratios));
    bench::result("arc.export_radial_ms", bench::median(round.with));
    bench::result("arc.export_radial_plain_ms", bench::median(round.without));
    bench::result("arc.export_radial_over_plain", bench::median(round.ratios));
    bench::result("arc.render_ms", bench::median(drawn.with));
    bench::result("arc.render_plain_ms", bench::median(drawn.without));
    bench::result("arc.render_over_plain", bench::median(drawn.ratios));
    return 0;
}

int drawing(tilvane::render::TextLayer look, int keys)
{
    look.arc = tilvane::render::TextArc::Top;
    look.outline = true;
    QImage canvas(tilvane::kCanvasSide, tilvane::kCanvasSide, QImage::Format_ARGB32_Premultiplied);
    const QString start = look.caption;
    std::vector<double> times;
    for (int i = 0; i < keys; ++i) {
        // As typing does: one letter more each time, then back to the start.
        look.caption = start + QString(i % 8, QLatin1Char('a' + i % 26));
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        const double begin = bench::nowMs();
        tilvane::render::drawArcText(painter, look);
        times.push_back(bench::nowMs() - begin);
    }
    std::printf("arc text at 102 with outline and emoji, %d drawings: median %.3f ms, 90th percentile %.3f ms\n", keys,
                bench::median(times), bench::percentile(times, 0.9));
    bench::result("arc.draw102_median_ms", bench::median(times));
    bench::result("arc.draw102_p90_ms", bench::percentile(times, 0.9));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 15, keys = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--keys" && i + 1 < argc)
            keys = std::max(1, std::atoi(argv[++i]));
    }
    QApplication app(argc, argv);
    tilvane::setUpApplication();
    bench::ProgramWindow program;
    if (!program.open())
        return 1;
    auto *first = program.control<tilvane::TextOverlay>(tilvane::names::kOverlay1);
    auto *canvas = program.canvas();
    if (!first || !canvas)
        return 1;
    first->setCaption(QStringLiteral("头像 Avatar 😀"));
    const Composition plain = canvas->composition();
    if (plain.texts.size() < 2)
        return 1;
    if (const int failed = exporting(plain, runs))
        return failed;
    return drawing(plain.texts[0], keys);
}
