#pragma once
// The preview canvas: a solid background colour, an optional picture framed
// over it (fit placement to start with), and the text overlays as children
// drawn on top, all as the document says. The wheel zooms the picture, a
// left-button drag moves it, or moves the text whose ink is under the
// pointer; each gesture is one edit of the document.

#include "controls/FrameWorker.h"
#include "decode/Framing.h"
#include "document/Document.h"
#include "render/Avatar.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tilvane {

class PicturePlayer;
class TextOverlay;

class PictureBox : public QWidget {
    Q_OBJECT
public:
    // A canvas of its own shows a document of its own (the default
    // composition) until it is given the window's.
    explicit PictureBox(QWidget *parent = nullptr);
    ~PictureBox() override;

    // From now on shows document (which must outlive the canvas or be given up).
    void showDocument(document::Document *document);
    document::Document &document() const { return *document_; }

    std::uint32_t backgroundColour() const { return document_->composition().background; }
    void setBackgroundColour(std::uint32_t colour);

    // The gradient shown under the picture: the document's, or while a
    // preview is set (the gradient dialog open), the preview, which is no
    // edit of the document. nullopt ends the preview.
    void setGradientPreview(const std::optional<render::BackgroundGradient> &preview);
    bool previewingGradient() const { return gradientPreview_.has_value(); }
    render::BackgroundGradient shownGradient() const;

    // The bytes last written, unchanged, whether or not they decoded.
    QByteArray pictureBytes() const { return document_->composition().pictureBytes; }
    // Makes the bytes the document's picture (name: the file they came from).
    // The canvas decodes them (format told by their first bytes), frames the
    // picture and shows it; bytes that do not decode leave no picture. A new
    // picture stops the animation of the old one and starts at fit, unturned;
    // the same bytes again are shown afresh and keep the framing.
    void setPictureBytes(const QByteArray &bytes, const QString &name = QString());
    bool hasPicture() const { return !shown_.isNull(); }

    // How a load ended: the decoder's status (Ok: the picture is now the
    // document's), and whether only part of it decoded.
    struct LoadOutcome {
        decode::DecodeStatus status = decode::DecodeStatus::Ok;
        bool incomplete = false;
        bool tooLargeToPlay = false;
        QSize declaredSize;          // as the file claims it
        decode::DecodeLimits limits; // what a "too large" refusal may name
    };
    using LoadDone = std::function<void(const LoadOutcome &outcome)>;
    // Decodes bytes off the GUI thread; once they show a picture they become
    // the document's picture (one edit), shown from that decode. Meanwhile
    // the picture before stays. A newer load drops an older one (whose done
    // is never called); bytes that are no picture change nothing.
    void loadPicture(const QByteArray &bytes, const QString &name, LoadDone done = {});
    bool isLoading() const { return loading_ != nullptr; }
    // Runs then once no load is going on (at once when none is).
    void whenLoaded(std::function<void()> then);
    // Where the picture is drawn, in canvas coordinates (the part in the square).
    QRect pictureRect() const { return shownRect_; }

    // The framing of the picture shown, kept within its limits.
    decode::Framing framing() const { return framing_; }
    void setFraming(const decode::Framing &framing);
    // The picture's size before the framing's turn (EXIF turn applied); empty without one.
    QSize pictureSize() const { return pictureSize_; }
    // Zoom by factor about a canvas point.
    void zoomBy(double factor, QPointF at);
    // Whether a drag could move the picture at all.
    bool pictureMovable() const;
    // The resolution the still is held at: the coarse decode for the square.
    // A framing that needs more is shown from a decode of only the part in
    // view, made on the worker; the picture is never held whole.
    QSize sourceSize() const { return source_.size(); }
    // The still as decoded when the picture came (EXIF turn applied, not the
    // framing's), for work that can use it instead of decoding again; null
    // for an animation.
    QImage decodedStill() const { return loaded_; }
    bool sharperPending() const { return decoding_; }
    // Whether what is shown is as sharp as the framing asks: from the coarse
    // picture when it is enough, else from the worker's decode for it.
    bool isSharp() const;

    // The overlay whose ink (grown by 2 pixels) is under a canvas point, the
    // upper one first; nullptr over none.
    TextOverlay *overlayInkAt(QPoint at) const;
    enum class Drag { None, Pending, Picture, Text };
    Drag dragState() const { return drag_; }
    // Ends a drag (or a press that might become one), putting back what the
    // press found; false when there was none.
    bool cancelDrag();

    // Frames a composed animation frame as the still would be; rect gets
    // where it goes. The work is framePicture() with frameLook(), which a
    // worker can do without the canvas.
    QImage framedFrame(const QImage &frame, QRect *rect) const;
    FrameLook frameLook() const;
    // An animated GIF plays while the main window is shown and not minimised.
    bool isAnimated() const;
    bool isPlaying() const;
    std::size_t currentFrame() const;
    PicturePlayer *player() const { return player_.get(); }

    // The canvas exactly as shown: background, picture and overlays, one
    // canvas pixel to one image pixel whatever the screen's scale.
    QImage snapshot();

    // Everything the avatar is drawn from, for the renderer at other sizes
    // (with currentFrame() for an animation).
    const render::Composition &composition() const { return document_->composition(); }

    // A display-only mask that dims what a round crop would cut; snapshots
    // never show it and it changes none of the canvas's settings.
    bool roundPreview() const;
    void setRoundPreview(bool on);
    bool isSnapshotting() const { return snapshotting_; }

    // Shows a picture already scaled to rect's size (a null image: none).
    void showFrame(const QImage &frame, const QRect &rect);

signals:
    // A text drag has begun on this overlay; handlers make it the active one.
    void textDragStarted(TextOverlay *overlay);
    // A drag ended by Esc: what the press found is back. overlay: the text
    // dragged, nullptr for the picture.
    void dragCancelled(TextOverlay *overlay);
    void framingChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void childEvent(QChildEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(const document::Change &change);
    // Decodes the document's picture and shows it, when it is not the one shown.
    void showPicture();
    void watchTopLevel();
    void updatePlaybackState();
    void showFramed();
    void requestSharper(const decode::FramedRects &rects);
    void updateCursor(QPoint at);
    void endDrag();

    struct Loaded {
        QByteArray bytes;
        decode::DecodedPicture picture;
        quint64 generation = 0;
    };
    void finishLoad(QFutureWatcher<Loaded> *watcher, const QString &name, const LoadDone &done);

    // What a zoom needs, from the worker: the whole picture sharper (source),
    // or the framed picture for one framing (image).
    static constexpr qint64 kMaxSharpBytes = 16ll << 20;
    struct Sharper {
        QImage source;
        QImage image;
        QRect target;
        decode::Framing framing;
        quint64 generation = 0;
    };

    // The background as painted at the screen's ratio (a gradient is an
    // image), kept until the colour, the gradient or the ratio changes.
    const QImage &backgroundImage(const QColor &first, const render::BackgroundGradient &gradient, qreal ratio);

    std::optional<render::BackgroundGradient> gradientPreview_;
    QImage background_;
    QColor backgroundFirst_;
    render::BackgroundGradient backgroundGradient_;

    std::unique_ptr<document::Document> ownDocument_;
    QPointer<document::Document> document_;
    bool snapshotting_ = false;
    // The bytes the picture on show was decoded from.
    QByteArray shownBytes_;
    QImage shown_;
    QRect shownRect_;
    // The still as decoded (a JPEG perhaps shrunk in the DCT), its stored
    // size, and the same turned and mirrored as the framing says.
    QImage source_;
    QSize pictureSize_;
    // The first of those decodes and the last sharper ones, smallest first:
    // each framing is drawn from the smallest that is enough, so going back
    // to a framing (an undo) shows the very pixels it showed, and the fit
    // what the renderer draws.
    QImage loaded_;
    std::vector<QImage> sharper_;
    QImage oriented_;
    qint64 orientedFrom_ = 0; // the cache key of the still oriented_ was made from
    int orientedRotation_ = 0;
    bool orientedMirror_ = false;
    decode::Framing framing_; // as shown: the document's, within the picture's limits
    Qt::TransformationMode mode_ = Qt::SmoothTransformation;
    // Sharper decodes run on the pool; a new picture bumps the generation so
    // a late result for the old one is dropped.
    quint64 generation_ = 0;
    bool decoding_ = false;
    QFutureWatcher<Sharper> *watcher_ = nullptr;
    // The whole-picture decode in flight: its box, and the flag that stops it.
    std::shared_ptr<std::atomic<bool>> sharperStop_;
    QSize sharperBox_;
    // The framing the shown sharp picture was decoded for, if one is shown.
    std::optional<decode::Framing> sharpFor_;
    // The load going on (the newest), and what waits for loads to end.
    QFutureWatcher<Loaded> *loading_ = nullptr;
    quint64 loadGeneration_ = 0;
    std::vector<std::function<void()>> afterLoads_;
    // A load's decode, shown when the document takes its bytes.
    std::optional<Loaded> adopted_;

    Drag drag_ = Drag::None;
    QPoint pressAt_;
    decode::Framing pressFraming_;
    QPointer<TextOverlay> dragged_;
    QPoint pressPlace_;
    // A run of wheel notches is one edit, ended this long after the last.
    QTimer wheelRun_;
    // Drawn around the square while it has the keyboard focus, outside it,
    // so it is never in a snapshot.
    QPointer<QWidget> focusFrame_;
    std::unique_ptr<PicturePlayer> player_;
    // The main window, whose minimising pauses the animation.
    QPointer<QWidget> watchedTopLevel_;
};

} // namespace tilvane
