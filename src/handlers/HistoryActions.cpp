/*
 * Makes Ctrl+Z undo, and Ctrl+Shift+Z or Ctrl+Y redo, through the window's document history
 * anywhere in the window, and adds undo and redo entries to the canvas menu. installHistoryActions
 * turns off the slot edit boxes' own undo and installs an application-wide filter that keeps those
 * keys' ShortcutOverride from the focused widget. It then adds one window shortcut per key. The
 * menu entries show the name of the step they would undo or redo.
 */
#include "handlers/HistoryActions.h"

#include "app/MainWindow.h"
#include "controls/EditBox.h"
#include "core/ControlNames.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QShortcut>

namespace tilvane {
namespace {

QList<QKeySequence> undoKeys() { return {QKeySequence(Qt::CTRL | Qt::Key_Z)}; }
QList<QKeySequence> redoKeys() { return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}; }

// The whole key combination is compared, modifiers included, so Ctrl+Shift+Z does not match
// Ctrl+Z.
bool matches(const QKeyEvent &key, const QList<QKeySequence> &sequences)
{
    const QKeySequence pressed(key.keyCombination());
    for (const QKeySequence &sequence : sequences)
        if (pressed == sequence)
            return true;
    return false;
}

// An edit box would take Ctrl+Z for its own undo before a window shortcut
// sees it; the window's history answers these keys everywhere instead.
class HistoryKeys : public QObject {
public:
    // Parented to the window, so it is deleted with it, and Qt then drops it from the
    // application's filters.
    explicit HistoryKeys(MainWindow &window) : QObject(&window), window_(&window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only widgets inside this window are handled; other windows keep their own handling of
        // these keys.
        if (!window_ || !widget || widget->window() != window_)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Not accepted here, so no widget claims it and the shortcut fires.
        return matches(*key, undoKeys()) || matches(*key, redoKeys());
    }

private:
    QPointer<MainWindow> window_;
};

} // namespace

void installHistoryActions(MainWindow &window)
{
    // Each slot's edit box is told not to keep its own undo, so the keys only step the document
    // history.
    for (const names::TextSlot &slot : names::kTextSlots)
        if (auto *edit = window.control<EditBox>(slot.edit))
            edit->setUndoRedoEnabled(false);
    new HistoryKeys(window);
    // One QShortcut per key sequence, so redo gets two that share the name "redoShortcut".
    const auto shortcuts = [&window](const QList<QKeySequence> &keys, const char *name, bool undo) {
        for (const QKeySequence &sequence : keys) {
            auto *shortcut = new QShortcut(sequence, &window);
            shortcut->setObjectName(QString::fromLatin1(name));
            QObject::connect(shortcut, &QShortcut::activated, &window, [&window, undo] {
                undo ? window.history().undo() : window.history().redo();
            });
        }
    };
    shortcuts(undoKeys(), "undoShortcut", true);
    shortcuts(redoKeys(), "redoShortcut", false);
}

void addHistoryMenuEntries(MainWindow &window, QMenu &menu)
{
    document::History &history = window.history();
    QPointer<MainWindow> owner(&window);
    const QString undoName = history.undoName();
    // The entry reads "撤销" followed by the history's step name, or bare "撤销" when the history
    // gives no name.
    QAction *undo = menu.addAction(undoName.isEmpty() ? QStringLiteral("撤销") : QStringLiteral("撤销 %1").arg(undoName),
                                   &menu, [owner] {
                                       if (owner)
                                           owner->history().undo();
                                   });
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcuts(undoKeys());
    // Enabled state is taken when the entry is added, from whether the history can step back at
    // that moment.
    undo->setEnabled(history.canUndo());
    const QString redoName = history.redoName();
    QAction *redo = menu.addAction(redoName.isEmpty() ? QStringLiteral("重做") : QStringLiteral("重做 %1").arg(redoName),
                                   &menu, [owner] {
                                       if (owner)
                                           owner->history().redo();
                                   });
    redo->setObjectName(QStringLiteral("redo"));
    redo->setShortcuts(redoKeys());
    redo->setEnabled(history.canRedo());
}

} // namespace tilvane
