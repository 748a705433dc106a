#pragma once
// Shared by the tests: the real window, built from the real definition, on a
// scripted platform.

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "ScriptedPlatform.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

namespace tilvane::test {

struct TestWindow {
    ScriptedPlatform platform;
    std::unique_ptr<MainWindow> window;

    // Builds the window; shown and active unless show is false.
    static std::unique_ptr<TestWindow> create(bool show = true);
    template <class T> T *control(const QString &name) const { return window->control<T>(name); }
};

// Waits until the canvas has no picture load going on: a picture chosen,
// dropped, pasted or given as the argument is decoded off the GUI thread.
bool waitForLoads(QWidget *canvas, int timeoutMs = 20000);

// What the screen really shows of widget once pending paints are done: the
// pixels of its window's backing store, not a fresh render of the widget.
QImage shownOnScreen(QWidget *widget);

// Makes a file or folder read-only (on) or writable again (off) in a way that
// holds for root too (tests run as root in CI, where mode bits do not stop
// writes): the immutable flag. False when the file system cannot do that.
bool setReadOnly(const QString &path, bool on);

// A file's bytes (empty when it cannot be read), and bytes written whole to a file.
QByteArray readAll(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

// Number of pixels of image that differ from colour.
int countPixelsNot(const QImage &image, QRgb colour, const QRect &area = QRect());

} // namespace tilvane::test
