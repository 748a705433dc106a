/*
 * Holds the window's controls in definition order, maps each pair of control name and event to one
 * handler, and moves the focus along the tab cycle. The builder fills it through addControl and
 * bind. Signal connections and the key step then reach the handlers through raiseEvent. tabCycle
 * reverses the tab stops, so Tab visits the last defined stop first.
 */
#include "app/MainWindow.h"

#include <algorithm>

namespace tilvane {

MainWindow::MainWindow(Platform &platform, render::Composition start, QWidget *parent)
    : QWidget(parent), platform_(platform), document_(std::make_unique<document::Document>(std::move(start))),
      history_(std::make_unique<document::History>(*document_))
{
}

// The children are deleted here because QWidget's own destructor, which would otherwise delete
// them, runs only after document_ and history_ are already destroyed.
MainWindow::~MainWindow()
{
    // The controls and everything else that follows the document (menus,
    // shortcuts, recovery) go before it.
    while (!children().isEmpty())
        delete children().constFirst();
}

void MainWindow::addControl(QObject *control, bool tabStop)
{
    // controls_ holds QPointers, so a deleted control turns into null and control<T> skips it.
    controls_.emplace_back(control);
    if (tabStop)
        if (auto *widget = qobject_cast<QWidget *>(control))
            tabStops_.emplace_back(widget);
}

void MainWindow::bind(const QString &control, ControlEvent event, Handler handler)
{
    // A second bind for the same control and event replaces the earlier handler rather than adding
    // to it.
    bindings_[{control, int(event)}] = std::move(handler);
}

bool MainWindow::hasBinding(const QString &control, ControlEvent event) const
{
    return bindings_.count({control, int(event)}) != 0;
}

void MainWindow::raiseEvent(const QString &control, ControlEvent event, const EventArgs &args)
{
    const auto it = bindings_.find({control, int(event)});
    if (it == bindings_.end())
        return;
    // A copy: a handler may not outlive its binding, but the map must not be
    // touched while it runs.
    const Handler handler = it->second;
    handler(*this, args);
}

std::vector<QWidget *> MainWindow::tabCycle() const
{
    std::vector<QWidget *> cycle;
    // Walks the stops backwards, skipping deleted ones: stops defined A, B, C give the cycle C, B,
    // A.
    for (auto it = tabStops_.rbegin(); it != tabStops_.rend(); ++it)
        if (*it)
            cycle.push_back(it->data());
    return cycle;
}

void MainWindow::focusNextInCycle(bool forward)
{
    const std::vector<QWidget *> cycle = tabCycle();
    if (cycle.empty())
        return;
    const int count = int(cycle.size());
    QWidget *current = focusWidget();
    // The focused widget counts as a stop when a stop contains it, such as an edit box's viewport.
    // It stays -1 when the focus is outside every stop.
    int index = -1;
    for (int i = 0; i < count; ++i)
        if (cycle[size_t(i)] == current || (current && cycle[size_t(i)]->isAncestorOf(current)))
            index = i;
    for (int step = 1; step <= count; ++step) {
        // With index 0 of 3, backward step 1 gives ((0 - 1) % 3 + 3) % 3 = 2. With no current
        // stop, forward starts at 0 and backward at count - 1. The last step, count, lands back on
        // the current stop.
        int next = index < 0 ? (forward ? step - 1 : count - step)
                             : ((index + (forward ? step : -step)) % count + count) % count;
        QWidget *candidate = cycle[size_t(next)];
        // Hidden or disabled stops are skipped; if none qualifies, the focus does not move.
        if (candidate->isVisible() && candidate->isEnabled()) {
            candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

} // namespace tilvane
