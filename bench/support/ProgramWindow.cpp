/*
 * Drives the program's real main window inside the benchmark process. ProgramWindow::open builds
 * the window from the built-in definition with the program's handlers and a BenchPlatform, shows
 * it, and waits for a first paint while exposed. BenchPlatform answers open dialogs from nextFile,
 * and save dialogs from nextSaveFile when it is set; it counts message boxes without showing them,
 * so clicking a button runs a handler with no user. PaintCounter counts paint events on one widget
 * through an event filter, optionally only those its predicate admits. processUntil and processFor
 * run the event loop until a condition holds or a time passes, and the typing and picture-loading
 * measures are built from these pieces.
 */
#include "ProgramWindow.h"
#include "core/ControlNames.h"

#include "BenchSupport.h"

#include "app/Startup.h"
#include "handlers/Handlers.h"
#include "app/WindowBuilder.h"
#include "core/WindowDefinition.h"
#include "core/FontRecord.h"
#include "controls/EditBox.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <cstdio>
#include <vector>

namespace bench {

std::optional<QString> BenchPlatform::openFileName(QWidget *, const QString &)
{
    // An empty nextFile acts as a cancelled dialog. nextFile is not cleared, so each later open
    // returns the same path, which the repeated loads rely on.
    if (nextFile.isEmpty())
        return std::nullopt;
    return nextFile;
}

std::optional<QString> BenchPlatform::saveFileName(QWidget *owner, const QString &suggested, const QString &filter)
{
    // With no save path set, the real dialog of the base platform is shown.
    if (nextSaveFile.isEmpty())
        return QtPlatform::saveFileName(owner, suggested, filter);
    return nextSaveFile;
}

void BenchPlatform::messageBox(QWidget *, const QString &, const QString &, tilvane::MessageIcon) { ++messages; }

// counts may be empty, and then every paint of the widget counts.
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
    // The filter returns false, so the paint still reaches the widget; counting only observes it.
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
    // The counter exists before the window is shown, so the first paint cannot be missed.
    PaintCounter painted(window.get());
    tilvane::showMainWindow(*window);
    // A paint can arrive before the window system reports the window exposed, so both are
    // required, within 10 s.
    if (!processUntil([&] { return painted.count() > 0 && window->windowHandle()->isExposed(); }, 10000))
        return false;
    // Focus, activation and the caret's first blink come just after.
    processFor(300);
    return true;
}

tilvane::PictureBox *ProgramWindow::canvas() const { return control<tilvane::PictureBox>(tilvane::names::kCanvas); }

void ProgramWindow::choosePicture(const QString &path)
{
    // Clicking the button runs the program's own handler, which gets this path from BenchPlatform
    // instead of a dialog.
    platform.nextFile = path;
    if (auto *button = control<QAbstractButton>(tilvane::names::kPictureButton))
        button->click();
    // The picture is decoded off the GUI thread; the handler returns at once.
    if (tilvane::PictureBox *box = canvas())
        processUntil([box] { return !box->isLoading(); }, 60000);
}

bool processUntil(const std::function<bool()> &done, double timeoutMs)
{
    // Wakes the blocking wait below, so the timeout holds when nothing comes.
    QTimer tick;
    tick.start(10);
    const double end = nowMs() + timeoutMs;
    // The first processEvents runs pending work without blocking. The blocking call happens only
    // if the condition is still false, and the 10 ms timer bounds how long it can block.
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
    // A nested loop processes events while it waits, unlike a sleep, so paints and timers still
    // run during the pause.
    QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

std::vector<double> typeIntoFirstEditBox(ProgramWindow &program, int keys, double pauseMs, const QString &startText)
{
    auto *edit = program.control<tilvane::EditBox>(tilvane::names::kText1Edit);
    auto *overlay = program.control<tilvane::TextOverlay>(tilvane::names::kOverlay1);
    // Every failure returns an empty vector, which callers treat as a failed measure.
    if (!edit || !overlay)
        return {};
    program.window->activateWindow();
    edit->setFocus(Qt::OtherFocusReason);
    // The key goes to the window and is delivered to its focus widget, so typing cannot start
    // before the edit box holds the focus.
    if (!processUntil([&] { return QApplication::focusWidget() == edit; }, 5000)) {
        std::fprintf(stderr, "the edit box did not take the focus\n");
        return {};
    }
    edit->setText(startText);
    edit->moveCursor(QTextCursor::End);
    processFor(100);

    QWindow *window = program.window->windowHandle();
    PaintCounter painted(overlay);
    constexpr int kLineLength = 12;
    std::vector<double> latencies;
    int length = 0;
    bool rubbingOut = false;
    for (int i = 0; i < keys; ++i) {
        if (length == kLineLength)
            rubbingOut = true;
        else if (length == 0)
            rubbingOut = false;
        // Letters are typed until 12 beyond the start text, then Backspace returns to it, and so
        // on. Keys 0 to 11 type A to L, keys 12 to 23 rub out, and key 24 types Y, because the
        // letter follows i, not the length.
        const auto key = static_cast<Qt::Key>(rubbingOut ? int(Qt::Key_Backspace) : Qt::Key_A + (i % 26));
        // The count is taken before the press, so only a paint caused by this key ends the wait.
        const int before = painted.count();
        const double start = nowMs();
        // QTest's QWindow path hands the key to the window system interface,
        // as the platform delivers it, synchronously.
        QTest::keyPress(window, key);
        if (!processUntil([&] { return painted.count() > before; }, 5000)) {
            std::fprintf(stderr, "key %d: overlay 1 was not repainted\n", i);
            return {};
        }
        latencies.push_back(nowMs() - start);
        QTest::keyRelease(window, key);
        length += rubbingOut ? -1 : 1;
        // Whatever the key left to do (the edit box's own repaint) is over
        // before the next one, as between a typist's keys.
        processFor(pauseMs);
        // After the pause, the overlay must show the edit box's text, and that text must be the
        // start text plus exactly length characters.
        const QString expected = edit->text();
        if (overlay->caption() != expected || !expected.startsWith(startText)
            || expected.size() != startText.size() + length) {
            std::fprintf(stderr, "key %d: the overlay shows \"%s\", the edit box \"%s\"\n", i,
                         qPrintable(overlay->caption()), qPrintable(expected));
            return {};
        }
    }
    return latencies;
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
    // baseKb is the high-water mark with the window open, before any picture is loaded.
    load.baseKb = peakRssKb();
    // The predicate ignores paints of the empty canvas, such as focus or caret changes, and counts
    // only those made while a picture is held.
    PaintCounter painted(canvas, [canvas] { return canvas->hasPicture(); });
    const double start = nowMs();
    program.choosePicture(path);
    // The handler has read, decoded and placed the picture; the paint follows.
    load.handlerMs = nowMs() - start;
    load.shown = canvas->hasPicture();
    // When showing nothing is allowed and nothing was shown, there is no paint to wait for, and
    // loadMs then equals handlerMs.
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
            // A fresh counter for each repeat keeps paints from the earlier loads from ending this
            // wait.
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
    // The lines use the "key value" form that findValue reads. repeat_ms is printed only when
    // repeats were measured, and a failed load gives exit code 1.
    if (!load.ok)
        return 1;
    std::printf("load_ms %.3f\nhandler_ms %.3f\nhwm_kb %ld\nbase_hwm_kb %ld\nshown %dx%d\n", load.loadMs,
                load.handlerMs, load.hwmKb, load.baseKb, load.rect.width(), load.rect.height());
    if (load.repeatMs > 0)
        std::printf("repeat_ms %.3f\n", load.repeatMs);
    return 0;
}

} // namespace bench
