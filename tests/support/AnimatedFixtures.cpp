/*
 * Builds animated test pictures as GIF bytes through GifBuilder, and turns a GIF on disk into a
 * WebP file with the gif2webp tool.
 */
#include "AnimatedFixtures.h"

#include "FixtureWriters.h"

#include <QFileInfo>
#include <QProcess>
#include <QRect>

namespace tilvane::fixtures {

QByteArray layeredGif(QSize size, const std::vector<int> &delaysCs, int loops, int restoredFrame)
{
    const QList<QRgb> palette{kGroundRgb, qRgb(230, 40, 40), qRgb(250, 220, 30), qRgb(255, 255, 255)};
    GifBuilder gif(size.width(), size.height(), palette);
    if (loops >= 0)
        gif.loop(loops);
    // Squares are a fifth of the shorter side, at least 2 pixels: 20 for a 100 × 100 picture.
    const int side = std::max(2, std::min(size.width(), size.height()) / 5);
    for (std::size_t i = 0; i < delaysCs.size(); ++i) {
        const int frame = int(i);
        // Only restoredFrame gets disposal 3; every other frame uses 1.
        gif.control(frame == restoredFrame ? 3 : 1, delaysCs[i]);
        if (frame == 0) {
            gif.image(QRect(QPoint(0, 0), size), filled(size.width() * size.height(), 0));
            continue;
        }
        const int travel = std::max(1, std::min(size.width(), size.height()) - side);
        // Each frame steps two thirds of a side down the diagonal, wrapping within travel: at 100
        // × 100, frames 1 and 2 sit at 13 and 26, so the squares overlap.
        const int at = (frame * side * 2 / 3) % travel;
        gif.image(QRect(at, at, side, side), filled(side * side, 1 + (frame - 1) % 3));
    }
    return gif.finish();
}

QByteArray manyFrameGif(int frames, QSize screen)
{
    const QList<QRgb> palette{qRgb(20, 160, 90), qRgb(250, 250, 250), qRgb(0, 0, 0), qRgb(200, 0, 0)};
    GifBuilder gif(screen.width(), screen.height(), palette);
    gif.loop(0);
    gif.control(1, 0);
    gif.image(QRect(QPoint(0, 0), screen), filled(screen.width() * screen.height(), 0));
    for (int i = 1; i < frames; ++i) {
        gif.control(1, 0);
        // Frame i sets the pixel at column i mod width and row i div width, wrapping back to the
        // top at the bottom.
        gif.image(QRect(i % screen.width(), (i / screen.width()) % screen.height(), 1, 1), {1 + i % 3});
    }
    return gif.finish();
}

QString webpFromGif(const QString &gifPath)
{
    const QFileInfo gif(gifPath);
    const QString webp = gif.absolutePath() + QLatin1Char('/') + gif.completeBaseName() + QStringLiteral(".webp");
    QProcess convert;
    convert.start(QStringLiteral("gif2webp"), {QStringLiteral("-quiet"), gifPath, QStringLiteral("-o"), webp});
    // Waits a minute at most; a timeout, crash or non-zero exit gives an empty path.
    if (!convert.waitForFinished(60000) || convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0)
        return QString();
    return webp;
}

} // namespace tilvane::fixtures
