/*
 * Finds where a UTF-16 string holds emoji sequences by walking it one code point at a time and
 * classifying each with the range tables from EmojiTable.inc. Reader pairs surrogates into code
 * points and yields each one's width in code units. findEmojiSequences tries flags, then keycaps,
 * then elements joined by ZWJ. It records a run only when the run's rules make it show as emoji.
 * The compile-time check keeps every table sorted and non-overlapping, which the binary search in
 * inTable needs.
 */
#include "render/EmojiSequences.h"

#include <algorithm>
#include <iterator>

namespace tilvane::render {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "render/EmojiTable.inc"

// Each range must end before the next one starts. Otherwise the lookup in inTable could miss a
// code point.
template <std::size_t N> constexpr bool sortedApart(const CodePointRange (&table)[N])
{
    for (std::size_t i = 1; i < N; ++i)
        if (table[i - 1].last >= table[i].first)
            return false;
    return true;
}
static_assert(sortedApart(kEmoji) && sortedApart(kEmojiPresentation) && sortedApart(kEmojiModifier)
              && sortedApart(kEmojiModifierBase) && sortedApart(kExtendedPictographic));

template <std::size_t N> bool inTable(const CodePointRange (&table)[N], char32_t c)
{
    // Only the last range whose first is at most c can hold c. For example, with ranges 0x10..0x20
    // and 0x30..0x40, c = 0x35 finds the second range and matches, while c = 0x25 finds the first
    // range and fails on its last.
    const auto *it = std::upper_bound(std::begin(table), std::end(table), c,
                                      [](char32_t value, const CodePointRange &r) { return value < r.first; });
    return it != std::begin(table) && c <= std::prev(it)->last;
}

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kTextSelector = 0xFE0E;
constexpr char32_t kEmojiSelector = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;
constexpr char32_t kCancelTag = 0xE007F;

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool isTagCharacter(char32_t c) { return c >= 0xE0020 && c <= 0xE007E; }
bool isKeycapBase(char32_t c) { return (c >= '0' && c <= '9') || c == '#' || c == '*'; }
bool startsEmoji(char32_t c) { return inTable(kEmoji, c) || inTable(kExtendedPictographic, c); }

// Code points with their UTF-16 places; a lone surrogate stands for itself.
class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}
    bool atEnd(qsizetype pos) const { return pos >= text_.size(); }
    char32_t at(qsizetype pos) const
    {
        // Reading past the end gives 0, so the lookaheads below need no separate bounds check.
        if (atEnd(pos))
            return 0;
        const QChar c = text_[pos];
        if (c.isHighSurrogate() && pos + 1 < text_.size() && text_[pos + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text_[pos + 1]);
        return c.unicode();
    }
    // The position advances by two code units only for a properly paired surrogate. A lone
    // surrogate advances it by one.
    qsizetype next(qsizetype pos) const { return pos + (at(pos) > 0xFFFF ? 2 : 1); }

private:
    QStringView text_;
};

} // namespace

std::vector<EmojiSequence> findEmojiSequences(QStringView text)
{
    std::vector<EmojiSequence> found;
    const Reader read(text);
    qsizetype i = 0;
    while (!read.atEnd(i)) {
        const qsizetype start = i;
        const char32_t c = read.at(i);
        if (isRegionalIndicator(c)) {
            // A pair is a flag; a lone one still has an emoji of its own.
            i = read.next(i);
            if (isRegionalIndicator(read.at(i)))
                i = read.next(i);
            found.push_back({start, i - start});
            continue;
        }
        if (isKeycapBase(c)) {
            qsizetype j = read.next(i);
            if (read.at(j) == kEmojiSelector)
                j = read.next(j);
            // A keycap needs U+20E3, optionally after FE0F. For example, "1" FE0F 20E3 is one
            // sequence of three units, while a bare "1" stays text and the scan moves one
            // character on.
            if (read.at(j) == kKeycap) {
                i = read.next(j);
                found.push_back({start, i - start});
            } else {
                i = read.next(i);
            }
            continue;
        }
        if (!startsEmoji(c)) {
            i = read.next(i);
            continue;
        }
        // One element after another, joined by ZWJ; the sequence shows as
        // emoji when any element asks for it.
        bool asEmoji = false;
        qsizetype end = i;
        for (;;) {
            const char32_t base = read.at(i);
            // An element starts from its default presentation. FE0F then forces emoji and FE0E
            // forces text, and a valid modifier or a cancelled tag run turns it back to emoji.
            bool element = inTable(kEmojiPresentation, base);
            i = read.next(i);
            if (read.at(i) == kEmojiSelector) {
                element = true;
                i = read.next(i);
            } else if (read.at(i) == kTextSelector) {
                element = false;
                i = read.next(i);
            }
            // A skin-tone modifier joins the element only after a modifier base. After any other
            // character it stays outside the element.
            if (inTable(kEmojiModifierBase, base) && inTable(kEmojiModifier, read.at(i))) {
                element = true;
                i = read.next(i);
            }
            // A tag run joins the element only when a cancel tag closes it. Otherwise i stays
            // before the tags, leaving them to the text.
            if (isTagCharacter(read.at(i))) {
                qsizetype j = i;
                while (isTagCharacter(read.at(j)))
                    j = read.next(j);
                if (read.at(j) == kCancelTag) {
                    element = true;
                    i = read.next(j);
                }
            }
            asEmoji = asEmoji || element;
            end = i;
            // A joiner is taken only when an emoji-starting character that is not a keycap base
            // follows it. Otherwise the run ends before the joiner, and the joiner is left to the
            // text.
            if (read.at(i) == kZeroWidthJoiner && startsEmoji(read.at(read.next(i))) && !isKeycapBase(read.at(read.next(i))))
                i = read.next(i);
            else
                break;
        }
        // A run in which no element asked for emoji is skipped as a whole, and the scan resumes
        // after it.
        if (asEmoji)
            found.push_back({start, end - start});
        i = end;
    }
    return found;
}

} // namespace tilvane::render
