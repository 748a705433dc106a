// Draws the application icon as PNGs for the desktop's hicolor theme, one
// per size, into <folder>/<N>x<N>/tilvane.png, with the drawing the window
// icon uses (and tilvane.svg matches), so the launcher, the task bar and the
// window show the same picture.

#include "core/ApplicationIcon.h"

#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1").arg(size);
        const QString path = root.filePath(folder + QStringLiteral("/tilvane.png"));
        if (!root.mkpath(folder) || !tilvane::drawApplicationIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
