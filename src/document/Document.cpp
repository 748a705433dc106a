/*
 * Holds the current composition and routes every change through edit, which applies a lambda to a
 * copy, stores the copy only if it differs, emits one changed signal per differing field via
 * announce, and then emits edited. While a gesture is open, matching edits still update and
 * announce, but edited is held back. endGesture then reports a single Edit whose before is the
 * snapshot taken by beginGesture, and cancelGesture restores that snapshot without reporting. A
 * label set by labelNextEdit is consumed by the next edit that reaches the apply step.
 */
#include "document/Document.h"

#include <algorithm>

namespace tilvane::document {

Document::Document(Composition start, QObject *parent) : QObject(parent), composition_(std::move(start)) {}

// text -1 marks edits of the composition's own fields, which skip the index check.
template <class Apply> void Document::edit(Command command, int text, Apply apply)
{
    // Returning here happens before the pending label is consumed, so a label set for an
    // out-of-range edit waits for the next edit.
    if (text != -1 && !hasText(text))
        return;
    // Another kind of edit ends a gesture first, so each is reported alone.
    if (gesture_ && !belongsToGesture(command, text))
        endGesture();
    Composition after = composition_;
    apply(after);
    // The label and join flag are taken before the no-change test, so an edit that changes nothing
    // forgets them.
    const QString label = std::exchange(nextLabel_, QString());
    const bool joins = std::exchange(nextJoins_, false);
    if (after == composition_)
        return;
    // Announce runs after composition_ is updated, so slots reacting to changed already read the
    // new value.
    Composition before = std::exchange(composition_, std::move(after));
    announce(before);
    // Inside a gesture, edits are only announced. endGesture reports the whole run once, using
    // gestureStart_ as before.
    if (!gesture_)
        emit edited(Edit{command, text, std::move(before), false, label, joins});
}

void Document::labelNextEdit(const QString &label, bool joinsPrevious)
{
    nextLabel_ = label;
    nextJoins_ = joinsPrevious;
}

// A drag of text accepts only moves of that same text. Picture drags and wheel zooms accept only
// framing edits, so any other edit ends the gesture first.
bool Document::belongsToGesture(Command command, int text) const
{
    if (!gesture_)
        return false;
    if (*gesture_ == Gesture::DragText)
        return command == Command::MoveText && text == gestureText_;
    return command == Command::SetFraming;
}

void Document::announce(const Composition &before)
{
    const Composition &now = composition_;
    // The picture counts as changed when its buffer pointer, size or name differs. Comparing the
    // pointer avoids comparing contents, so equal bytes in a different buffer still count as
    // changed.
    const bool picture = before.pictureBytes.constData() != now.pictureBytes.constData()
                         || before.pictureBytes.size() != now.pictureBytes.size() || before.pictureName != now.pictureName;
    if (picture)
        emit changed({Field::Picture});
    if (before.framing != now.framing)
        emit changed({Field::Framing});
    if (before.background != now.background)
        emit changed({Field::Background});
    if (before.gradient != now.gradient)
        emit changed({Field::Gradient});
    // The loop runs to the longer text list, so with 2 texts before and 3 after, index 2 reports
    // every text field.
    const int texts = std::max(int(before.texts.size()), int(now.texts.size()));
    for (int i = 0; i < texts; ++i) {
        const bool had = i < int(before.texts.size());
        const bool has = i < int(now.texts.size());
        if (!had || !has) {
            // A text that came or went changed in every way.
            for (Field field : {Field::Caption, Field::TextColour, Field::Font, Field::Place, Field::Effect, Field::Outline,
                                 Field::Arc})
                emit changed({field, i});
            continue;
        }
        const TextLayer &a = before.texts[std::size_t(i)];
        const TextLayer &b = now.texts[std::size_t(i)];
        if (a.caption != b.caption)
            emit changed({Field::Caption, i});
        if (a.colour != b.colour)
            emit changed({Field::TextColour, i});
        if (a.font != b.font)
            emit changed({Field::Font, i});
        if (a.rect != b.rect)
            emit changed({Field::Place, i});
        if (a.effect != b.effect)
            emit changed({Field::Effect, i});
        if (a.outline != b.outline || a.outlineColour != b.outlineColour)
            emit changed({Field::Outline, i});
        if (a.arc != b.arc)
            emit changed({Field::Arc, i});
        // Alignment and wrapping have no Field of their own, so they are reported as a Caption
        // change.
        if (a.hAlign != b.hAlign || a.vAlign != b.vAlign || a.wordWrap != b.wordWrap)
            emit changed({Field::Caption, i});
    }
}

void Document::setCaption(int text, const QString &caption)
{
    edit(Command::SetCaption, text, [&](Composition &c) { c.texts[std::size_t(text)].caption = caption; });
}

void Document::setTextColour(int text, std::uint32_t colour)
{
    edit(Command::SetTextColour, text,
         [&](Composition &c) { c.texts[std::size_t(text)].colour = colour; });
}

void Document::setFont(int text, const std::optional<FontRecord> &font)
{
    edit(Command::SetFont, text, [&](Composition &c) { c.texts[std::size_t(text)].font = font; });
}

void Document::moveText(int text, QPoint place)
{
    // The point is clamped before moveTopLeft, so the rectangle's size is untouched; for example,
    // x = 40000 becomes kMaxTextCoordinate.
    const QPoint limited(std::clamp(place.x(), -kMaxTextCoordinate, kMaxTextCoordinate),
                         std::clamp(place.y(), -kMaxTextCoordinate, kMaxTextCoordinate));
    edit(Command::MoveText, text, [&](Composition &c) { c.texts[std::size_t(text)].rect.moveTopLeft(limited); });
}

void Document::setEffect(int text, TextEffect effect)
{
    edit(Command::SetEffect, text, [&](Composition &c) { c.texts[std::size_t(text)].effect = effect; });
}

void Document::setOutline(int text, bool on, std::optional<std::uint32_t> colour)
{
    edit(Command::SetOutline, text, [&](Composition &c) {
        TextLayer &layer = c.texts[std::size_t(text)];
        layer.outline = on;
        // Without a colour, only the on/off flag changes and the stored outline colour stays.
        // Colours are masked to their low 24 bits.
        if (colour)
            layer.outlineColour = *colour & 0xFFFFFF;
    });
}

void Document::setOutlineColour(int text, std::uint32_t colour)
{
    edit(Command::SetOutline, text,
         [&](Composition &c) { c.texts[std::size_t(text)].outlineColour = colour & 0xFFFFFF; });
}

void Document::setPicture(const QByteArray &bytes, const QString &name)
{
    if (bytes.isEmpty()) {
        clearPicture();
        return;
    }
    // Bytes are compared by content here, so the same picture loaded again keeps its framing.
    // pictureRestated fires even when nothing else changes.
    if (bytes == composition_.pictureBytes) {
        // The same picture again, by whatever route, keeps its framing.
        if (name != composition_.pictureName)
            edit(Command::SetPicture, -1, [&](Composition &c) { c.pictureName = name; });
        emit pictureRestated();
        return;
    }
    edit(Command::SetPicture, -1, [&](Composition &c) {
        c.framing = decode::Framing{};
        c.pictureBytes = bytes;
        c.pictureName = name;
    });
}

void Document::clearPicture()
{
    edit(Command::ClearPicture, -1, [](Composition &c) {
        c.pictureBytes = QByteArray();
        c.pictureName.clear();
        c.framing = decode::Framing{};
    });
}

void Document::setFraming(const decode::Framing &framing)
{
    edit(Command::SetFraming, -1, [&](Composition &c) { c.framing = framing; });
}

void Document::setBackground(std::uint32_t colour)
{
    edit(Command::SetBackground, -1, [&](Composition &c) { c.background = colour; });
}

void Document::setArc(int text, render::TextArc arc)
{
    edit(Command::SetArc, text, [&](Composition &c) { c.texts[std::size_t(text)].arc = arc; });
}

void Document::setGradient(const render::BackgroundGradient &gradient)
{
    render::BackgroundGradient kept;
    if (gradient.kind != render::BackgroundGradient::Kind::None) {
        kept = gradient;
        kept.second &= 0xFFFFFF;
        // For example, -90 gives (-90 + 360) % 360 = 270, and 725 gives 5. With Kind::None, kept
        // stays default-constructed, so all "none" gradients compare equal.
        kept.angle = (gradient.angle % 360 + 360) % 360;
    }
    edit(Command::SetGradient, -1, [&](Composition &c) { c.gradient = kept; });
}

void Document::setComposition(const Composition &composition)
{
    edit(Command::Replace, -1, [&](Composition &c) { c = composition; });
}

void Document::replaceText(int text, const TextLayer &layer)
{
    edit(Command::Replace, text, [&](Composition &c) { c.texts[std::size_t(text)] = layer; });
}

// The snapshot taken here is the before value that endGesture reports and that cancelGesture
// restores.
void Document::beginGesture(Gesture gesture, int text)
{
    if (gesture_)
        endGesture();
    gesture_ = gesture;
    gestureText_ = text;
    gestureStart_ = composition_;
}

void Document::endGesture()
{
    if (!gesture_)
        return;
    const Gesture gesture = *gesture_;
    // The gesture is cleared before edited is emitted, so anything reacting to the report sees no
    // open gesture.
    gesture_.reset();
    Composition before = std::exchange(gestureStart_, Composition{});
    if (before == composition_)
        return;
    // Picture drags and wheel zooms are both reported as SetFraming with no text; only text drags
    // carry an index.
    const Command command = gesture == Gesture::DragText ? Command::MoveText : Command::SetFraming;
    emit edited(Edit{command, gesture == Gesture::DragText ? gestureText_ : -1, std::move(before), true, {}, false});
}

void Document::cancelGesture()
{
    if (!gesture_)
        return;
    gesture_.reset();
    Composition before = std::exchange(gestureStart_, Composition{});
    if (before == composition_)
        return;
    // After the swap, composition_ holds the start value and before holds the last shown state, so
    // announce reports the fields the cancel restored.
    std::swap(composition_, before);
    announce(before);
}

const char *commandName(Command command)
{
    switch (command) {
    case Command::SetCaption: return "set caption";
    case Command::SetTextColour: return "set text colour";
    case Command::SetFont: return "set font";
    case Command::MoveText: return "move text";
    case Command::SetEffect: return "set effect";
    case Command::SetOutline: return "set outline";
    case Command::SetPicture: return "set picture";
    case Command::ClearPicture: return "clear picture";
    case Command::SetFraming: return "set framing";
    case Command::SetBackground: return "set background";
    case Command::SetArc: return "set arc";
    case Command::SetGradient: return "set gradient";
    case Command::Replace: return "replace";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

} // namespace tilvane::document
