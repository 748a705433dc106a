#include "render/ArcText.h"

#include "core/Colour.h"
#include "render/CaptionShaping.h"
#include "core/Sizes.h"
#include "render/EmojiSequences.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <numbers>

namespace tilvane::render {
namespace {

constexpr qreal kCentre = kCanvasSide / 2.0;
constexpr qreal kDegree = std::numbers::pi / 180;

// A caption is shaped in pieces of at most this many glyphs, each ending
// after a space where one is near its end: Qt's glyphs-of-a-range lookup
// walks every item of the line, so one line of thousands of emoji would take
// minutes. Only a kerning pair across a seam without a space is lost, which a
// caption of a sensible length never meets.
constexpr std::size_t kPieceUnits = 64;

// A caption is set along the circle up to its 1024th glyph: by then it has
// wound round the circle dozens of times, and every further glyph only draws
// over the ones below while costing as much as they did (a colour emoji about
// half a millisecond to shape alone).
constexpr std::size_t kMaxUnits = 1024;

// One glyph as the arc places it: a whole emoji sequence, a letter with its
// marks, or the letters of a ligature.
struct Unit {
    qsizetype start = 0;
    qsizetype length = 0;
    qreal left = 0;   // its span on the line, in the line's x
    qreal right = 0;
    QList<QGlyphRun> runs; // positions on the line, the baseline at y = 0
    bool emoji = false;
    bool underlined = false; // by a mnemonic
    bool drawn = true;       // false: nothing to see (a space)
};

// The same glyph twice: a ligature is returned for each of its characters.
bool sameGlyph(const QGlyphRun &a, qsizetype i, const QGlyphRun &b, qsizetype j)
{
    return a.glyphIndexes()[i] == b.glyphIndexes()[j] && a.rawFont() == b.rawFont()
           && std::abs(a.positions()[i].x() - b.positions()[j].x()) < 1e-3
           && std::abs(a.positions()[i].y() - b.positions()[j].y()) < 1e-3;
}

// Whether unit already holds one of the glyphs of runs: the two share a ligature.
bool sharesGlyph(const Unit &unit, const QList<QGlyphRun> &runs)
{
    for (const QGlyphRun &run : runs)
        for (qsizetype k = 0; k < run.glyphIndexes().size(); ++k)
            for (const QGlyphRun &mine : unit.runs)
                for (qsizetype m = 0; m < mine.glyphIndexes().size(); ++m)
                    if (sameGlyph(mine, m, run, k))
                        return true;
    return false;
}

// Adds to unit the glyphs of runs it does not hold yet.
void addRuns(Unit &unit, const QList<QGlyphRun> &runs)
{
    QList<QGlyphRun> added;
    for (const QGlyphRun &run : runs) {
        QList<quint32> indexes;
        QList<QPointF> positions;
        const QList<quint32> runIndexes = run.glyphIndexes();
        const QList<QPointF> runPositions = run.positions();
        for (qsizetype k = 0; k < runIndexes.size() && k < runPositions.size(); ++k) {
            bool held = false;
            for (const QGlyphRun &mine : unit.runs)
                for (qsizetype m = 0; m < mine.glyphIndexes().size() && !held; ++m)
                    held = sameGlyph(mine, m, run, k);
            if (!held) {
                indexes.append(runIndexes[k]);
                positions.append(runPositions[k]);
            }
        }
        if (!indexes.isEmpty()) {
            QGlyphRun part(run);
            part.setGlyphIndexes(indexes);
            part.setPositions(positions);
            added.append(part);
        }
    }
    unit.runs.append(added);
}

// The caption on one line, cut into the glyphs the arc places: emoji
// sequences whole, the rest by grapheme cluster.
std::vector<Unit> unitsOf(const QString &text, const std::vector<EmojiSequence> &emoji)
{
    std::vector<Unit> units;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    const auto addGraphemes = [&](qsizetype from, qsizetype to) {
        graphemes.setPosition(from);
        while (from < to) {
            qsizetype next = graphemes.toNextBoundary();
            if (next < 0 || next > to)
                next = to;
            if (next <= from)
                next = from + 1;
            Unit unit;
            unit.start = from;
            unit.length = next - from;
            units.push_back(unit);
            from = next;
        }
    };
    qsizetype at = 0;
    for (const EmojiSequence &sequence : emoji) {
        addGraphemes(at, sequence.start);
        Unit unit;
        unit.start = sequence.start;
        unit.length = sequence.length;
        unit.emoji = true;
        units.push_back(unit);
        at = sequence.start + sequence.length;
    }
    addGraphemes(at, text.size());
    return units;
}

QPointF onCircle(qreal radius, qreal angle)
{
    return QPointF(kCentre + radius * std::sin(angle), kCentre - radius * std::cos(angle));
}

// The ring between two radii from one angle to a later one, in pieces of at
// most a quarter turn (a QPainterPath arc stops at a whole turn), all drawn
// the same way round so that overlapping turns fill under the winding rule.
void addRing(QPainterPath &path, qreal inner, qreal outer, qreal from, qreal to)
{
    if (outer <= inner || to <= from)
        return;
    const QRectF outerBox(kCentre - outer, kCentre - outer, 2 * outer, 2 * outer);
    const QRectF innerBox(kCentre - inner, kCentre - inner, 2 * inner, 2 * inner);
    constexpr qreal kQuarter = std::numbers::pi / 2;
    for (qreal a = from; a < to; a += kQuarter) {
        const qreal b = std::min(to, a + kQuarter);
        // QPainterPath counts degrees anticlockwise from 3 o'clock.
        const qreal start = 90 - a / kDegree;
        const qreal sweep = (b - a) / kDegree;
        path.arcMoveTo(outerBox, start);
        path.arcTo(outerBox, start, -sweep);
        path.arcTo(innerBox, start - sweep, sweep);
        path.closeSubpath();
    }
}

// Colour emoji turned with the text. Qt rasterises a bitmap glyph afresh for
// every transform it meets (half a millisecond an emoji on the canvas, on every
// paint), so each emoji is drawn upright once at the device's scale, kept,
// and its picture turned. Shared by every thread that draws; keyed by the
// font's description, since font engines belong to their thread.
struct EmojiPicture {
    QImage image;
    QRectF box; // where the image lies, in the glyph's coordinates (its pen position at 0, 0)
};

class EmojiPictures {
public:
    EmojiPicture picture(const QRawFont &font, quint32 glyph, qreal scale)
    {
        const Key key{font.familyName(), font.styleName(), font.pixelSize(), glyph, scale};
        {
            const std::lock_guard lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it)
                if (it->first == key) {
                    kept_.splice(kept_.begin(), kept_, it);
                    return it->second;
                }
        }
        EmojiPicture drawn = draw(font, glyph, scale);
        const qsizetype bytes = drawn.image.sizeInBytes();
        if (bytes > kKeptBytes / 4)
            return drawn; // a giant emoji is drawn afresh each time
        const std::lock_guard lock(mutex_);
        kept_.emplace_front(key, drawn);
        keptBytes_ += bytes;
        while (kept_.size() > kKept || keptBytes_ > kKeptBytes) {
            keptBytes_ -= kept_.back().second.image.sizeInBytes();
            kept_.pop_back();
        }
        return drawn;
    }

private:
    // The emoji of a few captions at the canvas's and a few export sizes.
    static constexpr std::size_t kKept = 64;
    static constexpr qsizetype kKeptBytes = 32 << 20;
    // No picture beyond the largest avatar: a larger emoji is enlarged.
    static constexpr qreal kLargestSide = 2048;

    struct Key {
        QString family;
        QString style;
        qreal pixelSize;
        quint32 glyph;
        qreal scale;
        bool operator==(const Key &) const = default;
    };

    static EmojiPicture draw(const QRawFont &font, quint32 glyph, qreal scale)
    {
        const QList<QPointF> advances = font.advancesForGlyphIndexes(QList<quint32>{glyph});
        const qreal advance = advances.isEmpty() ? 0 : advances.first().x();
        QRectF box = font.boundingRect(glyph) | QRectF(0, -font.ascent(), advance, font.ascent() + font.descent());
        if (box.isEmpty())
            return {};
        scale = std::min(scale, kLargestSide / std::max(box.width(), box.height()));
        // A device pixel to spare around it, for the smooth turn's edge.
        box.adjust(-1 / scale, -1 / scale, 1 / scale, 1 / scale);
        const QSize size(std::max(1, int(std::ceil(box.width() * scale))), std::max(1, int(std::ceil(box.height() * scale))));
        EmojiPicture picture{QImage(size, QImage::Format_ARGB32_Premultiplied), QRectF(box.topLeft(), QSizeF(size) / scale)};
        picture.image.fill(Qt::transparent);
        QPainter painter(&picture.image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(scale, scale);
        painter.translate(-box.topLeft());
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, 0)});
        painter.drawGlyphRun(QPointF(0, 0), run);
        return picture;
    }

    std::mutex mutex_;
    std::list<std::pair<Key, EmojiPicture>> kept_; // the latest used first
    qsizetype keptBytes_ = 0;
};

EmojiPictures &emojiPictures()
{
    static EmojiPictures pictures;
    return pictures;
}

// Glyph outlines, asked of the font once for the program: an arc is laid out
// afresh on every paint, and each outline costs FreeType tens of microseconds
// to load and hint, a third of an arc's drawing on the canvas. Keyed, as the
// emoji pictures, by the font's description.
struct OutlineKey {
    QString family;
    QString style;
    qreal pixelSize;
    int weight;
    int slant;
    quint32 glyph;
    bool operator==(const OutlineKey &) const = default;
};

size_t qHash(const OutlineKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.family, key.style, key.pixelSize, key.weight, key.slant, key.glyph);
}

class GlyphOutlines {
public:
    QPainterPath outline(const QRawFont &font, quint32 glyph)
    {
        const OutlineKey key{font.familyName(), font.styleName(), font.pixelSize(), font.weight(), int(font.style()),
                             glyph};
        {
            const std::lock_guard lock(mutex_);
            const auto known = kept_.constFind(key);
            if (known != kept_.constEnd())
                return *known;
        }
        const QPainterPath path = font.pathForGlyph(glyph);
        const std::lock_guard lock(mutex_);
        // A few captions' glyphs in a few sizes; the rare caption that holds
        // more starts the collection afresh.
        if (kept_.size() >= kKept)
            kept_.clear();
        kept_.insert(key, path);
        return path;
    }

private:
    static constexpr qsizetype kKept = 4096;
    std::mutex mutex_;
    QHash<OutlineKey, QPainterPath> kept_;
};

GlyphOutlines &glyphOutlines()
{
    static GlyphOutlines outlines;
    return outlines;
}

// The boxes of colour emoji glyphs: FreeType decodes an emoji's PNG to tell
// its box, a third of an arc's bounds on every key typed after an emoji.
class GlyphBoxes {
public:
    QRectF box(const QRawFont &font, quint32 glyph)
    {
        const OutlineKey key{font.familyName(), font.styleName(), font.pixelSize(), font.weight(), int(font.style()),
                             glyph};
        {
            const std::lock_guard lock(mutex_);
            const auto known = kept_.constFind(key);
            if (known != kept_.constEnd())
                return *known;
        }
        const QRectF box = font.boundingRect(glyph);
        const std::lock_guard lock(mutex_);
        if (kept_.size() >= kKept)
            kept_.clear();
        kept_.insert(key, box);
        return box;
    }

private:
    static constexpr qsizetype kKept = 1024;
    std::mutex mutex_;
    QHash<OutlineKey, QRectF> kept_;
};

GlyphBoxes &emojiBoxes()
{
    static GlyphBoxes boxes;
    return boxes;
}

// The outline's shape around one glyph, in device pixels at a scale: a round
// pen's stroke does not change as the glyph turns, so it is made once and
// turned with the glyph. The stroker is most of an arc's drawing, and the
// canvas draws the same glyphs on every keystroke.
class OutlineStrokes {
public:
    QPainterPath stroke(const QRawFont &font, quint32 glyph, qreal scale, const QPen &pen)
    {
        const Key key{{font.familyName(), font.styleName(), font.pixelSize(), font.weight(), int(font.style()), glyph},
                      scale,
                      pen.widthF()};
        {
            const std::lock_guard lock(mutex_);
            for (const auto &[known, stroke] : kept_)
                if (known == key)
                    return stroke;
        }
        QPainterPathStroker stroker(pen);
        const QPainterPath stroke =
            stroker.createStroke(QTransform::fromScale(scale, scale).map(glyphOutlines().outline(font, glyph)));
        const std::lock_guard lock(mutex_);
        if (kept_.size() >= kKept)
            kept_.erase(kept_.begin(), kept_.begin() + kKept / 2);
        kept_.emplace_back(key, stroke);
        return stroke;
    }

private:
    static constexpr std::size_t kKept = 256;
    struct Key {
        OutlineKey glyph;
        qreal scale;
        qreal width;
        bool operator==(const Key &) const = default;
    };
    std::mutex mutex_;
    std::vector<std::pair<Key, QPainterPath>> kept_;
};

OutlineStrokes &outlineStrokes()
{
    static OutlineStrokes strokes;
    return strokes;
}

class ArcLayout {
public:
    explicit ArcLayout(const TextLayer &look);

    bool isEmpty() const { return units_.empty(); }
    ArcPlacement placement() const;

    // Fills the glyphs' outlines (and the underline and strike-out under
    // them) in colour, shifted in canvas pixels; with runs also the glyphs
    // drawn as Qt draws them (colour emoji, anything without an outline).
    void fill(QPainter &painter, const QColor &colour, QPointF shift, bool withRuns) const;
    // Strokes the outline of every glyph outside the emoji and of the lines
    // under them, shifted in canvas pixels, at the scale it is drawn.
    void stroke(QPainter &painter, const DeviceOutline &outline, QPointF shift) const;
    QRectF inkBounds(bool withRuns) const;

private:
    void shape(const QString &text, const QList<QTextLayout::FormatRange> &formats, const QFont &font);
    qreal angleOf(qreal x) const;
    QTransform transformOf(const Unit &unit) const;
    QPainterPath linesOf(bool withEmoji) const;

    TextArc arc_ = TextArc::Off;
    qreal ascent_ = 0;
    qreal descent_ = 0;
    qreal advance_ = 0;
    QPointF anchor_;
    qreal radius_ = 0;
    qreal angle_ = 0; // radians
    QRawFont metrics_;
    bool underlineAll_ = false;
    bool strikeOutAll_ = false;
    std::vector<Unit> units_;
    std::vector<QTransform> transforms_; // a unit's line coordinates to the canvas
    std::vector<QPainterPath> paths_;    // a unit's glyph outlines on the canvas; empty: drawn as runs
    QPainterPath textLines_;             // the lines under the glyphs outside the emoji
    QPainterPath allLines_;              // and under the emoji too
};

ArcLayout::ArcLayout(const TextLayer &look)
{
    if (look.caption.isEmpty())
        return;
    arc_ = look.arc == TextArc::Bottom ? TextArc::Bottom : TextArc::Top;
    QString caption = look.caption;
    caption.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    caption.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Several lines are set as one.
    const PreparedCaption prepared = prepareCaption(caption, Qt::TextSingleLine | Qt::TextShowMnemonic);
    if (prepared.text.isEmpty())
        return;
    // Unhinted: hinting fits a glyph to the pixel grid as it stands upright,
    // which means nothing for a turned glyph, and Qt shares a font's engine
    // (and so its hinted outlines) with the widgets that drew the same font
    // first, whose hinting follows the desktop's settings: the same avatar
    // would come out otherwise in the window than on the command line.
    QFont font = drawingFontOf(look);
    font.setHintingPreference(QFont::PreferNoHinting);
    std::vector<EmojiSequence> emoji = findEmojiSequences(prepared.text);
    if (!emoji.empty() && !hasColourEmojiFont())
        emoji.clear();
    units_ = unitsOf(prepared.text, emoji);
    if (units_.size() > kMaxUnits)
        units_.resize(kMaxUnits);
    for (Unit &unit : units_)
        for (const QTextLayout::FormatRange &range : prepared.underlines)
            unit.underlined = unit.underlined
                              || (range.start < unit.start + unit.length && unit.start < range.start + range.length);
    QList<QTextLayout::FormatRange> formats = prepared.underlines;
    formats.append(emojiFormats(prepared.text, emoji, font));
    shape(prepared.text, formats, font);
    if (units_.empty())
        return;

    metrics_ = QRawFont::fromFont(font);
    underlineAll_ = font.underline();
    strikeOutAll_ = font.strikeOut();

    // The anchor: the centre of the box the caption would fill set straight
    // on one line, placed in the label by its alignment.
    const int flags = layoutFlags(look);
    const QRectF rect(look.rect);
    const qreal height = ascent_ + descent_;
    qreal left = rect.left();
    if (flags & Qt::AlignRight)
        left = rect.left() + rect.width() - advance_;
    else if (flags & Qt::AlignHCenter)
        left = rect.left() + (rect.width() - advance_) / 2;
    qreal top = rect.top();
    if (flags & Qt::AlignBottom)
        top = rect.top() + rect.height() - height;
    else if (flags & Qt::AlignVCenter)
        top = rect.top() + (rect.height() - height) / 2;
    anchor_ = QPointF(left + advance_ / 2, top + height / 2);
    const QPointF fromCentre = anchor_ - QPointF(kCentre, kCentre);
    const qreal distance = std::hypot(fromCentre.x(), fromCentre.y());
    radius_ = std::max({distance, height, qreal(1)});
    // An anchor on the centre (as near as rounding lets it) has no angle of
    // its own: the caption stands at 12 o'clock.
    angle_ = distance < 1e-6 ? 0 : std::atan2(fromCentre.x(), -fromCentre.y());

    transforms_.reserve(units_.size());
    paths_.reserve(units_.size());
    for (Unit &unit : units_) {
        const QTransform transform = transformOf(unit);
        transforms_.push_back(transform);
        QPainterPath outline;
        outline.setFillRule(Qt::WindingFill);
        if (!unit.emoji) {
            bool visible = false;
            for (const QGlyphRun &run : unit.runs) {
                const QRawFont raw = run.rawFont();
                const QList<quint32> indexes = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (qsizetype k = 0; k < indexes.size() && k < positions.size(); ++k) {
                    outline.addPath(glyphOutlines().outline(raw, indexes[k]).translated(positions[k]));
                    visible = visible || !raw.boundingRect(indexes[k]).isEmpty();
                }
            }
            unit.drawn = visible;
        }
        paths_.push_back(transform.map(outline));
    }
    textLines_ = linesOf(false);
    allLines_ = linesOf(true);
}

void ArcLayout::shape(const QString &text, const QList<QTextLayout::FormatRange> &formats, const QFont &font)
{
    QTextOption option;
    option.setTextDirection(QGuiApplication::layoutDirection());
    option.setAlignment(Qt::AlignLeft);
    std::vector<Unit> shaped;
    shaped.reserve(units_.size());
    qreal offset = 0;
    for (std::size_t first = 0, last = 0; first < units_.size(); first = last) {
        last = std::min(units_.size(), first + kPieceUnits);
        if (last < units_.size())
            for (std::size_t i = last; i > first + kPieceUnits / 2; --i)
                if (text[units_[i - 1].start].isSpace()) {
                    last = i;
                    break;
                }
        const qsizetype from = units_[first].start;
        const qsizetype to = units_[last - 1].start + units_[last - 1].length;
        QTextLayout layout(text.mid(from, to - from), font);
        QList<QTextLayout::FormatRange> pieceFormats;
        for (QTextLayout::FormatRange range : formats) {
            const qsizetype start = std::max<qsizetype>(range.start, from);
            const qsizetype end = std::min<qsizetype>(range.start + range.length, to);
            if (end <= start)
                continue;
            range.start = int(start - from);
            range.length = int(end - start);
            pieceFormats.append(range);
        }
        layout.setTextOption(option);
        layout.setFormats(pieceFormats);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            layout.endLayout();
            continue;
        }
        line.setLineWidth(qreal(0x01000000));
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        ascent_ = std::max(ascent_, line.ascent());
        descent_ = std::max(descent_, line.descent());
        const QPointF toLine(offset, -line.ascent());
        for (std::size_t i = first; i < last; ++i) {
            Unit unit = units_[i];
            const int start = int(unit.start - from);
            const int end = int(start + unit.length);
            const qreal a = line.cursorToX(start);
            const qreal b = line.cursorToX(end);
            unit.left = std::min(a, b) + offset;
            unit.right = std::max(a, b) + offset;
            QList<QGlyphRun> runs = line.glyphRuns(start, int(unit.length));
            for (QGlyphRun &run : runs) {
                QList<QPointF> positions = run.positions();
                for (QPointF &position : positions)
                    position += toLine;
                run.setPositions(positions);
                // The arc draws its own lines along the circle.
                run.setUnderline(false);
                run.setOverline(false);
                run.setStrikeOut(false);
            }
            if (i > first && sharesGlyph(shaped.back(), runs)) {
                Unit &previous = shaped.back();
                addRuns(previous, runs);
                previous.length = unit.start + unit.length - previous.start;
                previous.left = std::min(previous.left, unit.left);
                previous.right = std::max(previous.right, unit.right);
                previous.emoji = previous.emoji || unit.emoji;
                previous.underlined = previous.underlined || unit.underlined;
                continue;
            }
            unit.runs = runs;
            shaped.push_back(std::move(unit));
        }
        offset += line.horizontalAdvance();
    }
    advance_ = offset;
    units_ = std::move(shaped);
}

qreal ArcLayout::angleOf(qreal x) const
{
    const qreal along = (x - advance_ / 2) / radius_;
    return arc_ == TextArc::Bottom ? angle_ - along : angle_ + along;
}

QTransform ArcLayout::transformOf(const Unit &unit) const
{
    const qreal centre = (unit.left + unit.right) / 2;
    const qreal angle = angleOf(centre);
    // Top: the baseline's middle on the circle, the glyph turned to the
    // tangent. Bottom: turned half a turn further, the ascent line on the
    // circle, so the baseline lies one ascent outside it.
    const bool bottom = arc_ == TextArc::Bottom;
    const QPointF foot = onCircle(bottom ? radius_ + ascent_ : radius_, angle);
    QTransform turn;
    turn.rotateRadians(bottom ? angle + std::numbers::pi : angle);
    return QTransform::fromTranslate(-centre, 0) * turn * QTransform::fromTranslate(foot.x(), foot.y());
}

QPainterPath ArcLayout::linesOf(bool withEmoji) const
{
    QPainterPath lines;
    lines.setFillRule(Qt::WindingFill);
    if (!metrics_.isValid())
        return lines;
    const qreal thickness = std::max<qreal>(1, metrics_.lineThickness());
    // Offsets below the baseline, as the straight drawing's outline places them.
    const qreal underline = std::ceil(metrics_.underlinePosition());
    const qreal strikeOut = -metrics_.ascent() / 3;
    const auto band = [&](qreal from, qreal to, qreal below) {
        // Top: below the baseline is towards the centre; Bottom: away from it.
        qreal inner, outer;
        if (arc_ == TextArc::Bottom) {
            inner = radius_ + ascent_ + below;
            outer = inner + thickness;
        } else {
            outer = radius_ - below;
            inner = outer - thickness;
        }
        const qreal a = angleOf(from), b = angleOf(to);
        addRing(lines, std::max<qreal>(0, inner), std::max<qreal>(0, outer), std::min(a, b), std::max(a, b));
    };
    const auto spans = [&](auto marked, qreal below) {
        std::vector<const Unit *> order;
        for (const Unit &unit : units_)
            if ((withEmoji || !unit.emoji) && marked(unit))
                order.push_back(&unit);
        std::sort(order.begin(), order.end(), [](const Unit *a, const Unit *b) { return a->left < b->left; });
        for (std::size_t i = 0; i < order.size();) {
            qreal from = order[i]->left, to = order[i]->right;
            for (++i; i < order.size() && order[i]->left <= to + 0.5; ++i)
                to = std::max(to, order[i]->right);
            band(from, to, below);
        }
    };
    spans([&](const Unit &unit) { return underlineAll_ || unit.underlined; }, underline);
    if (strikeOutAll_)
        spans([](const Unit &) { return true; }, strikeOut);
    return lines;
}

ArcPlacement ArcLayout::placement() const
{
    ArcPlacement placement;
    if (isEmpty())
        return placement;
    placement.anchor = anchor_;
    placement.radius = radius_;
    placement.angle = angle_ / kDegree;
    placement.ascent = ascent_;
    placement.descent = descent_;
    placement.advance = advance_;
    const bool bottom = arc_ == TextArc::Bottom;
    const qreal centreRadius = bottom ? radius_ + (ascent_ + descent_) / 2 : radius_ + (ascent_ - descent_) / 2;
    // In reading order: left to right as set straight.
    std::vector<const Unit *> order;
    for (const Unit &unit : units_)
        order.push_back(&unit);
    std::stable_sort(order.begin(), order.end(),
                     [](const Unit *a, const Unit *b) { return a->left + a->right < b->left + b->right; });
    for (const Unit *unitAt : order) {
        const Unit &unit = *unitAt;
        ArcGlyph glyph;
        glyph.textStart = unit.start;
        glyph.textLength = unit.length;
        const qreal angle = angleOf((unit.left + unit.right) / 2);
        glyph.centre = onCircle(centreRadius, angle);
        glyph.angle = angle / kDegree;
        qreal turn = std::remainder(glyph.angle + (bottom ? 180 : 0), 360.0);
        if (turn <= -180)
            turn += 360;
        glyph.turn = turn;
        glyph.advance = unit.right - unit.left;
        glyph.emoji = unit.emoji;
        placement.glyphs.push_back(glyph);
    }
    return placement;
}

void ArcLayout::stroke(QPainter &painter, const DeviceOutline &outline, QPointF shift) const
{
    painter.save();
    painter.setWorldTransform(outline.translation);
    const QTransform &linear = outline.linear;
    // The canvas and the renderer only scale; anything else strokes each shape afresh.
    const qreal scale = linear.m11();
    const bool kept = linear.m12() == 0 && linear.m21() == 0 && scale > 0 && linear.m22() == scale;
    const QTransform shifted = QTransform::fromTranslate(shift.x(), shift.y()) * linear;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (paths_[i].isEmpty())
            continue;
        if (!kept) {
            painter.strokePath(shifted.map(paths_[i]), outline.pen);
            continue;
        }
        const QTransform unit = transforms_[i] * shifted;
        for (const QGlyphRun &run : units_[i].runs) {
            const QRawFont font = run.rawFont();
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype k = 0; k < indexes.size() && k < positions.size(); ++k) {
                // The glyph's own coordinates to the device: the unit's turn, at the kept stroke's scale.
                const QTransform glyph = QTransform::fromTranslate(positions[k].x(), positions[k].y()) * unit;
                const QTransform turn(glyph.m11() / scale, glyph.m12() / scale, glyph.m21() / scale,
                                      glyph.m22() / scale, glyph.dx(), glyph.dy());
                painter.fillPath(turn.map(outlineStrokes().stroke(font, indexes[k], scale, outline.pen)),
                                 outline.pen.color());
            }
        }
    }
    if (!textLines_.isEmpty())
        painter.strokePath(shifted.map(textLines_), outline.pen);
    painter.restore();
}

void ArcLayout::fill(QPainter &painter, const QColor &colour, QPointF shift, bool withRuns) const
{
    for (const QPainterPath &path : paths_)
        if (!path.isEmpty())
            painter.fillPath(path.translated(shift), colour);
    const QPainterPath &lines = withRuns ? allLines_ : textLines_;
    if (!lines.isEmpty())
        painter.fillPath(lines.translated(shift), colour);
    if (!withRuns)
        return;
    const QTransform world = painter.worldTransform();
    // Emoji pictures at the device's own pixels, a high-density screen's included.
    const QTransform device = painter.deviceTransform();
    const qreal scale = std::hypot(device.m11(), device.m12());
    painter.setPen(colour);
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (!paths_[i].isEmpty() || !units_[i].drawn)
            continue;
        painter.setWorldTransform(transforms_[i] * QTransform::fromTranslate(shift.x(), shift.y()) * world);
        for (const QGlyphRun &run : units_[i].runs) {
            if (!units_[i].emoji) {
                // A glyph without an outline that is no emoji (one from a bitmap face).
                painter.drawGlyphRun(QPointF(0, 0), run);
                continue;
            }
            const QRawFont font = run.rawFont();
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype k = 0; k < indexes.size() && k < positions.size(); ++k) {
                const EmojiPicture picture = emojiPictures().picture(font, indexes[k], scale);
                if (!picture.image.isNull())
                    painter.drawImage(picture.box.translated(positions[k]), picture.image);
            }
        }
    }
    painter.setWorldTransform(world);
}

QRectF ArcLayout::inkBounds(bool withRuns) const
{
    QRectF bounds;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (!paths_[i].isEmpty()) {
            bounds |= paths_[i].controlPointRect();
            continue;
        }
        if (!withRuns)
            continue;
        for (const QGlyphRun &run : units_[i].runs) {
            const QRawFont raw = run.rawFont();
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype k = 0; k < indexes.size() && k < positions.size(); ++k) {
                const QRectF glyph = units_[i].emoji ? emojiBoxes().box(raw, indexes[k]) : raw.boundingRect(indexes[k]);
                QRectF box = glyph.translated(positions[k]);
                // A colour emoji covers its cell, whatever box its font reports.
                if (units_[i].emoji)
                    box |= QRectF(units_[i].left, -raw.ascent(), units_[i].right - units_[i].left,
                                  raw.ascent() + raw.descent());
                if (!box.isEmpty())
                    bounds |= transforms_[i].mapRect(box);
            }
        }
    }
    bounds |= (withRuns ? allLines_ : textLines_).controlPointRect();
    return bounds;
}

// The effect's copy and the text's offset, as the straight drawing has them.
struct EffectOffsets {
    QColor copyColour; // invalid: no copy
    QPointF copyShift;
    QPointF textShift;
};

EffectOffsets effectOffsets(TextEffect effect)
{
    switch (effect) {
    case TextEffect::WhiteCopy:
        return {Qt::white, QPointF(1, 1), QPointF()};
    case TextEffect::Raised:
        return {Qt::white, QPointF(), QPointF(1, 1)};
    case TextEffect::Shadow:
        return {Qt::black, QPointF(2, 2), QPointF()};
    case TextEffect::None:
        break;
    }
    return {};
}

// The drawing, the bounds and the ink of one laid-out arc.
void drawLayout(QPainter &painter, const ArcLayout &layout, const TextLayer &look)
{
    if (layout.isEmpty())
        return;
    const EffectOffsets offsets = effectOffsets(look.effect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The copy is the whole arc offset on the canvas, as a light from the
    // upper left would cast it, not each glyph along its tangent.
    if (offsets.copyColour.isValid())
        layout.fill(painter, offsets.copyColour, offsets.copyShift, false);
    if (look.outline)
        layout.stroke(painter, DeviceOutline(painter.worldTransform(), look.outlineColour), offsets.textShift);
    layout.fill(painter, toQColor(look.colour), offsets.textShift, true);
    painter.restore();
}

QRect boundsOf(const ArcLayout &layout, const TextLayer &look)
{
    if (layout.isEmpty())
        return {};
    const EffectOffsets offsets = effectOffsets(look.effect);
    QRectF bounds = layout.inkBounds(true);
    if (bounds.isNull())
        return {}; // only spaces
    bounds.translate(offsets.textShift);
    if (look.outline) {
        const qreal reach = outlineReach(kCanvasSide);
        bounds.adjust(-reach, -reach, reach, reach);
    }
    if (offsets.copyColour.isValid())
        bounds |= layout.inkBounds(false).translated(offsets.copyShift);
    // Anti-aliasing touches the pixel beyond an edge.
    return bounds.adjusted(-1, -1, 1, 1).toAlignedRect();
}

QImage inkOf(const ArcLayout &layout, const TextLayer &look)
{
    QImage ink(kCanvasSide, kCanvasSide, QImage::Format_ARGB32_Premultiplied);
    ink.setDevicePixelRatio(1.0);
    ink.fill(Qt::transparent);
    QPainter painter(&ink);
    drawLayout(painter, layout, look);
    return ink;
}

} // namespace

ArcPlacement arcPlacement(const TextLayer &look)
{
    if (look.arc == TextArc::Off)
        return {};
    return ArcLayout(look).placement();
}

void drawArcText(QPainter &painter, const TextLayer &look) { drawLayout(painter, ArcLayout(look), look); }

QRect arcTextBounds(const TextLayer &look) { return boundsOf(ArcLayout(look), look); }

QImage arcTextInk(const TextLayer &look) { return inkOf(ArcLayout(look), look); }

struct PreparedArc::Layout {
    explicit Layout(const TextLayer &look) : arc(look) {}
    ArcLayout arc;
};

PreparedArc::PreparedArc(const TextLayer &look) : look_(look), layout_(std::make_unique<Layout>(look)) {}

PreparedArc::~PreparedArc() = default;

QRect PreparedArc::bounds() const { return boundsOf(layout_->arc, look_); }

void PreparedArc::draw(QPainter &painter) const { drawLayout(painter, layout_->arc, look_); }

QImage PreparedArc::ink() const { return inkOf(layout_->arc, look_); }

} // namespace tilvane::render
