// The start-up references: the least a Qt Widgets program does to show a
// window of the main window's outer size, and (with --text) the same window
// showing the canvas's two lines of Chinese text in the same faces (宋体 as
// the program maps it, and the face it uses for the default GUI font), which
// is what any window with that text pays for on top (the font database, the
// font files, the glyphs).

#include "core/StartupTrace.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char **argv)
{
    tilvane::traceStartupStep("main");
    QApplication app(argc, argv);
    tilvane::traceStartupStep("application");
    QWidget window;
    window.resize(390, 280);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        QFont::insertSubstitution(QStringLiteral("宋体"), QStringLiteral("AR PL UMing CN"));
        auto *first = new QLabel(QStringLiteral("文字1"), &window);
        QFont song(QStringLiteral("宋体"));
        song.setPixelSize(12);
        first->setFont(song);
        first->move(32, 33);
        auto *second = new QLabel(QStringLiteral("文字2"), &window);
        QFont gui(QStringLiteral("WenQuanYi Micro Hei"));
        gui.setPixelSize(12);
        second->setFont(gui);
        second->move(32, 56);
    }
    window.show();
    tilvane::traceStartupStep("shown");
    return QApplication::exec();
}
