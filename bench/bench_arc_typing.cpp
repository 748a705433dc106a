// Typing into a text set along the circle, in the real window: from a key
// press in the first edit box to the end of the event processing in which
// overlay 1 was repainted, with overlay 1 on the top arc near the rim (set
// from its menu, as a person sets it), its outline on, an emoji before the
// typed letters and a 45° gradient under it. Along the circle the canvas
// repaints what the arc covered before and after the key, not the label.
//
// bench_arc_typing [--keys N]      N keys (default 200)

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "handlers/WindowActions.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    int keys = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keys" && i + 1 < argc)
            keys = std::max(1, std::atoi(argv[++i]));
    }
    QApplication app(argc, argv);
    tilvane::setUpApplication();
    bench::ProgramWindow program;
    if (!program.open())
        return 1;
    auto *overlay = program.control<tilvane::TextOverlay>(tilvane::names::kOverlay1);
    if (!overlay)
        return 1;
    tilvane::document::Document &document = program.window->document();
    document.moveText(0, QPoint(20, 2));
    document.setOutline(0, true, 0x00FFFFFF);
    document.setGradient({tilvane::render::BackgroundGradient::Kind::Linear, 0x0000D7FF, 45});
    const std::unique_ptr<QMenu> menu(tilvane::buildCanvasMenu(*program.window, program.canvas()));
    QMenu *effects = menu->findChild<QMenu *>(QStringLiteral("effects1"));
    QAction *top = effects ? effects->findChild<QAction *>(QStringLiteral("arc-top")) : nullptr;
    if (!top) {
        std::fprintf(stderr, "no 上弧 in the menu\n");
        return 1;
    }
    top->trigger();
    if (!overlay->onArc())
        return 1;
    const std::vector<double> latencies = bench::typeIntoFirstEditBox(program, keys, 5, QStringLiteral("😀"));
    if (latencies.empty())
        return 1;
    std::printf("typing on the top arc with outline, emoji and a gradient, %d keys: median %.3f ms, 90th percentile "
                "%.3f ms, worst %.3f ms\n",
                keys, bench::median(latencies), bench::percentile(latencies, 0.9), bench::percentile(latencies, 1.0));
    bench::result("arc.typing_median_ms", bench::median(latencies));
    bench::result("arc.typing_p90_ms", bench::percentile(latencies, 0.9));
    return 0;
}
