#include "controls/PictureBox.h"

#include "controls/PictureScaling.h"
#include "controls/PicturePlayer.h"
#include "core/Colour.h"
#include "decode/Picture.h"

#include <QEvent>
#include <QPainter>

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
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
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
    const decode::Format format = decode::sniffFormat(span);
    const bool opaque = format == decode::Format::Bmp || format == decode::Format::Jpeg
        || format == decode::Format::Gif || format == decode::Format::Pcx8 || format == decode::Format::Pcx1;
    if (opaque && still.hasAlphaChannel())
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
