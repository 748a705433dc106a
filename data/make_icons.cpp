// Draws the application icon as PNGs for the desktop's hicolor theme, one
// per size, into <folder>/<N>x<N>/tilvane.png. The shapes are those of the
// window icon the program draws at start-up (and of tilvane.svg), so the
// launcher, the task bar and the window show the same picture.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal m = size / 16.0;
    p.setBrush(QColor(58, 110, 165));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0.5 * m, 0.5 * m, size - m, size - m), 2.5 * m, 2.5 * m);
    p.setBrush(QColor(250, 250, 250));
    p.drawEllipse(QRectF(5.5 * m, 2.5 * m, 5 * m, 5 * m));
    QPainterPath shoulders;
    shoulders.addRoundedRect(QRectF(3 * m, 8 * m, 10 * m, 5 * m), 2.5 * m, 2.5 * m);
    p.drawPath(shoulders);
    p.setBrush(QColor(230, 60, 60));
    p.drawRect(QRectF(1.5 * m, 11.5 * m, 13 * m, 3 * m));
    return image;
}

} // namespace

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
        if (!root.mkpath(folder) || !drawIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
