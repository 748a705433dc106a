// Keys while a large picture is pasted: a typist thread presses a letter (and
// later Backspace) into the first edit box every 40 ms, as the window system
// would post them, while the real window pastes FILE from the clipboard again
// and again. A key's latency runs from its posting to the end of the event
// processing in which overlay 1 was repainted after it: whatever holds the
// GUI thread (a decode, the picture's landing) shows in it.
//
// bench_paste_latency [--rounds N] FILE     N pastes (default 5), each waited out

#include "BenchSupport.h"
#include "ProgramWindow.h"
#include "controls/EditBox.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "handlers/Handlers.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Times each key from its posting to the overlay's next paint after it was handled.
class KeyClock : public QObject {
public:
    KeyClock(QWidget *edit, QWidget *overlay) : edit_(edit), overlay_(overlay)
    {
        edit->installEventFilter(this);
        overlay->installEventFilter(this);
    }
    void posted(double at)
    {
        const std::lock_guard lock(mutex_);
        posted_.push_back(at);
    }
    std::vector<double> latencies;
    int keysWhileLoading = 0;
    QPointer<tilvane::PictureBox> canvas;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == edit_ && event->type() == QEvent::KeyPress) {
            const std::lock_guard lock(mutex_);
            if (!posted_.empty()) {
                handled_.push_back(posted_.front());
                posted_.pop_front();
                if (canvas && canvas->isLoading())
                    ++keysWhileLoading;
            }
        } else if (watched == overlay_ && event->type() == QEvent::Paint && !handled_.empty()) {
            // Measured when the paint is over, as the typing benchmark does.
            const double at = nowMs();
            for (double posted : handled_)
                latencies.push_back(at - posted);
            handled_.clear();
        }
        return false;
    }

private:
    QWidget *edit_;
    QWidget *overlay_;
    std::mutex mutex_;
    std::deque<double> posted_;
    std::vector<double> handled_;
};

} // namespace

int main(int argc, char **argv)
{
    int rounds = 5;
    QString file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            file = QString::fromLocal8Bit(argv[i]);
    }
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: bench_paste_latency [--rounds N] FILE\n");
        return 2;
    }
    const QByteArray bytes = in.readAll();
    QApplication app(argc, argv);
    tilvane::setUpApplication();
    bench::ProgramWindow program;
    if (!program.open())
        return 1;
    auto *edit = program.control<tilvane::EditBox>(tilvane::names::kText1Edit);
    auto *overlay = program.control<tilvane::TextOverlay>(tilvane::names::kOverlay1);
    tilvane::PictureBox *canvas = program.canvas();
    if (!edit || !overlay || !canvas)
        return 1;
    program.window->activateWindow();
    edit->setFocus(Qt::OtherFocusReason);
    bench::processUntil([&] { return QApplication::focusWidget() == edit; }, 5000);

    KeyClock clock(edit, overlay);
    clock.canvas = canvas;
    QWindow *window = program.window->windowHandle();
    std::atomic<bool> typing{true};
    std::atomic<int> sent{0};
    // A line of letters, then rubbed out, over and over: the text stays short.
    std::thread typist([&] {
        int length = 0;
        bool rubbingOut = false;
        while (typing) {
            if (length == 12)
                rubbingOut = true;
            else if (length == 0)
                rubbingOut = false;
            const int key = rubbingOut ? int(Qt::Key_Backspace) : Qt::Key_A + (sent % 26);
            const QString text = rubbingOut ? QString(QChar(8)) : QString(QChar(u'a' + sent % 26));
            clock.posted(nowMs());
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
            length += rubbingOut ? -1 : 1;
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });

    std::vector<double> loads;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        // A copy of its own each time, so each paste is a new picture.
        auto *data = new QMimeData;
        data->setData(QStringLiteral("image/png"), QByteArray(bytes.constData(), bytes.size()));
        QApplication::clipboard()->setMimeData(data);
        bench::processFor(100);
        const double start = nowMs();
        if (!tilvane::pastePicture(*program.window)) {
            std::fprintf(stderr, "round %d: the paste was not taken\n", round);
            ok = false;
            break;
        }
        if (!bench::processUntil([&] { return !canvas->isLoading(); }, 120000)) {
            std::fprintf(stderr, "round %d: the picture did not load\n", round);
            ok = false;
            break;
        }
        loads.push_back(nowMs() - start);
        bench::processFor(300);
    }
    typing = false;
    typist.join();
    bench::processFor(200);
    if (!ok || clock.latencies.size() < 5) {
        std::fprintf(stderr, "too few keys measured (%zu, %d while loading)\n", clock.latencies.size(),
                     clock.keysWhileLoading);
        return 1;
    }
    const double p90 = bench::percentile(clock.latencies, 0.9);
    std::printf("%zu keys over %d pastes (load median %.0f ms, %d keys during loads): median %.1f ms, "
                "90th percentile %.1f ms, worst %.1f ms\n",
                clock.latencies.size(), rounds, bench::median(loads), clock.keysWhileLoading,
                bench::median(clock.latencies), p90, bench::percentile(clock.latencies, 1.0));
    bench::result("paste.key_p90_ms", p90);
    bench::result("paste.key_median_ms", bench::median(clock.latencies));
    bench::result("paste.key_worst_ms", bench::percentile(clock.latencies, 1.0));
    bench::result("paste.load_ms", bench::median(loads));
    return 0;
}
