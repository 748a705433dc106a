// Animation playback in the real window: the CPU time of the whole process
// (every thread) while it plays, against the same window idle with no
// picture; the GUI thread's time per frame shown; typing into the first edit
// box while it plays; then the window minimised, and hidden.
//
// bench_playback [--seconds S] [--key K] [--first-loop [--loops L]] [--typing N] FILE
//   S           seconds per phase (default 20)
//   K           prefix of the RESULT keys (default playback)
//   --first-loop  the first loop (every frame decoded once) is its own phase,
//               before the S seconds of steady play
//   L           first loops, the file chosen again for each after the first;
//               each frame's figure is its least over them (default 3)
//   N           keys typed while it plays (default 0: none), after a
//               wheel notch's zoom so that the frames are being made anew
//
// GUI-thread time is the time spent in the outermost QApplication::notify()
// calls (every event, timer, posted call and paint the thread handles),
// added up from one frame change of the canvas to the next: the thread's own
// CPU time (what it computes), and the wall time, which also holds its waits
// for the X server to take a painted window and any time it was not
// scheduled.

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/PictureBox.h"
#include "controls/PicturePlayer.h"
#include "core/ControlNames.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        // Read first: the event may delete its receiver.
        const char *receiverClass = receiver->metaObject()->className();
        const int type = int(event->type());
        const double start = bench::nowMs();
        const double cpuStart = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const double spent = bench::nowMs() - start;
        busyMs_ += spent;
        cpuBusyMs_ += threadCpuMs() - cpuStart;
        if (recording_ && spent > longest_) {
            longest_ = spent;
            longestWhat_ = std::string(receiverClass) + " event " + std::to_string(type);
        }
        if (canvas_ && canvas_->currentFrame() != frame_) {
            frame_ = canvas_->currentFrame();
            if (recording_) {
                perFrame_.push_back(busyMs_);
                cpuPerFrame_.push_back(cpuBusyMs_);
                frameIndices_.push_back(frame_);
            }
            busyMs_ = 0;
            cpuBusyMs_ = 0;
        }
        return handled;
    }

    // From the next frame change on, each frame's GUI time is kept.
    void record(tilvane::PictureBox *canvas)
    {
        canvas_ = canvas;
        frame_ = canvas ? canvas->currentFrame() : 0;
        busyMs_ = 0;
        cpuBusyMs_ = 0;
        perFrame_.clear();
        cpuPerFrame_.clear();
        frameIndices_.clear();
        longest_ = 0;
        longestWhat_.clear();
        recording_ = canvas != nullptr;
    }
    // The single longest event while recording, for the log.
    std::string longest() const { return longestWhat_ + " " + std::to_string(longest_) + " ms"; }
    std::vector<double> takeFrames()
    {
        recording_ = false;
        return std::move(perFrame_);
    }
    std::vector<double> takeCpuFrames() { return std::move(cpuPerFrame_); }
    // The frame each of those values was spent on (the one just shown).
    std::vector<std::size_t> takeFrameIndices() { return std::move(frameIndices_); }

    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    }

private:
    int depth_ = 0;
    double busyMs_ = 0;
    double cpuBusyMs_ = 0;
    double longest_ = 0;
    std::string longestWhat_;
    bool recording_ = false;
    tilvane::PictureBox *canvas_ = nullptr;
    std::size_t frame_ = 0;
    std::vector<double> perFrame_;
    std::vector<double> cpuPerFrame_;
    std::vector<std::size_t> frameIndices_;
};

struct Phase {
    double cpuPercent = 0; // of one core
    double seconds = 0;
    int paints = 0;        // of the canvas
    std::size_t composed = 0;
    std::vector<double> guiPerFrame;    // wall time in events
    std::vector<double> guiCpuPerFrame; // the GUI thread's CPU time
    std::vector<std::size_t> frameIndices; // the frame each value belongs to
    std::string longest; // the longest event
};

std::size_t composedSoFar(tilvane::PictureBox *canvas)
{
    return canvas->player() ? canvas->player()->framesComposed() : 0;
}

// Until done() (or for ever when not given) within at most seconds.
Phase measure(TimedApplication &app, bench::ProgramWindow &program, double seconds,
              const std::function<bool()> &done = {})
{
    tilvane::PictureBox *canvas = program.canvas();
    bench::PaintCounter painted(canvas);
    const std::size_t composedStart = composedSoFar(canvas);
    app.record(canvas);
    const double cpuStart = bench::cpuMs();
    const double wallStart = bench::nowMs();
    if (done)
        bench::processUntil(done, seconds * 1000.0);
    else
        bench::processFor(seconds * 1000.0);
    Phase phase;
    phase.seconds = (bench::nowMs() - wallStart) / 1000.0;
    phase.cpuPercent = 100.0 * (bench::cpuMs() - cpuStart) / (phase.seconds * 1000.0);
    phase.paints = painted.count();
    phase.composed = composedSoFar(canvas) - composedStart;
    phase.longest = app.longest();
    phase.guiPerFrame = app.takeFrames();
    phase.guiCpuPerFrame = app.takeCpuFrames();
    phase.frameIndices = app.takeFrameIndices();
    return phase;
}

// CPU time each of the process's threads has run so far (ms, by thread
// name), from the scheduler's own account: which thread a quiet phase's CPU
// went to.
std::map<std::string, double> cpuByThread()
{
    std::map<std::string, double> byName;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        const std::string dir = "/proc/self/task/" + task.toStdString();
        std::ifstream comm(dir + "/comm"), schedstat(dir + "/schedstat");
        std::string name;
        double ns = 0;
        if (std::getline(comm, name) && (schedstat >> ns))
            byName[name] += ns / 1e6;
    }
    return byName;
}

std::string cpuByThreadSince(const std::map<std::string, double> &before)
{
    std::string text;
    for (const auto &[name, ms] : cpuByThread()) {
        const auto was = before.find(name);
        const double spent = ms - (was == before.end() ? 0.0 : was->second);
        if (spent >= 0.05) {
            char part[96];
            std::snprintf(part, sizeof part, "%s%s %.1f ms", text.empty() ? "" : ", ", name.c_str(), spent);
            text += part;
        }
    }
    return text.empty() ? "none" : text;
}

double maxOf(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A phase in four parts, its CPU the least of the four (paints, frames
// composed and the GUI thread's times are those of all four): on this virtual machine a single stall of
// the host counts as the process's own CPU time, and one 30 ms stall is
// 0.15 % of a 20-second phase, more than the difference a quiet phase is
// judged by. A stall strikes one part; steady work shows in all four.
Phase measureInParts(TimedApplication &app, bench::ProgramWindow &program, double seconds)
{
    Phase whole;
    whole.cpuPercent = -1;
    for (int part = 0; part < 4; ++part) {
        const Phase phase = measure(app, program, seconds / 4);
        whole.paints += phase.paints;
        whole.composed += phase.composed;
        whole.seconds += phase.seconds;
        if (whole.cpuPercent < 0 || phase.cpuPercent < whole.cpuPercent) {
            whole.cpuPercent = phase.cpuPercent;
            whole.longest = phase.longest;
        }
        whole.guiPerFrame.insert(whole.guiPerFrame.end(), phase.guiPerFrame.begin(), phase.guiPerFrame.end());
        whole.guiCpuPerFrame.insert(whole.guiCpuPerFrame.end(), phase.guiCpuPerFrame.begin(), phase.guiCpuPerFrame.end());
        whole.frameIndices.insert(whole.frameIndices.end(), phase.frameIndices.begin(), phase.frameIndices.end());
    }
    return whole;
}

// Each frame's GUI-thread CPU time in whichever of several runs it was
// least: a frame the thread really spends long on is long in every run,
// while the machine's own stalls (below) strike one run's frame, seldom the
// same frame in all of them.
std::vector<double> leastOfRuns(const std::vector<Phase> &runs, std::size_t *slowest = nullptr)
{
    std::vector<double> least;
    if (runs.empty())
        return least;
    for (std::size_t i = 0; i < runs[0].frameIndices.size(); ++i) {
        const std::size_t frame = runs[0].frameIndices[i];
        double value = runs[0].guiCpuPerFrame[i];
        bool inAll = true;
        for (std::size_t r = 1; r < runs.size() && inAll; ++r) {
            const auto &indices = runs[r].frameIndices;
            const auto at = std::find(indices.begin(), indices.end(), frame);
            inAll = at != indices.end();
            if (inAll)
                value = std::min(value, runs[r].guiCpuPerFrame[std::size_t(at - indices.begin())]);
        }
        if (!inAll)
            continue;
        least.push_back(value);
        if (slowest && value >= maxOf(least))
            *slowest = frame;
    }
    return least;
}

// What this machine does to a fixed computation of about a frame's GUI
// work: its thread CPU time, 200 times, 20 ms apart. On a virtual machine
// the time the host takes the processor away counts as the thread's own.
std::vector<double> fixedWorkJitter()
{
    std::vector<double> times;
    volatile double sink = 0;
    for (int i = 0; i < 200; ++i) {
        const double start = TimedApplication::threadCpuMs();
        for (int k = 0; k < 400000; ++k)
            sink = sink + k * 0.5;
        times.push_back(TimedApplication::threadCpuMs() - start);
        bench::processFor(20);
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 20;
    std::string file, key = "playback";
    bool firstLoop = false;
    int firstLoops = 3;
    int typing = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max(0.05, std::atof(argv[++i]));
        else if (arg == "--key" && i + 1 < argc)
            key = argv[++i];
        else if (arg == "--typing" && i + 1 < argc)
            typing = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--first-loop")
            firstLoop = true;
        else if (arg == "--loops" && i + 1 < argc)
            firstLoops = std::max(1, std::atoi(argv[++i]));
        else
            file = arg;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--key K] [--first-loop [--loops L]] [--typing N] FILE\n",
                     argv[0]);
        return 2;
    }
    TimedApplication app(argc, argv);
    tilvane::setUpApplication();
    bench::ProgramWindow program;
    if (!program.open())
        return 1;
    tilvane::PictureBox *canvas = program.canvas();
    const auto out = [&key](const char *name, double value) { bench::result(key + "." + name, value); };

    const Phase idle = measureInParts(app, program, seconds);
    // The same window minimised with no picture: what the minimised phase
    // below is held against (the caret's timer goes on ticking in both).
    program.window->showMinimized();
    bench::processFor(200);
    const auto beforeIdleMinimised = cpuByThread();
    const Phase idleMinimised = measureInParts(app, program, seconds);
    const std::string idleMinimisedThreads = cpuByThreadSince(beforeIdleMinimised);
    program.window->showNormal();
    program.window->activateWindow();
    bench::processFor(200);

    const double loadStart = bench::nowMs();
    program.choosePicture(QFileInfo(QString::fromStdString(file)).absoluteFilePath());
    const double loadMs = bench::nowMs() - loadStart;
    if (!canvas->isAnimated()) {
        std::fprintf(stderr, "%s: the canvas does not play it\n", file.c_str());
        return 1;
    }
    const std::size_t frames = canvas->player()->frameCount();
    std::printf("%s: %zu frames of %dx%d, loaded in %.0f ms\n", file.c_str(), frames,
                canvas->player()->pictureSize().width(), canvas->player()->pictureSize().height(), loadMs);
    out("frames", double(frames));

    std::vector<double> guiFrames, guiCpuFrames, madeCpuFrames;
    if (firstLoop) {
        // Until the last frame has been shown and the first is back; a
        // minute more than the loop's length at most.
        const auto firstLoopPhase = [&] {
            bool reachedEnd = false;
            return measure(app, program, 60.0 + double(frames) * 0.1, [&] {
                if (canvas->currentFrame() + 1 == frames)
                    reachedEnd = true;
                return reachedEnd && canvas->currentFrame() == 0;
            });
        };
        const Phase loop = firstLoopPhase();
        // The same file chosen again: a new player makes every frame anew.
        std::vector<Phase> made{loop};
        for (int again = 1; again < firstLoops; ++again) {
            program.choosePicture(QFileInfo(QString::fromStdString(file)).absoluteFilePath());
            made.push_back(firstLoopPhase());
            std::printf("first loop again: GUI thread CPU per frame: median %.3f ms, max %.3f ms\n",
                        bench::median(made.back().guiCpuPerFrame), maxOf(made.back().guiCpuPerFrame));
        }
        std::size_t slowest = 0;
        madeCpuFrames = leastOfRuns(made, &slowest);
        std::printf("each frame's least of %d first loop(s): max %.3f ms (frame %zu)\n", firstLoops,
                    maxOf(madeCpuFrames), slowest);
        std::printf("first loop %6.3f %% CPU in %.1f s; GUI per frame: median %.3f ms, max %.3f ms (%zu frames)\n",
                    loop.cpuPercent, loop.seconds, bench::median(loop.guiPerFrame), maxOf(loop.guiPerFrame),
                    loop.guiPerFrame.size());
        std::printf("           95th percentile %.3f ms; longest event: %s\n",
                    bench::percentile(loop.guiPerFrame, 0.95), loop.longest.c_str());
        std::printf("           GUI thread CPU per frame: median %.3f ms, max %.3f ms\n",
                    bench::median(loop.guiCpuPerFrame), maxOf(loop.guiCpuPerFrame));
        out("first_loop_cpu_pct", loop.cpuPercent);
        out("first_loop_s", loop.seconds);
        out("first_loop_gui_median_ms", bench::median(loop.guiPerFrame));
        out("first_loop_gui_max_ms", maxOf(loop.guiPerFrame));
        // The frame on which the loop was started also held the load.
        guiFrames.insert(guiFrames.end(), loop.guiPerFrame.begin() + std::min<std::size_t>(1, loop.guiPerFrame.size()),
                         loop.guiPerFrame.end());
        guiCpuFrames.insert(guiCpuFrames.end(),
                            loop.guiCpuPerFrame.begin() + std::min<std::size_t>(1, loop.guiCpuPerFrame.size()),
                            loop.guiCpuPerFrame.end());
    }
    const Phase playing = measureInParts(app, program, seconds);
    guiFrames.insert(guiFrames.end(), playing.guiPerFrame.begin(), playing.guiPerFrame.end());
    guiCpuFrames.insert(guiCpuFrames.end(), playing.guiCpuPerFrame.begin(), playing.guiCpuPerFrame.end());

    std::vector<double> latencies;
    if (typing > 0) {
        // Zoomed a notch first, so the cache starts afresh and the keys fall
        // while frames are being made again.
        canvas->zoomBy(1.1, QPointF(51, 51));
        // Keys a typist's pace apart, so frames fall between and on them.
        latencies = bench::typeIntoFirstEditBox(program, typing, 37);
        if (latencies.empty()) {
            std::fprintf(stderr, "typing while it played failed\n");
            return 1;
        }
    }

    program.window->showMinimized();
    bench::processFor(200);
    const bool pausedMinimised = !canvas->isPlaying();
    const auto beforeMinimised = cpuByThread();
    const Phase minimised = measureInParts(app, program, seconds);
    const std::string minimisedThreads = cpuByThreadSince(beforeMinimised);

    program.window->showNormal();
    bench::processFor(200);
    program.window->hide();
    bench::processFor(200);
    const bool pausedHidden = !canvas->isPlaying();
    const Phase hidden = measureInParts(app, program, seconds);

    std::printf("idle      %6.3f %% CPU, %4d canvas paints in %.1f s; minimised %6.3f %% CPU\n", idle.cpuPercent,
                idle.paints, seconds, idleMinimised.cpuPercent);
    std::printf("playing   %6.3f %% CPU, %4d canvas paints; GUI per frame: median %.3f ms, max %.3f ms\n",
                playing.cpuPercent, playing.paints, bench::median(playing.guiPerFrame), maxOf(playing.guiPerFrame));
    std::printf("          95th percentile %.3f ms; longest event: %s\n", bench::percentile(playing.guiPerFrame, 0.95),
                playing.longest.c_str());
    std::printf("          GUI thread CPU per frame: median %.3f ms, max %.3f ms\n", bench::median(playing.guiCpuPerFrame),
                maxOf(playing.guiCpuPerFrame));
    if (typing > 0)
        std::printf("typing    %d keys while playing: median %.3f ms, 90th percentile %.3f ms, worst %.3f ms\n",
                    typing, bench::median(latencies), bench::percentile(latencies, 0.9),
                    bench::percentile(latencies, 1.0));
    std::printf("minimised %6.3f %% CPU, %4d canvas paints, %zu frames composed%s\n", minimised.cpuPercent,
                minimised.paints, minimised.composed, pausedMinimised ? "" : " (the player did not pause)");
    std::printf("          CPU by thread over the whole phase: %s\n"
                "          (the window minimised with no picture: %s)\n",
                minimisedThreads.c_str(), idleMinimisedThreads.c_str());
    std::printf("hidden    %6.3f %% CPU, %4d canvas paints, %zu frames composed%s\n", hidden.cpuPercent,
                hidden.paints, hidden.composed, pausedHidden ? "" : " (the player did not pause)");
    out("idle_cpu_pct", idle.cpuPercent);
    out("idle_minimised_cpu_pct", idleMinimised.cpuPercent);
    out("playing_cpu_pct", playing.cpuPercent);
    out("playing_fps", playing.paints / playing.seconds);
    out("gui_frame_median_ms", bench::median(guiFrames));
    out("gui_frame_max_ms", maxOf(guiFrames));
    out("gui_frame_p95_ms", bench::percentile(guiFrames, 0.95));
    out("gui_cpu_frame_median_ms", bench::median(guiCpuFrames));
    out("gui_cpu_frame_max_ms", maxOf(guiCpuFrames));
    if (!madeCpuFrames.empty())
        out("gui_cpu_made_frame_max_ms", maxOf(madeCpuFrames));
    const std::vector<double> jitter = fixedWorkJitter();
    std::printf("this machine: a fixed computation's thread CPU time, median %.3f ms, 99th percentile %.3f ms, max %.3f ms\n",
                bench::median(jitter), bench::percentile(jitter, 0.99), maxOf(jitter));
    out("jitter_median_ms", bench::median(jitter));
    out("jitter_max_ms", maxOf(jitter));
    if (typing > 0) {
        out("typing_median_ms", bench::median(latencies));
        out("typing_p90_ms", bench::percentile(latencies, 0.9));
    }
    out("minimised_cpu_pct", minimised.cpuPercent);
    out("minimised_paints", minimised.paints);
    out("minimised_still", double(minimised.paints) + double(minimised.composed));
    out("hidden_cpu_pct", hidden.cpuPercent);
    out("hidden_paints", hidden.paints);
    out("hidden_still", double(hidden.paints) + double(hidden.composed));
    return 0;
}
