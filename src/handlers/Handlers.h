#pragma once
// The composition handlers: moving the active overlay, its text and colour,
// its font, and the canvas background.

#include "app/MainWindow.h"

class QMimeData;

namespace tilvane {

// Every handler the window definition may name.
const HandlerTable &programHandlers();

// Moving: the active overlay is worked out afresh from 文字1/文字2 each time.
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

// Text and colour.
void copyTextToOverlay1(MainWindow &window, const EventArgs &);
void copyTextToOverlay2(MainWindow &window, const EventArgs &);
void applyTextColourToOverlay1(MainWindow &window, const EventArgs &);
void applyTextColourToOverlay2(MainWindow &window, const EventArgs &);

// Font. openFontChooser shows the platform's font dialog owned by owner; on
// OK it stores the choice in the chooser and returns true; on Cancel, or when
// the dialog cannot be shown, it changes nothing and returns false.
class ChooserState;
class Platform;
bool openFontChooser(ChooserState &chooser, Platform &platform, QWidget *owner);
void fontOfOverlay1(MainWindow &window, const EventArgs &);
void fontOfOverlay2(MainWindow &window, const EventArgs &);

// Background.
void chooseBackgroundPicture(MainWindow &window, const EventArgs &);
void applyBackgroundColour(MainWindow &window, const EventArgs &);
// The exit step: forgets the picture file name the last choice read.
void releasePictureNameSlot();
void rememberPictureName(const QString &path);
// What choosing path in the picture dialog does once the file is read: the
// chooser keeps the name for next time and the canvas shows the bytes.
void loadPictureFile(MainWindow &window, const QString &path, const QByteArray &bytes);

// Beyond the window's definition: the canvas menu, the window-wide shortcuts
// and picture drops, added to a built window before it is shown.
void installWindowActions(MainWindow &window);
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
