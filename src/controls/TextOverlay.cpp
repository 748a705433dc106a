#include "controls/TextOverlay.h"


#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace tilvane {

TextOverlay::TextOverlay(QWidget *parent) : QWidget(parent)
{
    // No background of its own: Qt paints the parent and lower siblings first.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void TextOverlay::setLeft(int value)
{
    value = std::clamp(value, -kMaxCoordinate, kMaxCoordinate);
    if (value != x())
        move(value, y());
}

void TextOverlay::setTop(int value)
{
    value = std::clamp(value, -kMaxCoordinate, kMaxCoordinate);
    if (value != y())
        move(x(), value);
}

void TextOverlay::setPlace(int left, int top, int width, int height)
{
    setGeometry(std::clamp(left, -kMaxCoordinate, kMaxCoordinate), std::clamp(top, -kMaxCoordinate, kMaxCoordinate),
                std::clamp(width, 0, kMaxCoordinate), std::clamp(height, 0, kMaxCoordinate));
}

void TextOverlay::setCaption(const QString &text)
{
    caption_ = text;
    refresh();
}

void TextOverlay::setTextColour(std::uint32_t colour)
{
    textColour_ = colour;
    refresh();
}

void TextOverlay::setFontRecord(const std::optional<QByteArray> &record)
{
    fontRecord_ = record;
    refresh();
}

void TextOverlay::setEffect(int value)
{
    effect_ = std::clamp(value, 0, 3);
    refresh();
}

void TextOverlay::setOutline(bool on)
{
    outline_ = on;
    refresh();
}

void TextOverlay::setOutlineColour(std::uint32_t colour)
{
    outlineColour_ = colour & 0xFFFFFF;
    refresh();
}

void TextOverlay::setHorizontalAlignment(int value)
{
    hAlign_ = std::clamp(value, 0, 2);
    refresh();
}

void TextOverlay::setVerticalAlignment(int value)
{
    vAlign_ = std::clamp(value, 0, 2);
    refresh();
}

void TextOverlay::refresh()
{
    // Qt rebuilds the area from the bottom up (parent, lower siblings, this).
    update();
}

render::OverlayLook TextOverlay::look() const
{
    render::OverlayLook look;
    look.caption = caption_;
    look.colour = textColour_;
    look.fontRecord = fontRecord_;
    look.baseFont = font();
    look.effect = effect_;
    look.outline = outline_;
    look.outlineColour = outlineColour_;
    look.hAlign = hAlign_;
    look.vAlign = vAlign_;
    look.wordWrap = wordWrap_;
    look.rect = geometry();
    return look;
}

int TextOverlay::layoutFlags() const { return render::layoutFlags(look()); }

QFont TextOverlay::effectiveFont() const { return render::drawingFontOf(look()); }

void TextOverlay::paintEvent(QPaintEvent *)
{
    if (caption_.isEmpty())
        return;
    QPainter painter(this);
    render::drawOverlayText(painter, look());
}

} // namespace tilvane
