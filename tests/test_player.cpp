// Animation playback with the frames made on a worker: order and delays,
// framing changes while it plays, the player going away while the worker is
// busy, and no work at all while stopped.

#include "FixtureWriters.h"

#include "controls/PictureBox.h"
#include "controls/PicturePlayer.h"
#include "core/Binary.h"
#include "decode/Framing.h"
#include "decode/Picture.h"
#include "render/AnimationFrames.h"

#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <memory>

using namespace tilvane;

Q_DECLARE_METATYPE(tilvane::decode::Framing)

namespace {

const QList<QRgb> kColours{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};

// size: each frame a band of a colour (frame % 4) a quarter wide, further
// right each frame, over the frames before it; delays in hundredths.
QByteArray bandGif(QSize size, const QList<int> &delays)
{
    fixtures::GifBuilder gif(size.width(), size.height(), kColours);
    gif.control(1, delays.value(0)).image(QRect(QPoint(0, 0), size), fixtures::filled(size.width() * size.height(), 3));
    for (int f = 1; f < delays.size(); ++f) {
        const int band = size.width() / 4;
        const QRect rect((f * band / 2) % (size.width() - band), 0, band, size.height());
        gif.control(1, delays[f]).image(rect, fixtures::filled(band * size.height(), f % 3));
    }
    return gif.finish();
}

// The canvas as it should look with the frame composed from bytes, framed
// the canvas's way.
QImage expectedCanvas(PictureBox &canvas, const QByteArray &bytes, std::size_t index)
{
    std::unique_ptr<decode::FrameSource> frames = decode::playAnimation(decode::decodePicture(bytesOf(bytes)));
    QImage composed;
    for (std::size_t i = 0; i <= index; ++i)
        composed = frames->compose(i);
    QRect rect;
    const QImage framed = canvas.framedFrame(composed, &rect);
    QImage out(canvas.size(), QImage::Format_RGB32);
    out.fill(QColor(0x80, 0x80, 0x80));
    QPainter(&out).drawImage(rect.topLeft(), framed);
    return out;
}

struct Canvas {
    std::unique_ptr<PictureBox> box = std::make_unique<PictureBox>();
    Canvas()
    {
        box->resize(102, 102);
        box->show();
    }
};

} // namespace

class PlayerTest : public QObject {
    Q_OBJECT

private slots:
    void framesComeInOrderWithTheirDelays();
    void reframeWhilePlaying_data();
    void reframeWhilePlaying();
    void goingAwayWhileTheWorkerIsBusy_data();
    void goingAwayWhileTheWorkerIsBusy();
    void stoppedDoesNoWork();
};

void PlayerTest::framesComeInOrderWithTheirDelays()
{
    Canvas c;
    // 0 hundredths is shown for the zero-delay time.
    const QList<int> delays{3, 5, 0, 2};
    c.box->setPictureBytes(bandGif(QSize(120, 60), delays));
    PicturePlayer *player = c.box->player();
    QVERIFY(player && c.box->isPlaying());
    const int expectedMs[] = {30, 50, render::kZeroDelayMs, 20};
    QCOMPARE(player->currentDelay(), expectedMs[0]);
    // Two loops from the timer: each frame follows the one before, with its
    // own delay, and looks as composed.
    for (std::size_t step = 1; step <= 8; ++step) {
        const std::size_t frame = step % 4;
        QTRY_COMPARE_WITH_TIMEOUT(c.box->currentFrame(), frame, 10000);
        QCOMPARE(player->currentDelay(), expectedMs[frame]);
        QCOMPARE(c.box->snapshot(), expectedCanvas(*c.box, bandGif(QSize(120, 60), delays), frame));
    }
    QVERIFY(player->playsFromCache());
}

void PlayerTest::reframeWhilePlaying_data()
{
    QTest::addColumn<decode::Framing>("framing");
    QTest::addColumn<bool>("fromCache");
    decode::Framing zoomed;
    zoomed.zoom = 3;
    zoomed.centreX = 0.3;
    decode::Framing turned;
    turned.rotation = 90;
    turned.mirror = true;
    turned.start = decode::FramingStart::Fill;
    QTest::newRow("zoomed while composing") << zoomed << false;
    QTest::newRow("turned while composing") << turned << false;
    // Played from the cache, the decoded frames were let go: they are had
    // again on the worker and composed up to the frame on screen.
    QTest::newRow("zoomed from the cache") << zoomed << true;
}

void PlayerTest::reframeWhilePlaying()
{
    QFETCH(decode::Framing, framing);
    QFETCH(bool, fromCache);
    Canvas c;
    const QByteArray bytes = bandGif(QSize(400, 200), {1, 1, 1, 1, 1, 1});
    c.box->setPictureBytes(bytes);
    PicturePlayer *player = c.box->player();
    QVERIFY(player);
    if (fromCache) {
        for (int i = 0; i < 9; ++i)
            player->advance();
        QVERIFY(player->playsFromCache());
    }
    c.box->setFraming(framing);
    QCOMPARE(c.box->framing(), decode::limitFraming(QSize(400, 200), framing));
    // The frame on screen comes framed anew, then those after it.
    QTRY_VERIFY_WITH_TIMEOUT(!player->reframing(), 10000);
    player->setRunning(false);
    QCOMPARE(c.box->snapshot(), expectedCanvas(*c.box, bytes, c.box->currentFrame()));
    for (int i = 0; i < 7; ++i) {
        player->advance();
        QCOMPARE(c.box->snapshot(), expectedCanvas(*c.box, bytes, c.box->currentFrame()));
    }
}

void PlayerTest::goingAwayWhileTheWorkerIsBusy_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("another picture") << 0;
    QTest::newRow("picture cleared") << 1;
    QTest::newRow("canvas closed") << 2;
}

void PlayerTest::goingAwayWhileTheWorkerIsBusy()
{
    QFETCH(int, how);
    // Large frames, so the worker is mid-compose or mid-frame when it goes.
    const QByteArray bytes = bandGif(QSize(1600, 1600), QList<int>(12, 1));
    auto c = std::make_unique<Canvas>();
    c->box->setPictureBytes(bytes);
    QVERIFY(c->box->isPlaying());
    c->box->setFraming(decode::Framing{0, false, decode::FramingStart::Fill, 2.0, 0.4, 0.6});
    QTest::qWait(30);
    switch (how) {
    case 0: {
        c->box->setPictureBytes(bandGif(QSize(60, 30), {1, 1}));
        QVERIFY(c->box->isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(c->box->currentFrame(), std::size_t(1), 10000);
        QCOMPARE(c->box->snapshot(), expectedCanvas(*c->box, bandGif(QSize(60, 30), {1, 1}), 1));
        break;
    }
    case 1:
        c->box->setPictureBytes(QByteArray());
        QVERIFY(!c->box->hasPicture());
        QVERIFY(!c->box->isAnimated());
        break;
    default:
        c.reset();
        break;
    }
    // The worker's task ends after the frame in hand: nothing hangs, and
    // nothing it sends later reaches a player that is gone.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QTest::qWait(50);
    if (c && how == 1)
        QCOMPARE(c->box->snapshot().pixel(50, 50), qRgb(0x80, 0x80, 0x80));
}

void PlayerTest::stoppedDoesNoWork()
{
    Canvas c;
    c.box->setPictureBytes(bandGif(QSize(300, 150), {2, 2, 2, 2, 2, 2, 2, 2}));
    PicturePlayer *player = c.box->player();
    QTRY_VERIFY_WITH_TIMEOUT(c.box->currentFrame() >= 2, 10000);
    c.box->hide();
    QVERIFY(!c.box->isPlaying());
    // What was in hand ends; then nothing at all is made.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    const std::size_t composed = player->framesComposed();
    const std::size_t frame = c.box->currentFrame();
    QTest::qWait(300);
    QCOMPARE(player->framesComposed(), composed);
    QCOMPARE(c.box->currentFrame(), frame);
    c.box->show();
    QVERIFY(c.box->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(player->framesComposed() > composed, 10000);
}

QTEST_MAIN(PlayerTest)
#include "test_player.moc"
