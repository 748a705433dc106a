#pragma once
// Faces in a picture, and the framing that puts one where an avatar wants it.
//
// Finding is done by a module of our own (tilvane_faces.so, OpenCV's Haar
// cascades) that is opened with dlopen the first time a face is asked for,
// so start-up and a system without OpenCV do not pay for it. Everything here
// may run on any thread; the first call of each process opens the module and
// OpenCV's libraries, and a search that finds no spare detector makes one,
// reading the cascade (some tens of milliseconds each; FaceFinder::warmUp
// does both ahead).
//
// The usual sequence, off the GUI thread:
//   QSize picture;
//   const QImage search = faceSearchImage(bytes, framing, &picture);
//   const std::vector<QRectF> faces = findFaces(search);           // largest first
//   const Framing framed = framingOnFace(picture, framing,
//       faces.empty() ? QRectF() : faceFractions(faces[0], search.size()));

#include "decode/Framing.h"
#include "decode/Picture.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tilvane::decode {

// The Debian packages face finding needs beyond the program's own; the
// reasons below name them so the window can say what to install.
inline constexpr const char *kFacePackages = "libopencv-objdetect406 和 opencv-data";

// The search copy's longest side, and the most faces one search reports.
inline constexpr int kFaceSearchSide = 1024;
inline constexpr int kMaxFaces = 64;

// Where a face goes in the square: its box about 45 % of the side, its
// centre at the middle across and 45 % of the side from the top (room for
// the hair above, the shoulders below).
inline constexpr double kFaceShareOfSide = 0.45;
inline constexpr double kFaceCentreFromTop = 0.45;

// Where the module and the cascades are looked for.
struct FaceFinderPlaces {
    QStringList modules; // files, the first that exists is opened
    QString cascades;    // the folder of the Haar cascades
};

// The program's own: $TILVANE_FACES_MODULE when set (tests, benchmarks),
// else tilvane_faces.so beside the program (the build folder), else in
// ../lib/tilvane/ from the program's folder (an installed tree); the
// cascades of Debian's opencv-data in /usr/share/opencv4/haarcascades.
FaceFinderPlaces defaultFaceFinderPlaces();

// One loaded module and its detectors (one per thread searching at a time).
// The module, once opened, stays open for the life of the process.
class FaceFinder {
public:
    explicit FaceFinder(FaceFinderPlaces places);
    ~FaceFinder();
    FaceFinder(const FaceFinder &) = delete;
    FaceFinder &operator=(const FaceFinder &) = delete;

    // Opens the module on the first call. False when it cannot be had, with
    // the reason (Chinese, naming the packages to install) in *whyNot.
    bool available(QString *whyNot = nullptr);
    // Faces in picture, largest first (at most kMaxFaces), boxes in its
    // pixels; the same picture always gives the same boxes. Frontal faces;
    // only when there are none, faces in profile. Faces smaller than 1/20 of
    // the picture's short side are not looked for. A picture larger
    // than kFaceSearchSide is searched at that size. Empty when there is no
    // face, and also when the search could not be made: then *whyNot says why
    // (it is left empty after a search that ran).
    std::vector<QRectF> find(const QImage &picture, QString *whyNot = nullptr);
    // Opens the module and reads the cascades of one detector now, so that
    // the first search does not wait for them. False as available().
    bool warmUp(QString *whyNot = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The process's finder, on defaultFaceFinderPlaces().
FaceFinder &defaultFaceFinder();
bool faceFindingAvailable(QString *whyNot = nullptr);
std::vector<QRectF> findFaces(const QImage &picture, QString *whyNot = nullptr);

// The picture as the square shows it (EXIF orientation, then the framing's
// turn and mirror), at most kFaceSearchSide on its long side; a JPEG is
// decoded at the DCT scale that gives it. *picture receives the size the
// framing arithmetic takes (as stored, EXIF turn applied). Null when the
// bytes are not a picture.
QImage faceSearchImage(Bytes bytes, const Framing &framing, QSize *picture = nullptr);

// The same from a decode already in hand (the canvas's, say; EXIF turn
// applied), when enoughForFaceSearch says it will do: no second decode.
QImage faceSearchImage(const QImage &decoded, const Framing &framing);
// Whether a decode of decodedSize (of a picture stored at storedSize, both
// EXIF-turned) holds the faces the search looks for: its short side is at
// least 400 pixels (faces of 1/20 of it then cover the detector's 20-pixel
// window), or it is the picture at its stored size.
bool enoughForFaceSearch(QSize decodedSize, QSize storedSize);

// A box in an image's pixels as fractions of that image.
QRectF faceFractions(const QRectF &box, QSize image);

// The framing on a face: fill, zoomed so the face box is kFaceShareOfSide of
// the square's side (its larger side), placed as above; the turn and mirror
// of current kept. The zoom stays between fill and 8 × fill and the picture
// covers the square, so where those limits stop it the face goes as near as
// they allow. face is in fractions of the picture as the square shows it
// (faceSearchImage's image); an empty face gives fill, centred.
// picture is the size before the framing's turn, as for frameRects.
Framing framingOnFace(QSize picture, const Framing &current, const QRectF &face);

} // namespace tilvane::decode
