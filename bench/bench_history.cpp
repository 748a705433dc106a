// Undo, redo and recovery in the real window with the 6000 × 4000 photo
// framed: the GUI thread's time of an undo and a redo of a text move (to the
// end of the events that repaint it) and of a picture change (to the canvas
// painted with the other picture) against loading the photo; the memory
// 200 steps of text moves hold; typing while recovery writes.
//
// bench_history [--runs N] [--keys N] PHOTO OTHER_PICTURE

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "handlers/ProjectActions.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tilvane::names::kTextSlots;

// Wall time of action and the events it causes, to the canvas's paint.
double timed(const std::function<void()> &action, QWidget *painted)
{
    bench::PaintCounter paints(painted);
    const double start = bench::nowMs();
    action();
    bench::processUntil([&] { return paints.count() > 0; }, 30000);
    return bench::nowMs() - start;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 15, keys = 200;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--keys" && i + 1 < argc)
            keys = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(arg);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: bench_history [--runs N] [--keys N] PHOTO OTHER_PICTURE\n");
        return 2;
    }
    // Recovery writes where the user's would not be touched.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    QApplication app(argc, argv);
    tilvane::setUpApplication();
    bench::ProgramWindow program;
    if (!program.open())
        return 1;
    tilvane::installRecovery(*program.window, false);
    tilvane::PictureBox *canvas = program.canvas();
    auto *overlay = program.control<tilvane::TextOverlay>(tilvane::names::kOverlay1);
    const QString photo = QFileInfo(QString::fromStdString(files[0])).absoluteFilePath();
    const QString other = QFileInfo(QString::fromStdString(files[1])).absoluteFilePath();

    // Loading the photo, the reference for a picture change.
    std::vector<double> loads;
    for (int i = 0; i < std::max(3, runs / 3); ++i)
        loads.push_back(timed([&] { program.choosePicture(i % 2 ? other : photo); }, canvas));
    program.choosePicture(photo);
    bench::processFor(200);
    // Framed: filled and zoomed, as a person would leave it.
    tilvane::decode::Framing framing = canvas->framing();
    framing.start = tilvane::decode::FramingStart::Fill;
    framing.zoom = 2.0;
    canvas->setFraming(framing);
    bench::processFor(500);

    // A text move, undone and redone.
    tilvane::document::History &history = program.window->history();
    program.control<QRadioButton>(kTextSlots[0].radio)->setChecked(true);
    std::vector<double> undoMove, redoMove;
    for (int i = 0; i < runs; ++i) {
        program.window->document().moveText(0, overlay->pos() + QPoint(2, 0));
        program.window->document().setBackground(i % 2 ? 0x00808080 : 0x00808081); // ends the run of moves
        bench::processFor(20);
        history.undo(); // the background
        bench::processFor(20);
        undoMove.push_back(timed([&] { history.undo(); }, overlay));
        redoMove.push_back(timed([&] { history.redo(); }, overlay));
        bench::processFor(20);
    }

    // A picture change, undone and redone.
    std::vector<double> undoPicture, redoPicture;
    for (int i = 0; i < std::max(3, runs / 3); ++i) {
        program.choosePicture(other);
        bench::processFor(100);
        undoPicture.push_back(timed([&] { history.undo(); }, canvas));
        bench::processFor(100);
        redoPicture.push_back(timed([&] { history.redo(); }, canvas));
        bench::processFor(100);
        history.undo();
        bench::processFor(100);
    }

    // 200 steps of text moves (the two texts in turn, so none merge).
    bench::processFor(300);
    const long before = bench::statusKb("VmRSS:");
    for (int i = 0; i < 200; ++i) {
        const int slot = i % 2;
        const QPoint place = program.window->document().text(slot).rect.topLeft();
        program.window->document().moveText(slot, place + QPoint(i % 4 < 2 ? 2 : -2, 0));
        QCoreApplication::processEvents();
    }
    bench::processFor(1500);
    const long after = bench::statusKb("VmRSS:");

    // Typing with recovery writing behind it.
    const std::vector<double> typing = bench::typeIntoFirstEditBox(program, keys, 5);
    if (typing.empty())
        return 1;

    const double load = bench::median(loads);
    std::printf("undo of a text move: median %.3f ms; redo %.3f ms\n", bench::median(undoMove), bench::median(redoMove));
    std::printf("undo of a picture change: median %.1f ms, redo %.1f ms; loading the photo %.1f ms\n",
                bench::median(undoPicture), bench::median(redoPicture), load);
    std::printf("200 steps of text moves: %.2f MB more resident (%ld steps held)\n", (after - before) / 1024.0,
                long(history.undoCount()));
    std::printf("typing with recovery: median %.3f ms, 90th percentile %.3f ms\n", bench::median(typing),
                bench::percentile(typing, 0.9));
    bench::result("history.undo_move_ms", bench::median(undoMove));
    bench::result("history.redo_move_ms", bench::median(redoMove));
    bench::result("history.undo_picture_ms", bench::median(undoPicture));
    bench::result("history.redo_picture_ms", bench::median(redoPicture));
    bench::result("history.load_ms", load);
    bench::result("history.undo_picture_over_load", bench::median(undoPicture) / load);
    bench::result("history.redo_picture_over_load", bench::median(redoPicture) / load);
    bench::result("history.moves200_mb", (after - before) / 1024.0);
    bench::result("history.typing_median_ms", bench::median(typing));
    bench::result("history.typing_p90_ms", bench::percentile(typing, 0.9));
    return 0;
}
