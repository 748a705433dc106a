#pragma once
// The undo history of a document: every edit it reports is a step that can
// be undone and redone, whatever route made it. Steps merge where a person
// thinks of one action: a run of typing in one text until a pause of a
// second or another kind of step, a run of moves of one text by buttons or
// keys; a gesture (a drag, a run of wheel notches) is one step already. A
// step holds the compositions before and after it, which share the picture's
// bytes with every other step.

#include "document/Document.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>

namespace tilvane::document {

class History : public QObject {
    Q_OBJECT
public:
    // At least this many steps are kept; the oldest go first.
    static constexpr std::size_t kMaxSteps = 500;
    // A pause this long ends a run of typing.
    static constexpr std::int64_t kTypingPauseMs = 1000;

    explicit History(Document &document, QObject *parent = nullptr);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // What the next undo or redo does, as a menu names it ("移动文字1"); empty when none.
    QString undoName() const;
    QString redoName() const;
    std::size_t undoCount() const { return undo_.size(); }

    // Each ends a gesture going on first, so it is a step of its own.
    void undo();
    void redo();
    // Forgets every step (a new document).
    void clear();

    // Milliseconds on a steady clock; tests set their own.
    void setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

signals:
    void changed();

private:
    struct Step {
        Command command;
        int text = -1;
        bool gesture = false;
        QString label;
        Composition before;
        Composition after;
        std::int64_t lastAt = 0;
    };

    void record(const Edit &edit);
    bool mergesWith(const Step &last, const Edit &edit, std::int64_t now) const;
    void apply(const Composition &composition);

    Document &document_;
    std::deque<Step> undo_;
    std::deque<Step> redo_;
    bool applying_ = false;
    std::function<std::int64_t()> clock_;
};

// The name of a step in the menus: its label, else its command and text ("移动文字1").
QString stepName(Command command, int text, const QString &label = QString());

} // namespace tilvane::document
