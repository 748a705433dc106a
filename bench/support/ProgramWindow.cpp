#include "ProgramWindow.h"
#include "core/ControlNames.h"

#include "BenchSupport.h"

#include "app/Startup.h"
#include "handlers/Handlers.h"
#include "app/WindowBuilder.h"
#include "app/WindowDefinition.h"
#include "core/FontRecord.h"
#include "controls/PictureBox.h"

#include <QAbstractButton>
#include <cstdio>
#include <vector>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

namespace bench {

std::optional<QString> BenchPlatform::openFileName(QWidget *, const QString &)
{
    if (nextFile.isEmpty())
        return std::nullopt;
    return nextFile;
}

void BenchPlatform::messageBox(QWidget *, const QString &, const QString &, tilvane::MessageIcon) { ++messages; }

PaintCounter::PaintCounter(QWidget *widget, std::function<bool()> counts) : widget_(widget), counts_(std::move(counts))
{
    widget->installEventFilter(this);
}

PaintCounter::~PaintCounter()
{
    if (widget_)
        widget_->removeEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget_ && event->type() == QEvent::Paint && (!counts_ || counts_()))
        ++count_;
    return false;
}

bool ProgramWindow::open()
{
    const auto definition = tilvane::parseWindowDefinition(tilvane::builtInWindowDefinition());
    if (!definition)
        return false;
    window = tilvane::buildMainWindow(*definition, platform, tilvane::programHandlers());
    if (window)
        tilvane::installWindowActions(*window);
    if (!window)
        return false;
    PaintCounter painted(window.get());
    tilvane::showMainWindow(*window);
    if (!processUntil([&] { return painted.count() > 0 && window->windowHandle()->isExposed(); }, 10000))
        return false;
    // Focus, activation and the caret's first blink come just after.
    processFor(300);
    return true;
}

tilvane::PictureBox *ProgramWindow::canvas() const { return control<tilvane::PictureBox>(tilvane::names::kCanvas); }

void ProgramWindow::choosePicture(const QString &path)
{
    platform.nextFile = path;
    if (auto *button = control<QAbstractButton>(tilvane::names::kPictureButton))
        button->click();
}

bool processUntil(const std::function<bool()> &done, double timeoutMs)
{
    // Wakes the blocking wait below, so the timeout holds when nothing comes.
    QTimer tick;
    tick.start(10);
    const double end = nowMs() + timeoutMs;
    while (!done()) {
        if (nowMs() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void processFor(double ms)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

WindowLoad loadPictureInWindow(const QString &path, bool mayShowNothing, bool repeat)
{
    WindowLoad load;
    ProgramWindow program;
    if (!program.open()) {
        std::fprintf(stderr, "the window did not open\n");
        return load;
    }
    tilvane::PictureBox *canvas = program.canvas();
    load.baseKb = peakRssKb();
    PaintCounter painted(canvas, [canvas] { return canvas->hasPicture(); });
    const double start = nowMs();
    program.choosePicture(path);
    // The handler has read, decoded and placed the picture; the paint follows.
    load.handlerMs = nowMs() - start;
    load.shown = canvas->hasPicture();
    if ((load.shown || !mayShowNothing) && !processUntil([&] { return painted.count() > 0; }, 30000)) {
        std::fprintf(stderr, "the canvas showed no picture\n");
        return load;
    }
    load.loadMs = load.shown ? nowMs() - start : load.handlerMs;
    load.hwmKb = peakRssKb();
    load.rect = canvas->pictureRect();
    if (repeat && load.shown) {
        // The same file chosen again, three times: read and decoded again,
        // shown again; the median of the three.
        std::vector<double> repeats;
        for (int i = 0; i < 3; ++i) {
            processFor(100);
            PaintCounter again(canvas, [canvas] { return canvas->hasPicture(); });
            const double repeatStart = nowMs();
            program.choosePicture(path);
            if (!canvas->hasPicture() || !processUntil([&] { return again.count() > 0; }, 30000)) {
                std::fprintf(stderr, "the canvas did not show the picture again\n");
                return load;
            }
            repeats.push_back(nowMs() - repeatStart);
        }
        load.repeatMs = median(repeats);
    }
    load.ok = true;
    return load;
}

int printWindowLoad(const WindowLoad &load)
{
    if (!load.ok)
        return 1;
    std::printf("load_ms %.3f\nhandler_ms %.3f\nhwm_kb %ld\nbase_hwm_kb %ld\nshown %dx%d\n", load.loadMs,
                load.handlerMs, load.hwmKb, load.baseKb, load.rect.width(), load.rect.height());
    if (load.repeatMs > 0)
        std::printf("repeat_ms %.3f\n", load.repeatMs);
    return 0;
}

} // namespace bench
