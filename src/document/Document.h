#pragma once
// The document: the one composition the window shows. Every change of it, by
// whatever route (a handler, a gesture on the canvas, a menu, an undo, a
// project opened), is one of the edits below; each says what it changed, so
// a view repaints only that, and reports itself once, so it can be recorded.

#include "render/Composition.h"

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <optional>

namespace tilvane::document {

using render::Composition;
using render::TextEffect;
using render::TextLayer;

// A text's place is limited to this many pixels either way of the canvas.
inline constexpr int kMaxTextCoordinate = 32627;

// The edits, one per kind of change.
enum class Command {
    SetCaption,
    SetTextColour,
    SetFont,
    MoveText,
    SetEffect,
    SetOutline,
    SetPicture,
    ClearPicture,
    SetFraming,
    SetBackground,
    SetArc,
    SetGradient,
    Replace, // the whole value at once: an undo, a project, a recovery
};

// Which part of the value changed, so views redraw only that.
enum class Field { Caption, TextColour, Font, Place, Effect, Outline, Picture, Framing, Background, Arc, Gradient };

struct Change {
    Field field;
    int text = -1; // the text it concerns; -1 for the square's own fields

    bool operator==(const Change &) const = default;
};

// What a finished edit was, for a history: the command, the text it concerned
// (-1 for none) and the composition just before it. A gesture reports once,
// when it ends, with the composition from before it began.
struct Edit {
    Command command;
    int text = -1;
    Composition before;
    bool gesture = false;       // a finished gesture (a drag, a run of wheel notches)
    QString label;              // what a history calls it, when the edit says (else by its command)
    bool joinsPrevious = false; // one step with the edit before it (a picture framed on its face)
};

// Gestures whose steps are shown as they go and reported as one edit.
enum class Gesture { DragText, DragPicture, WheelZoom };

class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(Composition start, QObject *parent = nullptr);

    const Composition &composition() const { return composition_; }
    int textCount() const { return int(composition_.texts.size()); }
    bool hasText(int index) const { return index >= 0 && index < textCount(); }
    // index must name a text.
    const TextLayer &text(int index) const { return composition_.texts[std::size_t(index)]; }

    // Each changes the value only when it differs, then tells what changed.
    // An index that names no text changes nothing.
    void setCaption(int text, const QString &caption);
    void setTextColour(int text, std::uint32_t colour);
    void setFont(int text, const std::optional<FontRecord> &font);
    // The rectangle keeps its size; the place is limited to ±kMaxTextCoordinate.
    void moveText(int text, QPoint place);
    void setEffect(int text, TextEffect effect);
    // On or off, in colour when one is given: one edit.
    void setOutline(int text, bool on, std::optional<std::uint32_t> colour = std::nullopt);
    void setOutlineColour(int text, std::uint32_t colour);
    // A new picture starts unframed. The same bytes again change nothing but
    // the name; views show the picture afresh (pictureRestated).
    void setPicture(const QByteArray &bytes, const QString &name = QString());
    void clearPicture();
    void setFraming(const decode::Framing &framing);
    void setBackground(std::uint32_t colour);
    // Straight, or along the circle over or under the centre.
    void setArc(int text, render::TextArc arc);
    // The angle is taken modulo 360; without a gradient the second colour and
    // the angle are forgotten, so "none" is one value.
    void setGradient(const render::BackgroundGradient &gradient);
    void setComposition(const Composition &composition);
    // One text as a whole (its rectangle's size and its layout included),
    // for what no other edit changes.
    void replaceText(int text, const TextLayer &layer);

    // A gesture in progress shows each step as an edit of its own kind but
    // reports them as one, when it ends; cancelled, it puts back the value it
    // began from and reports nothing. A gesture begun while another is open
    // ends that one first.
    // The next edit is called label in a history ("打开项目"), and with
    // joinsPrevious it is one step with the edit before it. Forgotten if
    // the next call changes nothing.
    void labelNextEdit(const QString &label, bool joinsPrevious = false);

    void beginGesture(Gesture gesture, int text = -1);
    void endGesture();
    void cancelGesture();
    std::optional<Gesture> gesture() const { return gesture_; }

signals:
    void changed(const tilvane::document::Change &change);
    void edited(const tilvane::document::Edit &edit);
    // The picture shown was given again (chosen again, say).
    void pictureRestated();

private:
    // Applies change to a copy of the value; if it differs, stores it, says
    // what changed and reports the edit (or keeps it for the gesture).
    template <class Apply> void edit(Command command, int text, Apply apply);
    void announce(const Composition &before);
    bool belongsToGesture(Command command, int text) const;

    Composition composition_;
    QString nextLabel_;
    bool nextJoins_ = false;
    std::optional<Gesture> gesture_;
    int gestureText_ = -1;
    Composition gestureStart_;
};

const char *commandName(Command command);

} // namespace tilvane::document
