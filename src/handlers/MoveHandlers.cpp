/*
 * Nudges the text overlay whose radio button is checked by two pixels, from either a button click
 * or a key code. activeTextSlot picks the slot, and moveActiveOverlay reads that text's top-left
 * from the document and asks the document to move it by the offset. The per-direction handlers
 * differ only in the offset and, for the key variants, in which key code they answer to.
 */
#include "handlers/Handlers.h"

#include "core/ControlNames.h"

#include <QRadioButton>

namespace tilvane {
namespace {

// Pixels per nudge; every handler moves by exactly this along one axis.
constexpr int kStep = 2;
// Compared against EventArgs::keyCode; any other code leaves the overlay where it is.
constexpr int kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40;

} // namespace

int activeTextSlot(MainWindow &window)
{
    // The radio buttons are asked in slot order: 文字1 first, so it would win
    // if both were checked.
    for (std::size_t i = 0; i < names::kTextSlots.size(); ++i)
        if (auto *radio = window.control<QRadioButton>(names::kTextSlots[i].radio); radio && radio->isChecked())
            return int(i);
    // -1 when no slot's radio button is found checked; moveActiveOverlay passes it on to hasText
    // unchanged.
    return -1;
}

void moveActiveOverlay(MainWindow &window, int dx, int dy)
{
    const int slot = activeTextSlot(window);
    document::Document &document = window.document();
    // Returns without moving when hasText reports no text for the slot.
    if (!document.hasText(slot))
        return;
    // The target is absolute: a text at (10, 20) nudged left goes to (8, 20).
    document.moveText(slot, document.text(slot).rect.topLeft() + QPoint(dx, dy));
}

void moveLeft(MainWindow &window, const EventArgs &) { moveActiveOverlay(window, -kStep, 0); }
void moveRight(MainWindow &window, const EventArgs &) { moveActiveOverlay(window, kStep, 0); }
void moveUp(MainWindow &window, const EventArgs &) { moveActiveOverlay(window, 0, -kStep); }
void moveDown(MainWindow &window, const EventArgs &) { moveActiveOverlay(window, 0, kStep); }

// Each of these ignores every key but its own, so it can be bound to an event that fires for all
// keys.
void moveLeftByKey(MainWindow &window, const EventArgs &args)
{
    if (args.keyCode == kVkLeft)
        moveActiveOverlay(window, -kStep, 0);
}

void moveRightByKey(MainWindow &window, const EventArgs &args)
{
    if (args.keyCode == kVkRight)
        moveActiveOverlay(window, kStep, 0);
}

void moveUpByKey(MainWindow &window, const EventArgs &args)
{
    if (args.keyCode == kVkUp)
        moveActiveOverlay(window, 0, -kStep);
}

void moveDownByKey(MainWindow &window, const EventArgs &args)
{
    if (args.keyCode == kVkDown)
        moveActiveOverlay(window, 0, kStep);
}

void moveByAnyArrowKey(MainWindow &window, const EventArgs &args)
{
    switch (args.keyCode) {
    case kVkUp: moveActiveOverlay(window, 0, -kStep); break;
    case kVkDown: moveActiveOverlay(window, 0, kStep); break;
    case kVkRight: moveActiveOverlay(window, kStep, 0); break;
    case kVkLeft: moveActiveOverlay(window, -kStep, 0); break;
    default: break;
    }
}

} // namespace tilvane
