#pragma once
// Framing the canvas's picture on the faces in it. 对准人脸 (Ctrl+F) frames on
// the largest face of the picture as the square shows it; pressed again with
// nothing changed since, on the next face by size, and round. 打开图片时自动
// 对准人脸 does the same for every new picture, in the picture's own undo
// step. The faces are searched off the GUI thread; a new picture or another
// framing step before a search ends drops its result.

class QMenu;

namespace tilvane {

class MainWindow;

namespace decode {
class FaceFinder;
}

// The Ctrl+F shortcut and the automatic framing of new pictures.
void installFaceActions(MainWindow &window);
// The two entries of the canvas menu; without face finding (the module,
// OpenCV or the cascades missing) both are disabled and say why.
void addFaceMenuEntries(MainWindow &window, QMenu &menu);
// What Ctrl+F does.
void frameOnFace(MainWindow &window);

// The automatic entry's state, kept in the user's settings across runs
// (QSettings, organisation and application "Tilvane"); off unless turned on.
bool framesNewPicturesOnFaces();
void setFramesNewPicturesOnFaces(bool on);

// Whether a search for faces is going on (for tests and benchmarks to wait on).
bool faceSearchPending(MainWindow &window);
// Searches with finder instead of the program's own (tests: a finder without
// its module). The finder must outlive the window's searches.
void useFaceFinder(MainWindow &window, decode::FaceFinder &finder);

} // namespace tilvane
