#pragma once
// The real main window, built from the built-in definition with the real
// handlers, in an application set up as the program's start-up sets it up.
// Only the open-file dialog is scripted: it answers with a path at once.

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "platform/QtPlatform.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>
#include <optional>

class QWidget;

namespace tilvane {
class PictureBox;
}

namespace bench {

class BenchPlatform : public tilvane::QtPlatform {
public:
    QString nextFile; // the open-file dialog's answer; empty: cancelled
    QString nextSaveFile; // the save-file dialog's answer; empty: the real dialog
    int messages = 0;
    std::optional<QString> openFileName(QWidget *owner, const QString &preselected) override;
    std::optional<QString> saveFileName(QWidget *owner, const QString &suggested, const QString &filter) override;
    void messageBox(QWidget *owner, const QString &caption, const QString &text,
                    tilvane::MessageIcon icon) override;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Only paints for which counts() is true are counted, when it is given.
    explicit PaintCounter(QWidget *widget, std::function<bool()> counts = {});
    ~PaintCounter() override;
    int count() const { return count_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> widget_;
    std::function<bool()> counts_;
    int count_ = 0;
};

struct ProgramWindow {
    BenchPlatform platform;
    std::unique_ptr<tilvane::MainWindow> window;

    // Builds and shows the window and waits until it has been painted and
    // its start-up events are over. False when that fails.
    bool open();
    tilvane::PictureBox *canvas() const;
    template <class T> T *control(const QString &name) const { return window->control<T>(name); }
    // Clicks the background picture button with the dialog answering path.
    void choosePicture(const QString &path);
};

// Focuses the first edit box, gives it startText and types keys keys into it
// as the platform delivers them (through the window, the key step and the
// edit box): a line of letters, then Backspace back to startText, over and
// over. Each key is timed from its press to the end of the event processing
// in which overlay 1 was repainted; pauseMs of events follow each, and
// overlay 1 must then show exactly what the edit box holds. Empty on any
// failure, said on standard error.
std::vector<double> typeIntoFirstEditBox(ProgramWindow &program, int keys, double pauseMs,
                                         const QString &startText = QString());

// Chooses path with the picture button in a freshly opened real window and
// times it: to the canvas's first paint of the picture, or, with
// mayShowNothing, to the handler's end when no picture is shown (a refused
// file). Needs a QApplication; ok is false when the window did not open or a
// picture that should show did not paint.
struct WindowLoad {
    bool ok = false;
    bool shown = false;
    double loadMs = 0;
    double handlerMs = 0;
    double repeatMs = 0; // the same file chosen again in the same window (median of three), when asked
    long hwmKb = 0;
    long baseKb = 0;
    QRect rect;
};
WindowLoad loadPictureInWindow(const QString &path, bool mayShowNothing = false, bool repeat = false);
// Prints load_ms, handler_ms, repeat_ms (when measured), hwm_kb, base_hwm_kb and shown WxH for the parent to read.
int printWindowLoad(const WindowLoad &load);

// Processes events until done() or the timeout; true when done.
bool processUntil(const std::function<bool()> &done, double timeoutMs);
// Processes events for a while (e.g. to let deferred work run out).
void processFor(double ms);

} // namespace bench
