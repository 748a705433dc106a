#include "controls/PictureBox.h"

#include "controls/PictureScaling.h"
#include "controls/PicturePlayer.h"
#include "controls/TextOverlay.h"
#include "core/Colour.h"
#include "decode/Picture.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace tilvane {

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The canvas fills every pixel itself; the overlays rely on that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::setBackgroundColour(std::uint32_t colour)
{
    backgroundColour_ = colour;
    update();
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
    painter.fillRect(rect(), backgroundToQColor(backgroundColour_, palette()));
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

render::Composition PictureBox::composition() const
{
    render::Composition composition;
    composition.background = backgroundToQColor(backgroundColour_, palette());
    composition.pictureBytes = pictureBytes_;
    composition.animationFrame = player_ ? player_->currentFrame() : 0;
    // Children are kept in stacking order, the lowest first.
    for (QObject *child : children())
        if (auto *overlay = qobject_cast<TextOverlay *>(child); overlay && !overlay->isHidden())
            composition.overlays.push_back(overlay->look());
    return composition;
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


PictureBox::~PictureBox() = default;

void PictureBox::setPictureBytes(const QByteArray &bytes)
{
    player_.reset();
    pictureBytes_ = bytes;

    const decode::Bytes span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size()));
    decode::DecodedPicture picture = decode::decodePicture(span, kCanvasSize);
    if (picture.isNull()) {
        showFrame(QImage(), QRect());
        return;
    }
    const Qt::TransformationMode mode = scalingModeForScreen();
    if (auto frames = decode::playAnimation(picture)) {
        player_ = std::make_unique<PicturePlayer>(*this, std::move(frames), mode);
        watchTopLevel();
        updatePlaybackState();
        return;
    }
    QImage still = std::move(picture.still);
    // The formats without transparency are drawn opaque; icons, cursors, PNG,
    // WebP, HEIC and AVIF show the background through their transparent pixels.
    if (!decode::keepsTransparency(decode::sniffFormat(span)) && still.hasAlphaChannel())
        still = still.convertToFormat(QImage::Format_RGB32);
    // Placed by the stored size: a JPEG may come back already shrunk in the
    // DCT, and the two-step centring depends on the size it started from.
    const QRect placement = fitPlacement(picture.storedSize);
    showFrame(scaleForPlacement(still, placement.size(), mode), placement);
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
