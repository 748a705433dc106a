/*
 * Paints an etched frame whose top edge runs through the middle of the caption's text line, then
 * clears a strip of button colour behind the caption and draws it over the line. The setters store
 * their value and schedule a repaint.
 */
#include "controls/GroupBox.h"

#include "core/Colour.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <qdrawutil.h>

namespace tilvane {
GroupBox::GroupBox(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void GroupBox::setCaption(const QString &text)
{
    caption_ = text;
    update();
}

void GroupBox::setCaptionAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void GroupBox::setCaptionColour(std::uint32_t colour)
{
    captionColour_ = colour;
    update();
}

void GroupBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // Half the font's line height: with a height of 16 the frame starts at y 8 and is height() - 8
    // tall.
    const int lineY = metrics.height() / 2;
    // The etched frame, set down to the middle of the caption's line.
    qDrawShadeRect(&painter, QRect(0, lineY, width(), height() - lineY), palette(), true, 1, 0);
    if (caption_.isEmpty())
        return;
    // Capped to leave 8 pixels each side, and at 0 for very narrow boxes: a 100-wide box with a
    // 120-wide caption gets 84.
    const int textWidth = std::min(metrics.horizontalAdvance(caption_), std::max(0, width() - 16));
    int textX = 8;
    // Left by default at x 8; centred, a 50-wide caption in a 200-wide box starts at 75; right, it
    // ends 8 pixels from the edge.
    if (alignment_ & Qt::AlignHCenter)
        textX = (width() - textWidth) / 2;
    else if (alignment_ & Qt::AlignRight)
        textX = width() - 8 - textWidth;
    const QRect textRect(textX, 0, textWidth, metrics.height());
    // Two pixels either side of the text are cleared too, so the frame line stops short of the
    // caption.
    painter.fillRect(textRect.adjusted(-2, 0, 2, 0), palette().color(QPalette::Button));
    painter.setPen(toQColor(captionColour_));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
}

} // namespace tilvane
