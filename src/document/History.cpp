/*
 * Keeps undo and redo stacks of steps, each holding the compositions before and after an edit, fed
 * by the Document's edited signal. record merges an edit into the last step when it continues it,
 * and trims the stack to kMaxSteps. undo and redo push a stored composition back through
 * Document::setComposition with applying_ set, so the resulting Replace edit is not recorded
 * again.
 */
#include "document/History.h"

#include <chrono>

namespace tilvane::document {

QString stepName(Command command, int text, const QString &label)
{
    if (!label.isEmpty())
        return label;
    // Texts are shown numbered from 1, so text 0 gives "1". Names for commands without a text do
    // not use the number.
    const QString n = QString::number(text + 1);
    switch (command) {
    case Command::SetCaption: return QStringLiteral("输入文字%1").arg(n);
    case Command::SetTextColour: return QStringLiteral("文字%1颜色").arg(n);
    case Command::SetFont: return QStringLiteral("文字%1字体").arg(n);
    case Command::MoveText: return QStringLiteral("移动文字%1").arg(n);
    case Command::SetEffect: return QStringLiteral("文字%1效果").arg(n);
    case Command::SetOutline: return QStringLiteral("文字%1描边").arg(n);
    case Command::SetPicture: return QStringLiteral("背景图片");
    case Command::ClearPicture: return QStringLiteral("清除背景图片");
    case Command::SetFraming: return QStringLiteral("调整图片");
    case Command::SetBackground: return QStringLiteral("背景色");
    case Command::SetArc: return QStringLiteral("文字%1沿圆排列").arg(n);
    case Command::SetGradient: return QStringLiteral("背景渐变");
    case Command::Replace: return text >= 0 ? QStringLiteral("更改文字%1").arg(n) : QStringLiteral("更改头像");
    }
    return {};
}

History::History(Document &document, QObject *parent)
    : QObject(parent), document_(document), clock_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      })
{
    connect(&document_, &Document::edited, this, &History::record);
}

QString History::undoName() const
{
    return undo_.empty() ? QString() : stepName(undo_.back().command, undo_.back().text, undo_.back().label);
}

QString History::redoName() const
{
    return redo_.empty() ? QString() : stepName(redo_.back().command, redo_.back().text, redo_.back().label);
}

bool History::mergesWith(const Step &last, const Edit &edit, std::int64_t now) const
{
    // An explicit join merges regardless of command, text, gesture or label.
    if (edit.joinsPrevious)
        return true;
    if (last.gesture || edit.gesture || last.command != edit.command || last.text != edit.text || !edit.label.isEmpty()
        || !last.label.isEmpty())
        return false;
    switch (edit.command) {
    case Command::SetCaption:
        // Typing merges only while each keystroke comes within kTypingPauseMs of lastAt, which
        // every merge moves forward.
        return now - last.lastAt < kTypingPauseMs;
    case Command::MoveText:
        return true;
    default:
        return false;
    }
}

void History::record(const Edit &edit)
{
    if (applying_)
        return;
    const std::int64_t now = clock_();
    // Any new edit ends the redo branch.
    redo_.clear();
    // Merging needs the edit to start exactly where the last step ended. An edit following an
    // undo, or following an unrecorded change, starts a new step.
    if (!undo_.empty() && undo_.back().after == edit.before && mergesWith(undo_.back(), edit, now)) {
        Step &last = undo_.back();
        last.after = document_.composition();
        last.lastAt = now;
        // A step that came back to where it began is no step at all.
        if (last.after == last.before)
            undo_.pop_back();
        emit changed();
        return;
    }
    undo_.push_back(Step{edit.command, edit.text, edit.gesture, edit.label, edit.before, document_.composition(), now});
    // Oldest steps are dropped first once the stack exceeds kMaxSteps.
    while (undo_.size() > kMaxSteps)
        undo_.pop_front();
    emit changed();
}

void History::apply(const Composition &composition)
{
    applying_ = true;
    document_.setComposition(composition);
    applying_ = false;
}

void History::undo()
{
    // Ending an open gesture first records it as its own step, so that step is what this undo
    // reverts.
    document_.endGesture();
    if (undo_.empty())
        return;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    apply(step.before);
    redo_.push_back(std::move(step));
    emit changed();
}

void History::redo()
{
    // As in undo, an open gesture is recorded before redoing. Recording it clears the redo stack.
    document_.endGesture();
    if (redo_.empty())
        return;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    apply(step.after);
    undo_.push_back(std::move(step));
    emit changed();
}

// Only the stacks are emptied; the document's current composition is kept.
void History::clear()
{
    undo_.clear();
    redo_.clear();
    emit changed();
}

} // namespace tilvane::document
