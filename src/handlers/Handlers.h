#pragma once
// The composition handlers: moving the active text, its caption and colour,
// its font, and the canvas background. Each is an edit of the document; the
// texts are named by their slot (core/ControlNames.h).

#include "app/MainWindow.h"
#include "decode/Picture.h"

class QMimeData;

namespace tilvane {

// Every handler the window definition may name.
const HandlerTable &programHandlers();

// Moving: the active text is worked out afresh from the radio buttons each
// time; -1 when none is checked.
int activeTextSlot(MainWindow &window);
void moveActiveOverlay(MainWindow &window, int dx, int dy);
void moveLeft(MainWindow &window, const EventArgs &);
void moveRight(MainWindow &window, const EventArgs &);
void moveUp(MainWindow &window, const EventArgs &);
void moveDown(MainWindow &window, const EventArgs &);
void moveLeftByKey(MainWindow &window, const EventArgs &args);
void moveRightByKey(MainWindow &window, const EventArgs &args);
void moveUpByKey(MainWindow &window, const EventArgs &args);
void moveDownByKey(MainWindow &window, const EventArgs &args);
void moveByAnyArrowKey(MainWindow &window, const EventArgs &args);

// Caption and colour, from the slot's edit box and colour picker.
void copyTextToOverlay(MainWindow &window, int slot);
void applyTextColourToOverlay(MainWindow &window, int slot);

// Font. openFontChooser shows the platform's font dialog owned by owner; on
// OK it stores the choice in the chooser and returns true; on Cancel, or when
// the dialog cannot be shown, it changes nothing and returns false.
class ChooserState;
class Platform;
bool openFontChooser(ChooserState &chooser, Platform &platform, QWidget *owner);
// The slot's font button: the dialog, then the chosen members on its text.
void fontOfOverlay(MainWindow &window, int slot);

// Background.
void chooseBackgroundPicture(MainWindow &window, const EventArgs &);
void applyBackgroundColour(MainWindow &window, const EventArgs &);
// What choosing path in the picture dialog does once the file is read: the
// chooser keeps the name for next time and the canvas loads the bytes; what
// is no picture leaves the one shown and says why in a note.
void loadPictureFile(MainWindow &window, const QString &path, const QByteArray &bytes);
// The picture the program was started with: as if chosen in the dialog; a
// file that is missing or cannot be read is said in the same note.
void openPictureArgument(MainWindow &window, const QString &path);
// Why a picture was not used, as the notes say it.
// A picture too large names its size as the file declares it and the limit.
QString pictureRefusal(decode::DecodeStatus status, const decode::DecodeLimits &limits = {}, QSize declared = {});

// Beyond the window's definition: the canvas menu, the window-wide shortcuts
// and picture drops, added to a built window before it is shown.
void installWindowActions(MainWindow &window);
// The first of the data's files when it is a local one; empty otherwise.
QString firstLocalFile(const QMimeData &data);
// Whether the clipboard data may hold a picture (a file, encoded bytes, a
// bitmap); cheap, for enabling the menu entry.
bool mayHoldPicture(const QMimeData &data);
// The first local file of a drop becomes the background as if chosen in the
// dialog, but only when it holds a picture; otherwise nothing changes and a
// note says why. True when it was taken.
bool dropPictureFiles(MainWindow &window, const QMimeData &data);
// The clipboard's picture (a copied file, encoded bytes or a bitmap) becomes
// the background; nothing changes when it holds none. True when taken.
bool pastePicture(MainWindow &window);
void clearBackgroundPicture(MainWindow &window);

} // namespace tilvane
