/*
 * Keeps a text label's settings either in its own layer or in one text of a document, and layer()
 * returns whichever applies. Setters either call the document's own edits or go through change(),
 * which copies the current layer, applies a lambda and writes the result back. In document mode,
 * the document's changed signal reaches follow(), which re-places and repaints the label. A text
 * set along the circle makes the widget cover its parent. The arc is laid out once in arc_ and
 * rebuilt only when the layer changes. Its ink is rendered lazily, and arcBounds_ remembers the
 * area to repaint next time.
 */
#include "controls/TextOverlay.h"

#include "core/Sizes.h"
#include "render/ArcText.h"
#include "render/OverlayText.h"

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
    // own_ starts with a non-empty caption, so a label with no document and no caption set still
    // draws text.
    own_.caption = QStringLiteral("透明标签");
}

void TextOverlay::setLayer(const render::TextLayer &layer)
{
    // Replaces every field at once; in document mode the whole layer goes to the document through
    // replaceText.
    change([&](render::TextLayer &l) { l = layer; });
}

void TextOverlay::showText(document::Document *document, int index)
{
    // Drops the link to the previous document, so its edits no longer reach follow for the old
    // index.
    if (document_)
        disconnect(document_, nullptr, this, nullptr);
    // A null document or an index the document lacks leaves the label on own_, with index -1; the
    // early return then skips placing and repainting.
    document_ = document && document->hasText(index) ? document : nullptr;
    index_ = document_ ? index : -1;
    if (!document_)
        return;
    connect(document_, &document::Document::changed, this, &TextOverlay::follow);
    placeAsLayer();
    // Recorded now, so the first repaintLook also clears what this arc covered.
    arcBounds_ = onArc() ? preparedArc().bounds() : QRect();
    update();
}

const render::TextLayer &TextOverlay::layer() const
{
    return document_ ? document_->text(index_) : own_;
}

template <class Change> void TextOverlay::change(Change change)
{
    // The lambda works on a copy, so own_ is untouched until the result is known to differ.
    render::TextLayer layer = this->layer();
    change(layer);
    if (document_) {
        // No placing or repainting here; in document mode that is done by follow when the document
        // signals the change.
        document_->replaceText(index_, layer);
        return;
    }
    // An edit that changes nothing costs no geometry or paint work.
    if (layer == own_)
        return;
    own_ = layer;
    placeAsLayer();
    repaintLook();
}

void TextOverlay::follow(const document::Change &change)
{
    // Other texts of the same document change without touching this label.
    if (change.text != index_)
        return;
    // Only the place and the arc setting move or resize the widget; every other field just
    // redraws.
    if (change.field == document::Field::Place || change.field == document::Field::Arc)
        placeAsLayer();
    repaintLook();
}

void TextOverlay::repaintLook()
{
    // Straight text keeps no arc cache; the cached layout and bounds are dropped so a later arc
    // starts fresh.
    if (!onArc()) {
        arcBounds_ = QRect();
        arc_.reset();
        // Qt rebuilds the area from the bottom up (parent, lower siblings, this).
        update();
        return;
    }
    // Along the circle only what the arc covered and covers now changes,
    // not the whole canvas the widget spans.
    const QRect now = preparedArc().bounds();
    // Bounds are in canvas pixels, and update wants widget pixels, hence the shift by -pos. An arc
    // at (10,10,50x20) moving to (40,10,50x20) repaints (10,10,80x20) in canvas pixels.
    update(arcBounds_.united(now).translated(-pos()));
    arcBounds_ = now;
}

const render::PreparedArc &TextOverlay::preparedArc() const
{
    // The layout is rebuilt only when its look differs from the current layer. Each rebuild makes
    // the cached ink stale.
    if (!arc_ || !(arc_->look() == layer())) {
        arc_ = std::make_unique<render::PreparedArc>(layer());
        arcInkMade_ = false;
    }
    return *arc_;
}

void TextOverlay::placeAsLayer()
{
    // An arc spans the whole parent, the canvas. Straight text, or an arc with no parent yet,
    // takes the layer's own rect.
    const QRect rect = onArc() && parentWidget() ? parentWidget()->rect() : layer().rect;
    // setGeometry is skipped when nothing moved, so no move or resize events are sent.
    if (geometry() != rect)
        setGeometry(rect);
}

const QImage &TextOverlay::arcInk() const
{
    if (!onArc()) {
        // One shared empty image answers for every straight text.
        static const QImage none;
        return none;
    }
    const render::PreparedArc &arc = preparedArc();
    if (!arcInkMade_) {
        // Rendered once per layout and kept until preparedArc builds a new one.
        arcInk_ = arc.ink();
        arcInkMade_ = true;
    }
    return arcInk_;
}

void TextOverlay::setLeft(int value)
{
    // The clamp happens before the comparison, so a value that clamps to the current left is a
    // no-op.
    value = std::clamp(value, -kMaxCoordinate, kMaxCoordinate);
    if (value == left())
        return;
    // A move edit carries only the new corner; the other fields stay as the document has them.
    if (document_)
        document_->moveText(index_, QPoint(value, top()));
    else
        change([&](render::TextLayer &l) { l.rect.moveLeft(value); });
}

void TextOverlay::setTop(int value)
{
    value = std::clamp(value, -kMaxCoordinate, kMaxCoordinate);
    if (value == top())
        return;
    if (document_)
        document_->moveText(index_, QPoint(left(), value));
    else
        change([&](render::TextLayer &l) { l.rect.moveTop(value); });
}

void TextOverlay::setPlace(int left, int top, int width, int height)
{
    // Negative width or height becomes 0, an empty label.
    const QRect rect(std::clamp(left, -kMaxCoordinate, kMaxCoordinate), std::clamp(top, -kMaxCoordinate, kMaxCoordinate),
                     std::clamp(width, 0, kMaxCoordinate), std::clamp(height, 0, kMaxCoordinate));
    change([&](render::TextLayer &l) { l.rect = rect; });
}

void TextOverlay::setCaption(const QString &text)
{
    if (document_)
        document_->setCaption(index_, text);
    else
        change([&](render::TextLayer &l) { l.caption = text; });
}

void TextOverlay::setTextColour(std::uint32_t colour)
{
    if (document_)
        document_->setTextColour(index_, colour);
    else
        change([&](render::TextLayer &l) { l.colour = colour; });
}

std::optional<QByteArray> TextOverlay::fontRecord() const
{
    const auto &font = layer().font;
    return font ? std::optional<QByteArray>(font->serialise()) : std::nullopt;
}

void TextOverlay::setFontRecord(const std::optional<QByteArray> &record)
{
    // A record of any other length than 60 bytes is the default GUI font.
    const std::optional<FontRecord> font = record ? FontRecord::parse(*record) : std::nullopt;
    if (document_)
        document_->setFont(index_, font);
    else
        change([&](render::TextLayer &l) { l.font = font; });
}

void TextOverlay::setEffect(int value)
{
    const render::TextEffect effect = render::textEffectFromNumber(value);
    if (document_)
        document_->setEffect(index_, effect);
    else
        change([&](render::TextLayer &l) { l.effect = effect; });
}

void TextOverlay::setOutline(bool on)
{
    if (document_)
        document_->setOutline(index_, on);
    else
        change([&](render::TextLayer &l) { l.outline = on; });
}

void TextOverlay::setOutlineColour(std::uint32_t colour)
{
    if (document_)
        document_->setOutlineColour(index_, colour);
    else
        change([&](render::TextLayer &l) { l.outlineColour = colour & 0xFFFFFF; });
}

void TextOverlay::setHorizontalAlignment(int value)
{
    // Both modes go through change(): in document mode the whole layer is replaced. Values are
    // clamped to 0..2.
    change([&](render::TextLayer &l) { l.hAlign = std::clamp(value, 0, 2); });
}

void TextOverlay::setVerticalAlignment(int value)
{
    change([&](render::TextLayer &l) { l.vAlign = std::clamp(value, 0, 2); });
}

void TextOverlay::setWordWrap(int value)
{
    // Only the value 1 means yes.
    change([&](render::TextLayer &l) { l.wordWrap = value == 1; });
}

int TextOverlay::layoutFlags() const { return render::layoutFlags(layer()); }

QFont TextOverlay::effectiveFont() const
{
    // A label without a document also feeds the widget's own font() to drawingFontOf.
    return document_ ? render::drawingFontOf(layer()) : render::drawingFontOf(layer(), font());
}

bool TextOverlay::event(QEvent *event)
{
    // The builder moves each overlay into the canvas after it is made; an
    // arc covers its new parent.
    if (event->type() == QEvent::ParentChange)
        placeAsLayer();
    return QWidget::event(event);
}

void TextOverlay::paintEvent(QPaintEvent *)
{
    const render::TextLayer &shown = layer();
    // An empty caption draws nothing, along the circle too.
    if (shown.caption.isEmpty())
        return;
    QPainter painter(this);
    if (onArc()) {
        // In the canvas's coordinates, bounded by the square as the renderer bounds it.
        painter.translate(-pos());
        painter.setClipRect(QRect(0, 0, kCanvasSide, kCanvasSide), Qt::IntersectClip);
        preparedArc().draw(painter);
        return;
    }
    // Document texts are drawn from the layer alone; own-settings labels also get the widget's
    // font.
    if (document_)
        render::drawOverlayText(painter, shown);
    else
        render::drawOverlayText(painter, shown, font());
}

} // namespace tilvane
