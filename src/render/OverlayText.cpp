#include "render/OverlayText.h"

#include "core/Colour.h"
#include "core/FontRecord.h"

#include <QPainter>

namespace tilvane::render {

int layoutFlags(const OverlayLook &look)
{
    int flags = Qt::TextDontClip | Qt::TextShowMnemonic;
    flags |= look.hAlign == 1 ? Qt::AlignHCenter : look.hAlign == 2 ? Qt::AlignRight : Qt::AlignLeft;
    if (look.wordWrap == 1) {
        // Wrapped text always starts at the top, whatever the vertical alignment.
        flags |= Qt::TextWordWrap | Qt::AlignTop;
    } else {
        flags |= Qt::TextSingleLine;
        flags |= look.vAlign == 1 ? Qt::AlignVCenter : look.vAlign == 2 ? Qt::AlignBottom : Qt::AlignTop;
    }
    return flags;
}

QFont drawingFontOf(const OverlayLook &look) { return drawingFont(look.fontRecord, look.baseFont); }

void drawOverlayText(QPainter &painter, const OverlayLook &look)
{
    if (look.caption.isEmpty())
        return;
    QString text = look.caption;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    painter.save();
    painter.setFont(drawingFontOf(look));
    const int flags = layoutFlags(look);
    QRect rect(0, 0, look.rect.width(), look.rect.height());
    switch (look.effect) {
    case 1:
        painter.setPen(Qt::white);
        painter.drawText(rect.translated(1, 1), flags, text);
        break;
    case 2:
        painter.setPen(Qt::white);
        painter.drawText(rect, flags, text);
        rect.translate(1, 1);
        break;
    case 3:
        painter.setPen(Qt::black);
        painter.drawText(rect.translated(2, 2), flags, text);
        break;
    default:
        break;
    }
    painter.setPen(toQColor(look.colour));
    painter.drawText(rect, flags, text);
    painter.restore();
}

} // namespace tilvane::render
