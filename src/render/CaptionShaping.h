#pragma once
// What the straight and the arc drawing of a caption share: the caption as
// QPainter::drawText would set it, and the formats that give emoji sequences
// the colour emoji font.

#include "render/EmojiSequences.h"

#include <QFont>
#include <QList>
#include <QPen>
#include <QString>
#include <QTextLayout>
#include <QTransform>
#include <cstdint>
#include <vector>

namespace tilvane::render {

// Carriage returns (and, on a single line, line feeds) become spaces, line
// feeds line separators, tabs spaces, "&&" an ampersand and "&x" an
// underlined x.
struct PreparedCaption {
    QString text;
    QList<QTextLayout::FormatRange> underlines;
};

PreparedCaption prepareCaption(const QString &caption, int flags);

// One format range per emoji sequence, drawing it from the colour emoji font.
QList<QTextLayout::FormatRange> emojiFormats(const QString &text, const std::vector<EmojiSequence> &emoji,
                                             const QFont &font);

// The outline's pen for a painter whose world transform is given, in device
// pixels, and that transform split: shapes are mapped by its linear part and
// stroked under its translation alone. Stroked in the canvas's units under an
// export's scale, Qt turns the round joins and caps into a few coarse
// segments and takes twice as long to fill them; the offset stays the
// painter's, so the canvas and the avatar at its own size stroke the very
// same path.
struct DeviceOutline {
    DeviceOutline(const QTransform &world, std::uint32_t colour);
    QPen pen;
    QTransform linear;
    QTransform translation;
};

} // namespace tilvane::render
