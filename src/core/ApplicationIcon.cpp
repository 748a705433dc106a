/*
 * Paints the icon into a transparent premultiplied square of the given side: a rounded blue tile,
 * a white head and shoulders, and a red band across the lower part.
 */
#include "core/ApplicationIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace tilvane {

QImage drawApplicationIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 16-unit grid scaled by m; a 32-pixel icon has m = 2.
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

} // namespace tilvane
