#include "render/OverlayText.h"

#include "core/Colour.h"
#include "core/FontRecord.h"
#include "render/CaptionShaping.h"
#include "render/EmojiSequences.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace tilvane::render {
namespace {

struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
};

// A caption laid out line by line as QPainter::drawText places it, with the
// emoji sequences given the colour emoji font; it draws the whole text, the
// text without the emoji, or the outline of that text.
class CaptionLayout {
public:
    CaptionLayout(const PreparedCaption &caption, const std::vector<EmojiSequence> &emoji, const QFont &font,
                  int flags, const QRectF &rect, QPainter &painter)
        : layout_(caption.text, font, painter.device())
    {
        QList<QTextLayout::FormatRange> formats = caption.underlines;
        formats.append(emojiFormats(caption.text, emoji, font));
        qsizetype textFrom = 0;
        for (const EmojiSequence &sequence : emoji) {
            if (sequence.start > textFrom)
                textSpans_.push_back({textFrom, sequence.start - textFrom});
            textFrom = sequence.start + sequence.length;
        }
        if (textFrom < caption.text.size())
            textSpans_.push_back({textFrom, caption.text.size() - textFrom});

        QTextOption option;
        option.setTextDirection(painter.layoutDirection());
        option.setAlignment(Qt::AlignLeft);
        layout_.setTextOption(option);
        layout_.setCacheEnabled(true);
        layout_.setFormats(formats);

        const bool wrap = flags & Qt::TextWordWrap;
        const qreal lineWidth = wrap ? std::max<qreal>(0, rect.width()) : qreal(0x01000000);
        const qreal leading = QFontMetricsF(font, painter.device()).leading();
        qreal height = -leading;
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(lineWidth);
            height = std::ceil(height + leading);
            line.setPosition(QPointF(0, height));
            height += line.ascent() + line.descent();
        }
        layout_.endLayout();

        qreal top = 0;
        if (flags & Qt::AlignBottom)
            top = rect.height() - height;
        else if (flags & Qt::AlignVCenter)
            top = (rect.height() - height) / 2;
        for (int i = 0; i < layout_.lineCount(); ++i) {
            const qreal advance = layout_.lineAt(i).horizontalAdvance();
            qreal left = 0;
            if (flags & Qt::AlignRight)
                left = rect.width() - advance;
            else if (flags & Qt::AlignHCenter)
                left = (rect.width() - advance) / 2;
            origins_.push_back(rect.topLeft() + QPointF(left, top));
        }
    }

    // Everything, emoji in colour, the rest in the painter's pen.
    void drawAll(QPainter &painter, QPointF shift) const
    {
        for (int i = 0; i < layout_.lineCount(); ++i)
            layout_.lineAt(i).draw(&painter, origins_[i] + shift);
    }

    // The glyphs outside the emoji, in the painter's pen.
    void drawText(QPainter &painter, QPointF shift) const
    {
        forEachTextRun([&](QPointF origin, const QGlyphRun &run) { painter.drawGlyphRun(origin + shift, run); });
    }

    // The shapes whose outline is drawn, one by one: each glyph outside the
    // emoji (a colour emoji has none), then its run's underline and
    // strike-out bars.
    template <class Visit> void forEachOutlinedShape(QPointF shift, Visit visit) const
    {
        forEachTextRun([&](QPointF origin, const QGlyphRun &run) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            if (glyphs.isEmpty() || positions.size() != glyphs.size())
                return;
            origin += shift;
            for (qsizetype k = 0; k < glyphs.size(); ++k)
                visit(font.pathForGlyph(glyphs[k]).translated(origin + positions[k]));
            if (!run.underline() && !run.strikeOut())
                return;
            const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
            qreal left = positions[0].x();
            qreal right = left;
            for (qsizetype k = 0; k < glyphs.size(); ++k) {
                left = std::min(left, positions[k].x());
                right = std::max(right, positions[k].x() + (k < advances.size() ? advances[k].x() : 0));
            }
            const qreal baseline = origin.y() + positions[0].y();
            const qreal thickness = std::max<qreal>(1, font.lineThickness());
            left = std::floor(origin.x() + left);
            right = std::floor(origin.x() + right);
            const auto bar = [&](qreal top) {
                QPainterPath path;
                path.addRect(QRectF(left, top, right - left, thickness));
                visit(path);
            };
            if (run.underline())
                bar(baseline + std::ceil(font.underlinePosition()));
            if (run.strikeOut())
                bar(baseline - font.ascent() / 3);
        });
    }

private:
    template <class Visit> void forEachTextRun(Visit visit) const
    {
        auto span = textSpans_.begin();
        for (int i = 0; i < layout_.lineCount(); ++i) {
            const QTextLine line = layout_.lineAt(i);
            const qsizetype lineStart = line.textStart();
            const qsizetype lineEnd = lineStart + line.textLength();
            while (span != textSpans_.end() && span->end() <= lineStart)
                ++span;
            for (auto it = span; it != textSpans_.end() && it->start < lineEnd; ++it) {
                const qsizetype from = std::max(it->start, lineStart);
                const qsizetype to = std::min(it->end(), lineEnd);
                if (to <= from)
                    continue;
                for (const QGlyphRun &run : line.glyphRuns(int(from), int(to - from)))
                    visit(origins_[i], run);
            }
        }
    }

    QTextLayout layout_;
    std::vector<Span> textSpans_;
    std::vector<QPointF> origins_;
};

} // namespace

namespace {

// Set where the platform is known; the font is made on first use, once the
// application (and its font substitutions) exist.
struct DefaultFont {
    FontRecord record = defaultGuiFontDescription();
    std::optional<QFont> font;
};

DefaultFont &defaultFontState()
{
    static DefaultFont state;
    return state;
}

} // namespace

void setDefaultGuiFontRecord(const FontRecord &record)
{
    DefaultFont &state = defaultFontState();
    if (state.record == record && state.font)
        return;
    state.record = record;
    state.font.reset();
}

FontRecord defaultGuiFontRecord() { return defaultFontState().record; }

QFont defaultGuiFont()
{
    DefaultFont &state = defaultFontState();
    if (!state.font)
        state.font = qfontFromRecord(state.record, QFont());
    return *state.font;
}

int layoutFlags(const TextLayer &layer)
{
    int flags = Qt::TextDontClip | Qt::TextShowMnemonic;
    flags |= layer.hAlign == 1 ? Qt::AlignHCenter : layer.hAlign == 2 ? Qt::AlignRight : Qt::AlignLeft;
    if (layer.wordWrap) {
        // Wrapped text always starts at the top, whatever the vertical alignment.
        flags |= Qt::TextWordWrap | Qt::AlignTop;
    } else {
        flags |= Qt::TextSingleLine;
        flags |= layer.vAlign == 1 ? Qt::AlignVCenter : layer.vAlign == 2 ? Qt::AlignBottom : Qt::AlignTop;
    }
    return flags;
}

QFont drawingFontOf(const TextLayer &layer, const QFont &defaultFont)
{
    return layer.font ? qfontFromRecord(layer.font->forDrawing(), defaultFont) : defaultFont;
}

QFont drawingFontOf(const TextLayer &layer) { return drawingFontOf(layer, defaultGuiFont()); }

int outlineReach(int side) { return std::max(1, int(std::lround(double(side) / kCanvasSide))); }

QString colourEmojiFamily() { return QStringLiteral("Noto Color Emoji"); }

bool hasColourEmojiFont()
{
    static const bool installed = QFontDatabase::hasFamily(colourEmojiFamily());
    return installed;
}

void drawOverlayText(QPainter &painter, const TextLayer &layer) { drawOverlayText(painter, layer, defaultGuiFont()); }

void drawOverlayText(QPainter &painter, const TextLayer &look, const QFont &defaultFont)
{
    if (look.caption.isEmpty())
        return;
    QString text = look.caption;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    painter.save();
    const QFont font = drawingFontOf(look, defaultFont);
    painter.setFont(font);
    const int flags = layoutFlags(look);
    const QRect rect(0, 0, look.rect.width(), look.rect.height());

    // The effect's copy, then the text, each as an offset of the same layout.
    QPoint copyShift;
    QPoint textShift;
    QColor copyColour;
    switch (look.effect) {
    case TextEffect::WhiteCopy:
        copyColour = Qt::white;
        copyShift = QPoint(1, 1);
        break;
    case TextEffect::Raised:
        copyColour = Qt::white;
        textShift = QPoint(1, 1);
        break;
    case TextEffect::Shadow:
        copyColour = Qt::black;
        copyShift = QPoint(2, 2);
        break;
    case TextEffect::None:
        break;
    }

    // Without emoji or outline the text is drawn as it always was; the layout
    // below is needed only for the emoji font and for the glyph outlines.
    const PreparedCaption prepared = prepareCaption(text, flags);
    // The font database is asked about the emoji font only once a caption
    // holds emoji: the window's first paint has none to draw.
    std::vector<EmojiSequence> emoji = findEmojiSequences(prepared.text);
    if (!emoji.empty() && !hasColourEmojiFont())
        emoji.clear();
    std::optional<CaptionLayout> layout;
    if (!emoji.empty() || look.outline)
        layout.emplace(prepared, emoji, painter.font(), flags, QRectF(rect), painter);
    const bool plain = emoji.empty();

    if (copyColour.isValid()) {
        painter.setPen(copyColour);
        if (plain)
            painter.drawText(rect.translated(copyShift), flags, text);
        else
            layout->drawText(painter, copyShift);
    }
    if (look.outline) {
        // Stroked at the scale it is drawn (see DeviceOutline).
        const DeviceOutline outline(painter.worldTransform(), look.outlineColour);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setWorldTransform(outline.translation);
        // Shape by shape: Qt fills one stroke of a whole caption (thousands
        // of overlapping edges) three times slower than its pieces.
        layout->forEachOutlinedShape(textShift, [&](const QPainterPath &shape) {
            painter.strokePath(outline.linear.map(shape), outline.pen);
        });
        painter.restore();
    }
    painter.setPen(toQColor(look.colour));
    if (plain)
        painter.drawText(rect.translated(textShift), flags, text);
    else
        layout->drawAll(painter, textShift);
    painter.restore();
}

} // namespace tilvane::render
