#pragma once
// Where a text holds emoji sequences as Unicode's emoji rules define them
// (single emoji, presentation and modifier sequences, flags, keycaps, tag and
// joined sequences), so that only those are drawn from the colour emoji font.

#include <QStringView>
#include <vector>

namespace tilvane::render {

struct EmojiSequence {
    qsizetype start = 0;  // in UTF-16 code units
    qsizetype length = 0;

    bool operator==(const EmojiSequence &) const = default;
};

// The sequences that show as emoji, in order. A character whose default is
// text (©, ☺, a digit) counts only with the emoji variation selector or as a
// part of a longer sequence that asks for emoji; lone joiners, combining marks
// and tag characters are left to the text.
std::vector<EmojiSequence> findEmojiSequences(QStringView text);

} // namespace tilvane::render
