// Typing: from a key press in the first edit box to the end of the event
// processing in which overlay 1 was repainted with the new text, per key,
// in the real window. Keys come in as the platform delivers them (through the
// window, the key step and the edit box), a line of letters typed and then
// rubbed out again with Backspace, over and over.
//
// bench_typing [--keys N]      N keys (default 200)

#include "BenchSupport.h"
#include "core/ControlNames.h"
#include "ProgramWindow.h"


#include <QApplication>

#include <cstdio>
#include <cstdlib>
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
    const std::vector<double> latencies = bench::typeIntoFirstEditBox(program, keys, 5);
    if (latencies.empty())
        return 1;
    const double medianMs = bench::median(latencies);
    std::printf("%d keys: median %.3f ms, 90th percentile %.3f ms, worst %.3f ms\n", keys, medianMs,
                bench::percentile(latencies, 0.9), bench::percentile(latencies, 1.0));
    bench::result("typing.median_ms", medianMs);
    bench::result("typing.p90_ms", bench::percentile(latencies, 0.9));
    return 0;
}
