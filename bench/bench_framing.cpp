// Framing a large photo by hand, in the real window: the GUI thread's time
// per wheel notch and per drag step (handling the event and repainting the
// canvas), the time from the last notch of a zoom to 8 × fill until the sharp
// picture is on screen, against djpeg -scale at the scale that was needed
// (a whole process, in the same run), and the peak memory while zoomed.
//
// bench_framing [--runs N] [--djpeg PATH] FILE   N runs of each, alternating
// bench_framing --zoom FILE                       one run in the real window

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/PictureBox.h"
#include "decode/Framing.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A wheel notch over a canvas point, handled and painted.
double notch(tilvane::PictureBox *canvas, QPointF at, int delta)
{
    const double start = bench::nowMs();
    QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &wheel);
    canvas->repaint();
    return bench::nowMs() - start;
}

double mouse(tilvane::PictureBox *canvas, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    const double start = bench::nowMs();
    QMouseEvent event(type, at, canvas->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &event);
    canvas->repaint();
    return bench::nowMs() - start;
}

// Notches from fit to the most the zoom allows: 8 × fill.
int notchesToTheLimit(tilvane::PictureBox *canvas)
{
    const QSize size = canvas->pictureSize();
    const double fit = std::min({1.0, 102.0 / size.width(), 102.0 / size.height()});
    const double fill = std::max(102.0 / size.width(), 102.0 / size.height());
    return int(std::ceil(std::log(tilvane::decode::kMaxFillZoom * fill / fit) / std::log(1.1)));
}

int zoomInWindow(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    tilvane::setUpApplication();
    bench::ProgramWindow program;
    if (!program.open()) {
        std::fprintf(stderr, "the window did not open\n");
        return 1;
    }
    tilvane::PictureBox *canvas = program.canvas();
    program.choosePicture(path);
    if (!bench::processUntil([&] { return canvas->hasPicture(); }, 30000)) {
        std::fprintf(stderr, "the canvas showed no picture\n");
        return 1;
    }
    bench::processFor(200);
    const long baseKb = bench::peakRssKb();
    const QPointF centre(51, 51);
    const int notches = notchesToTheLimit(canvas);

    // Zooming in as fast as a flicked wheel goes, the notches back to back,
    // so the sharper decode starts just before the last one and the clock
    // runs from there: nearly the whole decode is timed.
    std::vector<double> notchMs;
    for (int i = 0; i < notches; ++i) {
        notchMs.push_back(notch(canvas, centre, 120));
        QCoreApplication::processEvents();
    }
    const double lastNotch = bench::nowMs();
    bench::PaintCounter painted(canvas);
    const auto sharp = [&] { return !canvas->sharperPending() && canvas->isSharp(); };
    // Already sharp at the last notch (whose paint is done): 0.
    const bool sharpAlready = sharp();
    if (!bench::processUntil([&] { return sharp() && (sharpAlready || painted.count() > 0); }, 30000)) {
        std::fprintf(stderr, "the sharp picture never came\n");
        return 1;
    }
    const double sharpMs = bench::nowMs() - lastNotch;
    const QSize source = canvas->sourceSize();
    const long zoomedKb = bench::peakRssKb();

    // Dragging the zoomed picture about: 3 pixels a step, to and fro.
    std::vector<double> dragMs;
    QPointF at = centre;
    mouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int i = 0; i < 120; ++i) {
        at += QPointF((i / 20) % 2 ? -3 : 3, (i / 30) % 2 ? -2 : 2);
        dragMs.push_back(mouse(canvas, QEvent::MouseMove, at, Qt::LeftButton));
    }
    mouse(canvas, QEvent::MouseButtonRelease, at, Qt::NoButton);
    // And out again, then in, for more notches at every zoom.
    for (int i = 0; i < notches; ++i)
        notchMs.push_back(notch(canvas, centre, -120));
    for (int i = 0; i < notches; ++i)
        notchMs.push_back(notch(canvas, QPointF(30, 70), 120));

    std::printf("notch_median_ms %.3f\nnotch_p90_ms %.3f\ndrag_median_ms %.3f\ndrag_p90_ms %.3f\n",
                bench::median(notchMs), bench::percentile(notchMs, 0.9), bench::median(dragMs),
                bench::percentile(dragMs, 0.9));
    std::printf("sharp_ms %.3f\nsource %dx%d\nstored %dx%d\nzoomed_hwm_kb %ld\nbase_hwm_kb %ld\n", sharpMs,
                source.width(), source.height(), canvas->pictureSize().width(), canvas->pictureSize().height(),
                zoomedKb, baseKb);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    std::string djpeg;
    std::string mode;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--djpeg" && i + 1 < argc)
            djpeg = argv[++i];
        else if (arg == "--zoom")
            mode = arg;
        else
            file = arg;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: %s [--runs N] [--djpeg PATH] FILE\n", argv[0]);
        return 2;
    }
    if (mode == "--zoom")
        return zoomInWindow(argc, argv, QFileInfo(QString::fromStdString(file)).absoluteFilePath());

    djpeg = bench::findExecutable(djpeg, {"/usr/bin/djpeg", "/usr/local/bin/djpeg"});
    const std::string self = bench::selfPath();
    bench::ChildOptions capture;
    capture.captureStdout = true;
    std::vector<double> notchMedian, notchP90, dragMedian, dragP90, sharpMs, djpegMs, overDjpeg, zoomedMb, baseMb;
    for (int r = -1; r < runs; ++r) {
        // Run -1 only warms the page cache and the font cache.
        const bench::ChildRun zoom = bench::runChild({self, "--zoom", file}, capture);
        const auto sharp = bench::findValue(zoom.output, "sharp_ms");
        const auto sourceWidth = bench::findValue(zoom.output, "source");
        const auto storedWidth = bench::findValue(zoom.output, "stored");
        if (!zoom.ok || !sharp || !sourceWidth || !storedWidth) {
            std::fprintf(stderr, "zooming in the window failed (exit code %d)\n", zoom.exitCode);
            return 1;
        }
        // The DCT scale the sharp picture was decoded at, n / 8.
        const int eighths = std::clamp(int(std::lround(*sourceWidth * 8 / *storedWidth)), 1, 8);
        double reference = 0;
        if (!djpeg.empty()) {
            const std::string scale = std::to_string(eighths) + "/8";
            const bench::ChildRun d = bench::runChild({djpeg, "-scale", scale, "-outfile", "/dev/null", file});
            if (!d.ok) {
                std::fprintf(stderr, "%s failed\n", djpeg.c_str());
                return 1;
            }
            reference = d.wallMs;
        }
        const auto value = [&](const char *key) { return bench::findValue(zoom.output, key).value_or(0); };
        std::printf("notch %6.2f ms (p90 %6.2f)  drag %6.2f ms (p90 %6.2f)  sharp %7.2f ms  djpeg %d/8 %7.2f ms  "
                    "VmHWM zoomed %6.0f kB (%6.0f kB before)%s\n",
                    value("notch_median_ms"), value("notch_p90_ms"), value("drag_median_ms"), value("drag_p90_ms"), *sharp,
                    eighths, reference, value("zoomed_hwm_kb"), value("base_hwm_kb"), r < 0 ? " (warm-up)" : "");
        if (r < 0)
            continue;
        notchMedian.push_back(value("notch_median_ms"));
        notchP90.push_back(value("notch_p90_ms"));
        dragMedian.push_back(value("drag_median_ms"));
        dragP90.push_back(value("drag_p90_ms"));
        sharpMs.push_back(*sharp);
        zoomedMb.push_back(value("zoomed_hwm_kb") / 1024.0);
        baseMb.push_back(value("base_hwm_kb") / 1024.0);
        if (reference > 0) {
            djpegMs.push_back(reference);
            overDjpeg.push_back(*sharp / reference);
        }
    }
    bench::result("framing.notch_median_ms", bench::median(notchMedian));
    bench::result("framing.notch_p90_ms", bench::median(notchP90));
    bench::result("framing.drag_median_ms", bench::median(dragMedian));
    bench::result("framing.drag_p90_ms", bench::median(dragP90));
    bench::result("framing.sharp_ms", bench::median(sharpMs));
    if (!djpegMs.empty()) {
        bench::result("framing.djpeg_ms", bench::median(djpegMs));
        bench::result("framing.sharp_over_djpeg", bench::median(overDjpeg));
    }
    bench::result("framing.zoomed_hwm_mb", bench::median(zoomedMb));
    bench::result("framing.base_hwm_mb", bench::median(baseMb));
    bench::result("framing.zoomed_over_base_mb", bench::median(zoomedMb) - bench::median(baseMb));
    return 0;
}
