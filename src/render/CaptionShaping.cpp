/*
 * Turns a caption into the string a QTextLayout lays out, with the ranges to underline; gives
 * emoji sequences the colour emoji font through format ranges; and builds the outline pen for a
 * painter's transform, splitting that transform into its linear part and its translation. The
 * indices in the underline and emoji ranges refer to the prepared string, not the raw caption.
 */
#include "render/CaptionShaping.h"

#include "core/Colour.h"
#include "core/Sizes.h"
#include "render/OverlayText.h"

#include <algorithm>
#include <cmath>

namespace tilvane::render {

PreparedCaption prepareCaption(const QString &caption, int flags)
{
    const bool singleLine = flags & Qt::TextSingleLine;
    PreparedCaption prepared;
    prepared.text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        QChar c = caption[i];
        if (c == u'&' && (flags & Qt::TextShowMnemonic)) {
            // A trailing lone '&' is dropped: the loop ends without appending anything for it.
            if (++i == caption.size())
                break;
            c = caption[i];
            // For "&x" the range starts at the index x is about to take in the prepared text. For
            // example, "a&bc" underlines index 1. "&&" appends one '&' without an underline.
            if (c != u'&') {
                QTextLayout::FormatRange range;
                range.start = int(prepared.text.size());
                range.length = 1;
                range.format.setFontUnderline(true);
                prepared.underlines.append(range);
            }
        }
        // Single-line mode turns a line feed into a space. Otherwise it becomes
        // QChar::LineSeparator, which QTextLayout breaks on.
        if (c == u'\r' || c == u'\t' || (singleLine && c == u'\n'))
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
        prepared.text.append(c);
    }
    return prepared;
}

QList<QTextLayout::FormatRange> emojiFormats(const QString &text, const std::vector<EmojiSequence> &emoji,
                                             const QFont &font)
{
    QList<QTextLayout::FormatRange> formats;
    QFont emojiFont(font);
    // Bold and italic are cleared so the colour emoji face is chosen at its regular style,
    // whatever the caption's own font asks for.
    emojiFont.setFamilies({colourEmojiFamily()});
    emojiFont.setBold(false);
    emojiFont.setItalic(false);
    // A keycap's digit would otherwise come from a text face, which splits
    // the sequence before the emoji font can join it into one picture.
    QFont keycapFont(emojiFont);
    keycapFont.setStyleStrategy(QFont::NoFontMerging);
    for (const EmojiSequence &sequence : emoji) {
        QTextLayout::FormatRange range;
        range.start = int(sequence.start);
        range.length = int(sequence.length);
        const QChar first = text[sequence.start];
        const bool keycap = first.isDigit() || first == u'#' || first == u'*';
        // FontPropertiesSpecifiedOnly applies only the properties set here, so the caption font's
        // size carries through to the emoji.
        range.format.setFont(keycap ? keycapFont : emojiFont, QTextCharFormat::FontPropertiesSpecifiedOnly);
        formats.append(range);
    }
    return formats;
}

DeviceOutline::DeviceOutline(const QTransform &world, std::uint32_t colour)
    : linear(world.m11(), world.m12(), world.m21(), world.m22(), 0, 0),
      translation(QTransform::fromTranslate(world.dx(), world.dy()))
{
    // w pixels beyond every edge at the painter's scale: a stroke of 2w.
    const qreal scale = std::max<qreal>(1e-6, std::hypot(world.m11(), world.m12()));
    // The canvas side in device pixels at this scale, which outlineReach takes. For example, a
    // scale of 2 gives 204.
    const int side = int(std::lround(kCanvasSide * scale));
    pen = QPen(toQColor(colour), 2 * outlineReach(side), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace tilvane::render
