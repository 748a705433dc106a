#include "controls/PictureBox.h"

#include "controls/PictureScaling.h"
#include "controls/PicturePlayer.h"
#include "controls/TextOverlay.h"
#include "core/Binary.h"
#include "core/Colour.h"
#include "decode/Framed.h"
#include "decode/Picture.h"

#include <QApplication>
#include <QChildEvent>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QThreadPool>
#include <QWheelEvent>
#include <cmath>

namespace tilvane {

namespace {

// A run of wheel notches ends this long after its last notch.
constexpr int kWheelRunMs = 500;
// Sharper decodes kept besides the first.
constexpr std::size_t kKeptSharper = 2;

} // namespace

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The canvas fills every pixel itself; the overlays rely on that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The cursor tells over what a drag would move.
    setMouseTracking(true);
    wheelRun_.setSingleShot(true);
    wheelRun_.setInterval(kWheelRunMs);
    connect(&wheelRun_, &QTimer::timeout, this, [this] {
        if (document_ && document_->gesture() == document::Gesture::WheelZoom)
            document_->endGesture();
    });
    ownDocument_ = std::make_unique<document::Document>(render::Composition{});
    showDocument(ownDocument_.get());
}

void PictureBox::showDocument(document::Document *document)
{
    if (!document)
        document = ownDocument_.get();
    if (document_)
        disconnect(document_, nullptr, this, nullptr);
    document_ = document;
    connect(document_, &document::Document::changed, this, &PictureBox::follow);
    // The same picture given again is shown afresh (an animation from its
    // start), its framing kept.
    connect(document_, &document::Document::pictureRestated, this, [this] {
        shownBytes_ = QByteArray();
        showPicture();
    });
    showPicture();
    update();
}

void PictureBox::follow(const document::Change &change)
{
    switch (change.field) {
    case document::Field::Background:
    case document::Field::Gradient:
        update();
        break;
    case document::Field::Picture:
        showPicture();
        break;
    case document::Field::Framing:
        if (!pictureSize_.isEmpty()) {
            const decode::Framing limited = decode::limitFraming(pictureSize_, document_->composition().framing);
            if (limited != framing_) {
                framing_ = limited;
                showFramed();
            }
        }
        emit framingChanged();
        updateCursor(mapFromGlobal(QCursor::pos()));
        break;
    default:
        break;
    }
}

void PictureBox::setBackgroundColour(std::uint32_t colour) { document_->setBackground(colour); }

void PictureBox::setGradientPreview(const std::optional<render::BackgroundGradient> &preview)
{
    if (preview == gradientPreview_)
        return;
    gradientPreview_ = preview;
    update();
}

render::BackgroundGradient PictureBox::shownGradient() const
{
    return gradientPreview_.value_or(document_->composition().gradient);
}

const QImage &PictureBox::backgroundImage(const QColor &first, const render::BackgroundGradient &gradient, qreal ratio)
{
    // At a ratio of 1 (the snapshot, a plain screen) exactly the renderer's
    // 102; on a denser screen as many pixels as the screen has there.
    const int side = std::max(1, qRound(kCanvasSide * ratio));
    if (background_.width() != side || backgroundFirst_ != first || !(backgroundGradient_ == gradient)) {
        background_ = render::backgroundImage(side, first, gradient);
        background_.setDevicePixelRatio(qreal(side) / kCanvasSide);
        backgroundFirst_ = first;
        backgroundGradient_ = gradient;
    }
    return background_;
}

void PictureBox::showFrame(const QImage &frame, const QRect &rect)
{
    const QRect dirty = shownRect_.united(rect);
    shown_ = frame;
    shownRect_ = frame.isNull() ? QRect() : rect;
    // The overlays inside the area are repainted after the canvas, so they
    // stay on top of every frame.
    if (!dirty.isEmpty())
        update(dirty);
}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor first = backgroundToQColor(backgroundColour(), palette());
    const render::BackgroundGradient gradient = shownGradient();
    if (gradient.kind == render::BackgroundGradient::Kind::None || size() != kCanvasSize)
        painter.fillRect(rect(), first);
    if (gradient.kind != render::BackgroundGradient::Kind::None) {
        // The pixels painted into (the screen's, or a snapshot's at a ratio of
        // 1), not the widget's own ratio, which a snapshot does not change.
        const QPaintDevice *target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
        const qreal ratio = (target ? target : painter.device())->devicePixelRatioF();
        painter.drawImage(QPoint(0, 0), backgroundImage(first, gradient, ratio));
    }
    // Already scaled when it was set: painting only blits.
    if (!shown_.isNull())
        painter.drawImage(shownRect_.topLeft(), shown_);
}

QImage PictureBox::snapshot()
{
    QImage image(size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::black);
    // The round preview is for the eye only; it never reaches a file.
    snapshotting_ = true;
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    snapshotting_ = false;
    return image;
}

namespace {

// Dims what a round crop would cut, over everything else on the canvas.
class RoundPreviewMask : public QWidget {
public:
    explicit RoundPreviewMask(PictureBox &canvas) : QWidget(&canvas), canvas_(canvas)
    {
        setObjectName(QStringLiteral("roundPreview"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(canvas.rect());
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (canvas_.isSnapshotting())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outside;
        outside.addRect(rect());
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        painter.fillPath(outside.subtracted(circle), QColor(0, 0, 0, 120));
    }

private:
    PictureBox &canvas_;
};

} // namespace

bool PictureBox::roundPreview() const { return findChild<QWidget *>(QStringLiteral("roundPreview"), Qt::FindDirectChildrenOnly); }

void PictureBox::setRoundPreview(bool on)
{
    QWidget *mask = findChild<QWidget *>(QStringLiteral("roundPreview"), Qt::FindDirectChildrenOnly);
    if (on && !mask)
        new RoundPreviewMask(*this);
    else if (!on && mask)
        delete mask;
}

void PictureBox::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updatePlaybackState();
    if (!source_.isNull())
        requestSharper(decode::frameRects(pictureSize_, kCanvasSize.width(), framing_));
}

void PictureBox::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updatePlaybackState();
}

bool PictureBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == watchedTopLevel_) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            updatePlaybackState();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}


PictureBox::~PictureBox()
{
    // The overlays are children and go after the canvas's own document.
    for (QObject *child : children())
        if (auto *overlay = qobject_cast<TextOverlay *>(child); overlay && overlay->document() == ownDocument_.get())
            overlay->showText(nullptr, -1);
}

namespace {

// The formats without transparency are drawn opaque; icons, cursors, PNG,
// WebP, HEIC and AVIF show the background through their transparent pixels.
QImage stillOf(decode::DecodedPicture &picture, const QByteArray &bytes)
{
    QImage still = std::move(picture.still);
    if (!decode::keepsTransparency(decode::sniffFormat(bytesOf(bytes))) && still.hasAlphaChannel())
        still = still.convertToFormat(QImage::Format_RGB32);
    return still;
}

} // namespace

void PictureBox::setPictureBytes(const QByteArray &bytes, const QString &name)
{
    document_->setPicture(bytes, name);
}

void PictureBox::loadPicture(const QByteArray &bytes, const QString &name, LoadDone done)
{
    const quint64 generation = ++loadGeneration_;
    auto promise = std::make_shared<QPromise<Loaded>>();
    promise->start();
    delete loading_;
    loading_ = new QFutureWatcher<Loaded>(this);
    QFutureWatcher<Loaded> *watcher = loading_;
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, name, done = std::move(done)] { finishLoad(watcher, name, done); });
    watcher->setFuture(promise->future());
    // The pool's thread holds its own copy of the bytes; the canvas may be
    // gone by the time it ends, and then no one listens.
    QThreadPool::globalInstance()->start([promise, bytes, generation] {
        Loaded loaded{bytes, decode::decodePicture(bytesOf(bytes), kCanvasSize), generation};
        promise->addResult(std::move(loaded));
        promise->finish();
    });
}

void PictureBox::finishLoad(QFutureWatcher<Loaded> *watcher, const QString &name, const LoadDone &done)
{
    // A newer load took its place: this one's result is dropped.
    if (watcher != loading_)
        return;
    loading_ = nullptr;
    watcher->deleteLater();
    const QList<Loaded> results = watcher->future().results();
    LoadOutcome outcome;
    outcome.status = decode::DecodeStatus::Damaged;
    if (!results.isEmpty() && results.first().generation == loadGeneration_) {
        const Loaded &loaded = results.first();
        outcome.status = loaded.picture.isNull() ? loaded.picture.status : decode::DecodeStatus::Ok;
        outcome.incomplete = loaded.picture.partial;
        outcome.tooLargeToPlay = loaded.picture.tooLargeToPlay;
        outcome.declaredSize = loaded.picture.declaredSize;
        outcome.limits = loaded.picture.limits;
        if (outcome.status == decode::DecodeStatus::Ok) {
            adopted_ = loaded;
            document_->setPicture(loaded.bytes, name);
            adopted_.reset();
        }
    }
    if (done)
        done(outcome);
    for (auto &then : std::exchange(afterLoads_, {}))
        then();
}

void PictureBox::whenLoaded(std::function<void()> then)
{
    if (loading_)
        afterLoads_.push_back(std::move(then));
    else
        then();
}

void PictureBox::showPicture()
{
    const QByteArray &bytes = document_->composition().pictureBytes;
    if (bytes.constData() == shownBytes_.constData() && bytes.size() == shownBytes_.size())
        return;
    // A drag going on was ended by the edit that brought this picture.
    drag_ = Drag::None;
    dragged_ = nullptr;
    player_.reset();
    shownBytes_ = bytes;
    sharpFor_.reset();
    ++generation_;
    delete watcher_;
    watcher_ = nullptr;
    decoding_ = false;
    source_ = QImage();
    loaded_ = QImage();
    sharper_.clear();
    oriented_ = QImage();
    pictureSize_ = QSize();
    const decode::Framing before = framing_;
    framing_ = document_->composition().framing;

    // A load decoded these very bytes already.
    decode::DecodedPicture picture = adopted_ && adopted_->bytes == bytes
                                         ? std::move(adopted_->picture)
                                         : decode::decodePicture(bytesOf(bytes), kCanvasSize);
    if (picture.isNull()) {
        framing_ = decode::Framing{};
        showFrame(QImage(), QRect());
    } else {
        mode_ = scalingModeForScreen();
        if (auto frames = decode::playAnimation(picture)) {
            pictureSize_ = frames->size();
            framing_ = decode::limitFraming(pictureSize_, framing_);
            // Called on the player's worker, so it holds its own copies. A
            // WebP's frames are played from its bytes again; a GIF's indices,
            // the bulk of its memory, are decoded again.
            const QByteArray kept = bytes;
            player_ = std::make_unique<PicturePlayer>(
                *this, std::move(frames),
                [kept, webp = picture.webpAnimation]() -> std::unique_ptr<decode::FrameSource> {
                    if (webp)
                        return decode::playWebp(webp);
                    return decode::playAnimation(decode::decodePicture(bytesOf(kept), kCanvasSize));
                });
            watchTopLevel();
            updatePlaybackState();
        } else {
            // Framed by the stored size: a JPEG may come back already shrunk
            // in the DCT, and the placement depends on the size it started from.
            pictureSize_ = picture.storedSize;
            source_ = stillOf(picture, bytes);
            loaded_ = source_;
            framing_ = decode::limitFraming(pictureSize_, framing_);
            showFramed();
        }
    }
    if (framing_ != before)
        emit framingChanged();
    updateCursor(mapFromGlobal(QCursor::pos()));
}

void PictureBox::setFraming(const decode::Framing &framing)
{
    if (pictureSize_.isEmpty())
        return;
    document_->setFraming(decode::limitFraming(pictureSize_, framing));
}

void PictureBox::zoomBy(double factor, QPointF at)
{
    if (hasPicture())
        setFraming(decode::zoomFraming(pictureSize_, framing_, factor, at));
}

bool PictureBox::pictureMovable() const
{
    return hasPicture()
        && decode::frameRects(pictureSize_, kCanvasSize.width(), framing_).placed.size() != kCanvasSize;
}

FrameLook PictureBox::frameLook() const
{
    FrameLook look;
    look.framing = framing_;
    look.side = kCanvasSize.width();
    look.mode = mode_;
    return look;
}

QImage PictureBox::framedFrame(const QImage &frame, QRect *rect) const
{
    return framePicture(frame, frameLook(), rect);
}

void PictureBox::showFramed()
{
    if (player_) {
        player_->reframe();
        return;
    }
    if (source_.isNull()) {
        showFrame(QImage(), QRect());
        return;
    }
    const decode::FramedRects rects = decode::frameRects(pictureSize_, kCanvasSize.width(), framing_);
    sharpFor_.reset();
    const QSize needed = decode::neededDecodeSize(pictureSize_, framing_, rects);
    const QImage *from = &source_;
    if (decode::coversNeeded(loaded_.size(), needed)) {
        from = &loaded_;
    } else {
        for (const QImage &held : sharper_)
            if (decode::coversNeeded(held.size(), needed)) {
                from = &held;
                break;
            }
    }
    // Turned once per turn, not once per zoom step.
    if (oriented_.isNull() || orientedFrom_ != from->cacheKey() || orientedRotation_ != framing_.rotation
        || orientedMirror_ != framing_.mirror) {
        oriented_ = decode::orientForFraming(*from, framing_);
        orientedFrom_ = from->cacheKey();
        orientedRotation_ = framing_.rotation;
        orientedMirror_ = framing_.mirror;
    }
    showFrame(decode::drawFramed(oriented_, decode::turnedSize(pictureSize_, framing_.rotation), rects, mode_),
              rects.target);
    requestSharper(rects);
}

bool PictureBox::isSharp() const
{
    if (source_.isNull())
        return true;
    if (sharpFor_ && *sharpFor_ == framing_)
        return true;
    const decode::FramedRects rects = decode::frameRects(pictureSize_, kCanvasSize.width(), framing_);
    return decode::coversNeeded(source_.size(), decode::neededDecodeSize(pictureSize_, framing_, rects));
}

void PictureBox::requestSharper(const decode::FramedRects &rects)
{
    // Hidden (the command line's window), nothing is looked at: the renderer
    // decodes for itself.
    if (!isVisible())
        return;
    const QSize needed = decode::neededDecodeSize(pictureSize_, framing_, rects);
    if (needed.isEmpty() || decode::coversNeeded(source_.size(), needed) || (sharpFor_ && *sharpFor_ == framing_))
        return;
    // One at a time: a zoom going on asks again, for where it has got to,
    // once this one is in. A whole picture too small for the zoom now is
    // stopped, so the decode for where the zoom has got to starts at once
    // rather than after it.
    const QSize box = decode::decodeBoxFor(needed, pictureSize_);
    if (decoding_) {
        if (sharperStop_ && !decode::coversNeeded(sharperBox_, needed))
            sharperStop_->store(true, std::memory_order_relaxed);
        return;
    }
    auto promise = std::make_shared<QPromise<Sharper>>();
    promise->start();
    const quint64 generation = generation_;
    const QByteArray bytes = shownBytes_;
    const decode::Framing framing = framing_;
    delete watcher_;
    watcher_ = new QFutureWatcher<Sharper>(this);
    decoding_ = true;
    QFutureWatcher<Sharper> *watcher = watcher_;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (watcher != watcher_)
            return;
        const QList<Sharper> results = watcher->future().results();
        watcher_ = nullptr;
        watcher->deleteLater();
        decoding_ = false;
        sharperStop_.reset();
        if (results.isEmpty() || results.first().generation != generation_ || player_)
            return;
        const Sharper &sharper = results.first();
        if (!sharper.source.isNull()) {
            // The whole picture, sharper: kept, so pans and zooms within it
            // need no decode, and so going back to a framing (an undo) shows
            // the very pixels it showed.
            if (sharper.source.width() > source_.width() || sharper.source.height() > source_.height()) {
                source_ = sharper.source;
                sharper_.push_back(sharper.source);
                if (sharper_.size() > kKeptSharper)
                    sharper_.erase(sharper_.begin());
                showFramed(); // asks for more if the framing has gone on
            }
        } else if (sharper.framing == framing_ && !sharper.image.isNull()) {
            showFrame(sharper.image, sharper.target);
            sharpFor_ = sharper.framing;
        } else {
            requestSharper(decode::frameRects(pictureSize_, kCanvasSize.width(), framing_));
        }
    });
    watcher_->setFuture(promise->future());
    // The whole picture at the resolution the zoom needs while that is
    // small (pans then need no decode); beyond, only the part in view, at
    // the resolution it is shown at. Both give the very pixels the renderer
    // gives at 102. The pool's thread holds its own copy of the bytes; the
    // canvas may be gone by the time it ends, and then no one listens.
    const bool whole = qint64(box.width()) * box.height() * 4 <= kMaxSharpBytes;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    sharperStop_ = whole ? stop : nullptr;
    sharperBox_ = box;
    QThreadPool::globalInstance()->start([promise, bytes, framing, generation, box, whole, stop] {
        Sharper result;
        result.framing = framing;
        result.generation = generation;
        if (whole) {
            decode::DecodedPicture picture = decode::decodePicture(bytesOf(bytes), box, stop.get());
            if (!picture.isNull() && !stop->load(std::memory_order_relaxed))
                result.source = stillOf(picture, bytes);
        } else {
            decode::FramedPicture framed = decode::framedPicture(bytesOf(bytes), framing, kCanvasSide);
            result.image = std::move(framed.image);
            result.target = framed.target;
        }
        promise->addResult(std::move(result));
        promise->finish();
    });
}

TextOverlay *PictureBox::overlayInkAt(QPoint at) const
{
    constexpr int kGrow = 2;
    const QObjectList &kids = children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto *overlay = qobject_cast<TextOverlay *>(*it);
        if (!overlay || overlay->isHidden())
            continue;
        QImage ink;
        QPoint local = at;
        if (overlay->onArc()) {
            // The arc as drawn at 102, in canvas pixels.
            if (!overlay->arcBounds().adjusted(-kGrow, -kGrow, kGrow, kGrow).contains(at))
                continue;
            ink = overlay->arcInk();
        } else {
            if (!overlay->geometry().adjusted(-kGrow, -kGrow, kGrow, kGrow).contains(at))
                continue;
            // Its own rendering, effect copies included: only the ink counts.
            ink = QImage(overlay->size(), QImage::Format_ARGB32_Premultiplied);
            ink.fill(Qt::transparent);
            overlay->render(&ink, QPoint(), QRegion(), QWidget::RenderFlags());
            local = at - overlay->pos();
        }
        const QRect around = QRect(local - QPoint(kGrow, kGrow), QSize(2 * kGrow + 1, 2 * kGrow + 1)).intersected(ink.rect());
        for (int y = around.top(); y <= around.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(ink.constScanLine(y));
            for (int x = around.left(); x <= around.right(); ++x)
                if (qAlpha(line[x]) > 0)
                    return overlay;
        }
    }
    return nullptr;
}

void PictureBox::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (!hasPicture() || delta == 0 || drag_ == Drag::Picture || drag_ == Drag::Text) {
        event->ignore();
        return;
    }
    // A notch (120) is 10 %; a touchpad's smaller steps zoom smoothly. A run
    // of notches is one edit.
    if (document_->gesture() != document::Gesture::WheelZoom)
        document_->beginGesture(document::Gesture::WheelZoom);
    zoomBy(std::pow(1.1, delta / 120.0), event->position());
    wheelRun_.start();
    event->accept();
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    dragged_ = overlayInkAt(at);
    if (!dragged_ && !hasPicture()) {
        // Nothing to drag: a click all the same.
        drag_ = Drag::Pending;
        pressAt_ = at;
        event->accept();
        return;
    }
    drag_ = Drag::Pending;
    pressAt_ = at;
    pressFraming_ = framing_;
    if (dragged_)
        pressPlace_ = QPoint(dragged_->left(), dragged_->top());
    event->accept();
}

void PictureBox::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (drag_ == Drag::None || !(event->buttons() & Qt::LeftButton)) {
        updateCursor(at);
        return;
    }
    const QPoint delta = at - pressAt_;
    if (drag_ == Drag::Pending) {
        // A shaky click moves nothing.
        if (delta.manhattanLength() < QApplication::startDragDistance())
            return;
        if (dragged_) {
            drag_ = Drag::Text;
            document_->beginGesture(document::Gesture::DragText, dragged_->textIndex());
            emit textDragStarted(dragged_);
        } else if (!hasPicture()) {
            return; // nothing to drag
        } else {
            drag_ = Drag::Picture;
            document_->beginGesture(document::Gesture::DragPicture);
        }
        setCursor(Qt::ClosedHandCursor);
    }
    if (drag_ == Drag::Text && dragged_) {
        if (dragged_->document())
            dragged_->document()->moveText(dragged_->textIndex(), pressPlace_ + delta);
        else
            dragged_->setPlace(pressPlace_.x() + delta.x(), pressPlace_.y() + delta.y(), dragged_->layer().rect.width(),
                               dragged_->layer().rect.height());
    } else if (drag_ == Drag::Picture) {
        // From the press, so the limits never make the pointer drift off its point.
        setFraming(decode::panFraming(pictureSize_, pressFraming_, delta));
    }
    event->accept();
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A click (not a drag) takes the keyboard from the edit boxes, so the
    // canvas's shortcuts (paste, copy) apply to it.
    if (drag_ == Drag::Pending)
        setFocus(Qt::MouseFocusReason);
    endDrag();
    updateCursor(event->position().toPoint());
    event->accept();
}

namespace {

// A line around the square, just outside it, in the highlight colour.
class CanvasFocusFrame : public QWidget {
public:
    explicit CanvasFocusFrame(QWidget &canvas) : QWidget(canvas.parentWidget())
    {
        setObjectName(QStringLiteral("canvasFocusFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(canvas.geometry().adjusted(-kMargin, -kMargin, kMargin, kMargin));
        stackUnder(&canvas);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    static constexpr int kMargin = 2;
};

} // namespace

void PictureBox::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (!focusFrame_ && parentWidget())
        focusFrame_ = new CanvasFocusFrame(*this);
    if (focusFrame_)
        focusFrame_->show();
}

void PictureBox::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    if (focusFrame_)
        focusFrame_->hide();
}

void PictureBox::leaveEvent(QEvent *event)
{
    if (drag_ == Drag::None)
        unsetCursor();
    QWidget::leaveEvent(event);
}

void PictureBox::endDrag()
{
    if (drag_ == Drag::Picture || drag_ == Drag::Text)
        document_->endGesture();
    drag_ = Drag::None;
    dragged_ = nullptr;
}

bool PictureBox::cancelDrag()
{
    if (drag_ != Drag::Picture && drag_ != Drag::Text)
        return false;
    TextOverlay *overlay = drag_ == Drag::Text ? dragged_.data() : nullptr;
    if (overlay && !overlay->document())
        overlay->setPlace(pressPlace_.x(), pressPlace_.y(), overlay->layer().rect.width(), overlay->layer().rect.height());
    // Puts back what the press found.
    document_->cancelGesture();
    drag_ = Drag::None;
    dragged_ = nullptr;
    unsetCursor();
    emit dragCancelled(overlay);
    return true;
}

void PictureBox::updateCursor(QPoint at)
{
    if (drag_ == Drag::Picture || drag_ == Drag::Text)
        setCursor(Qt::ClosedHandCursor);
    else if ((rect().contains(at) && overlayInkAt(at)) || pictureMovable())
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

void PictureBox::childEvent(QChildEvent *event)
{
    // Mouse events over an overlay come to the canvas, which tells its ink
    // from its transparent parts itself.
    if (event->type() == QEvent::ChildPolished)
        if (auto *overlay = qobject_cast<TextOverlay *>(event->child()))
            overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget::childEvent(event);
}

bool PictureBox::isAnimated() const { return player_ != nullptr; }

bool PictureBox::isPlaying() const { return player_ && player_->isRunning(); }

std::size_t PictureBox::currentFrame() const { return player_ ? player_->currentFrame() : 0; }

void PictureBox::watchTopLevel()
{
    QWidget *top = window();
    if (top == watchedTopLevel_)
        return;
    if (watchedTopLevel_)
        watchedTopLevel_->removeEventFilter(this);
    watchedTopLevel_ = top;
    top->installEventFilter(this);
}

void PictureBox::updatePlaybackState()
{
    if (!player_)
        return;
    // Nothing to see while the window is hidden or minimised, so no work.
    const QWidget *top = window();
    player_->setRunning(isVisible() && !(top->windowState() & Qt::WindowMinimized));
}

} // namespace tilvane
