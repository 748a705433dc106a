#pragma once
// Start-up and shutdown: program folder as current directory, read the
// window definition, build, run the loop, run the exit step once.

#include "app/MainWindow.h"
#include "core/WindowDefinition.h"

#include <QByteArray>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace tilvane {

class Platform;

// A clean-up routine registered during start-up and run exactly once.
class ExitStep {
public:
    void registerStep(std::function<void()> step) { step_ = std::move(step); }
    void runOnce();
    int timesRun() const { return timesRun_; }

private:
    std::function<void()> step_;
    int timesRun_ = 0;
};

struct StartupOptions {
    // The definition's bytes; nullopt when it could not be read at all.
    std::optional<QByteArray> definition;
    // The same already read, when start-up could do that ahead (then the
    // bytes above are not read again).
    std::optional<WindowDefinition> parsedDefinition;
    // The application's icon is set only once the window has painted.
    bool iconAfterFirstPaint = false;
    bool runLoop = true;
    // Registered as the exit step once the definition has been read.
    std::function<void()> exitRoutine;
    // What the program adds to the built window beyond its definition (menus,
    // shortcuts, drops), before it is shown.
    std::function<void(MainWindow &)> windowActions;
};

inline constexpr int kFatalExitCode = -1;

// Runs the program inside an existing QApplication: returns 0 after the
// window has been closed, or -1 after the fatal error box (its reason also
// written to standard error).
int runProgram(Platform &platform, const StartupOptions &options, const HandlerTable &handlers,
               ExitStep &exitStep);

// Style, icon, font substitutions and the Qt translation, as the program
// runs with them; the tests and benchmarks set up their application alike.
// Without the icon, the program sets it once its window has painted.
void setUpApplication(bool withIcon = true);

// What start-up does on a second thread while the application connects to
// the display: fontconfig reads its configuration and caches (Qt's font
// database then finds them ready) and the window definition is read and
// parsed. Made before the QApplication, joined before anything asks for a
// font or the definition.
class StartupWarmUp {
public:
    // whenRead runs on the warm-up thread once the definition is read (tests
    // hold the thread there).
    explicit StartupWarmUp(std::function<void()> whenRead = {});
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

    void join();
    // Valid once joined: the definition's bytes (empty when unreadable) and
    // the same parsed (nullopt when it does not parse).
    QByteArray source;
    std::optional<WindowDefinition> parsed;

private:
    std::thread thread_;
};

// Makes the folder holding the program file the current directory.
void enterProgramFolder(const char *argv0);

// The whole life of the process, from main(): the handlers the window
// definition may name, and the routine the exit step runs.
int startup(int argc, char **argv, const HandlerTable &handlers, std::function<void()> exitRoutine,
            std::function<void(MainWindow &)> windowActions);

} // namespace tilvane
