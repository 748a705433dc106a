// The frames of an animated avatar (render::AnimationFrames): as many as the
// picture has, with the delays the window plays and its loop count, each the
// avatar renderAvatar draws of that frame (texts, effects, outline, framing,
// gradient, round or square), composed in order across disposals, walked
// again alike after a restart; a still picture, none, or a damaged one.

#include "AnimatedFixtures.h"
#include "testsupport.h"
#include "FixtureWriters.h"

#include "core/Binary.h"
#include "decode/Picture.h"
#include "render/AnimationFrames.h"
#include "render/Avatar.h"
#include "render/OverlayText.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace tilvane;

using tilvane::test::readAll;

namespace {

// Stored delays in hundredths: a zero among them.
const std::vector<int> kDelaysCs = {12, 0, 7, 30, 5, 9};

// Two texts as the window has them: one with an effect and an outline, one
// along the circle; a gradient under a picture that is zoomed and turned.
render::Composition composition(const QByteArray &picture)
{
    render::Composition c;
    c.background = 0x0030C0F0;
    c.gradient.kind = render::BackgroundGradient::Kind::Linear;
    c.gradient.second = 0x00802010;
    c.gradient.angle = 45;
    c.pictureBytes = picture;
    c.framing.start = decode::FramingStart::Fill;
    c.framing.zoom = 1.3;
    c.framing.rotation = 90;
    c.framing.centreX = 0.4;
    render::TextLayer first;
    first.caption = QStringLiteral("张三 Ab");
    first.colour = 0x000000FF;
    first.rect = QRect(10, 20, 90, 24);
    first.effect = render::TextEffect::Shadow;
    first.outline = true;
    first.outlineColour = 0x00FFFFFF;
    render::TextLayer second;
    second.caption = QStringLiteral("动起来 🙂");
    second.colour = 0x0000C000;
    second.rect = QRect(5, 70, 90, 20);
    second.arc = render::TextArc::Bottom;
    c.texts = {first, second};
    return c;
}

// The most any channel (alpha included) differs, and in how many pixels by
// more than a level of rounding.
struct Difference {
    int most = 0;
    int beyondRounding = 0;
};

Difference difference(const QImage &a, const QImage &b)
{
    Difference d;
    if (a.size() != b.size())
        return Difference{256, a.width() * a.height()};
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int most = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                       std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
            d.most = std::max(d.most, most);
            if (most > 2)
                ++d.beyondRounding;
        }
    }
    return d;
}

} // namespace

class TestAnimationFrames : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray gif, webp, disposingWebp;

    // Three frames by webpmux, whose flags gif2webp never sets: the canvas
    // red, a blue square at 10,10 cleared when it ends, a green one elsewhere.
    QByteArray makeDisposingWebp()
    {
        const auto tool = [](const QString &program, const QStringList &arguments) {
            QProcess p;
            p.start(program, arguments);
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        const std::pair<QString, QSize> parts[] = {{"red", QSize(90, 60)}, {"blue", QSize(20, 20)}, {"lime", QSize(16, 16)}};
        for (const auto &[colour, size] : parts) {
            QImage part(size, QImage::Format_RGB32);
            part.fill(QColor(colour));
            const QString png = dir.filePath(colour + ".png");
            if (!part.save(png)
                || !tool("cwebp", {"-quiet", "-lossless", png, "-o", dir.filePath(colour + ".webp")}))
                return {};
        }
        const QString out = dir.filePath("disposing.webp");
        if (!tool("webpmux", {"-frame", dir.filePath("red.webp"), "+100+0+0+0-b", "-frame", dir.filePath("blue.webp"),
                              "+100+10+10+1-b", "-frame", dir.filePath("lime.webp"), "+100+50+30+0-b", "-loop", "0",
                              "-o", out}))
            return {};
        return readAll(out);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        gif = fixtures::layeredGif(QSize(90, 60), kDelaysCs, 3);
        const QString gifPath = dir.filePath(QStringLiteral("layered.gif"));
        QFile file(gifPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(gif) == gif.size());
        file.close();
        const QString webpPath = fixtures::webpFromGif(gifPath);
        QVERIFY2(!webpPath.isEmpty(), "gif2webp (Debian package webp) made no WebP");
        webp = readAll(webpPath);
        disposingWebp = makeDisposingWebp();
        QVERIFY2(!disposingWebp.isEmpty(), "cwebp and webpmux (Debian package webp) made no WebP");
    }

    void matchTheRenderer_data()
    {
        QTest::addColumn<bool>("isWebp");
        QTest::addColumn<bool>("round");
        QTest::addColumn<int>("side");
        QTest::newRow("GIF square 128") << false << false << 128;
        QTest::newRow("GIF round 200") << false << true << 200;
        QTest::newRow("WebP square 102") << true << false << 102;
        QTest::newRow("WebP round 96") << true << true << 96;
    }

    // Frame count, delays (a stored 0 plays as the window plays it), loop
    // count, and every frame the renderer's avatar of that frame, within a
    // level of rounding where a text's edge lies over the picture; the
    // frames after the restored one show that the disposal state was kept.
    void matchTheRenderer()
    {
        QFETCH(bool, isWebp);
        QFETCH(bool, round);
        QFETCH(int, side);
        const render::Composition c = composition(isWebp ? webp : gif);
        const render::Shape shape = round ? render::Shape::Round : render::Shape::Square;
        render::AnimationFrames frames(c, side, shape);
        QVERIFY(frames.isAnimated());
        QCOMPARE(frames.pictureStatus(), decode::DecodeStatus::Ok);
        QCOMPARE(frames.frameCount(), int(kDelaysCs.size()));
        // GIFs loop without end, as the window plays them; the WebP keeps its
        // count (gif2webp made the GIF's 3 repeats 4 plays).
        QCOMPARE(frames.loopCount(), isWebp ? 4 : 0);
        qint64 total = 0;
        std::vector<int> expectedMs;
        // gif2webp stores a GIF's 0 as 100 ms, as browsers play it.
        for (int cs : kDelaysCs) {
            expectedMs.push_back(cs > 0 ? cs * 10 : isWebp ? 100 : render::kZeroDelayMs);
            total += expectedMs.back();
        }
        QCOMPARE(frames.totalMs(), std::optional<qint64>(total));

        QVERIFY(frames.restart());
        QImage frame;
        int delay = -1;
        std::vector<QImage> walked;
        for (std::size_t i = 0; i < kDelaysCs.size(); ++i) {
            QVERIFY(frames.next(frame, delay));
            QCOMPARE(delay, expectedMs[i]);
            QCOMPARE(frame.size(), QSize(side, side));
            QCOMPARE(frame.hasAlphaChannel(), round);
            const QImage expected = render::renderAvatar(c, side, shape, i);
            const Difference d = difference(frame, expected);
            QVERIFY2(d.beyondRounding == 0, qPrintable(QStringLiteral("frame %1: %2 pixels differ, by up to %3")
                                                           .arg(i).arg(d.beyondRounding).arg(d.most)));
            walked.push_back(frame);
        }
        QVERIFY(!frames.next(frame, delay));
        QVERIFY(frames.error().isEmpty());
        if (round) {
            QCOMPARE(qAlpha(walked[0].pixel(0, 0)), 0);
            QCOMPARE(qAlpha(walked[0].pixel(side / 2, side / 2)), 255);
        }
        // Frames differ from one another: the picture moves under the texts.
        QVERIFY(difference(walked[1], walked[2]).beyondRounding > 0);

        // A second pass (the GIF's colours, then its encoding) gives the same frames.
        QVERIFY(frames.restart());
        for (std::size_t i = 0; i < walked.size(); ++i) {
            QVERIFY(frames.next(frame, delay));
            QCOMPARE(frame, walked[i]);
        }
    }

    void partsRedrawnMatchTheWhole_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("side");
        QTest::newRow("GIF shrunk") << "gif" << 40;
        QTest::newRow("GIF enlarged") << "gif" << 150;
        QTest::newRow("WebP shrunk") << "webp" << 40;
        QTest::newRow("WebP enlarged") << "webp" << 150;
        QTest::newRow("WebP clearing a frame, shrunk") << "disposing" << 40;
        QTest::newRow("WebP clearing a frame, enlarged") << "disposing" << 150;
    }

    // Unturned, each frame redraws only the framed pixels that read what the
    // frame changed (and a WebP's canvas copies only that part): every
    // frame, on both passes, is what framing the whole frame composed afresh
    // gives, pixel for pixel.
    void partsRedrawnMatchTheWhole()
    {
        QFETCH(QString, picture);
        QFETCH(int, side);
        render::Composition c = composition(picture == "gif" ? gif : picture == "webp" ? webp : disposingWebp);
        c.framing.rotation = 0;
        render::AnimationFrames frames(c, side, render::Shape::Square);
        const std::unique_ptr<decode::FrameSource> source = decode::streamAnimation(bytesOf(c.pictureBytes));
        QVERIFY(source);
        const QRect whole(QPoint(0, 0), source->size());
        int partial = 0;
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(frames.restart());
            QImage frame;
            int delay = 0;
            for (std::size_t i = 0; frames.next(frame, delay); ++i) {
                source->compose(i);
                if (source->changed() != whole)
                    ++partial;
                // Frame i composed afresh, from the first frame to it at once.
                const std::unique_ptr<decode::FrameSource> fresh = decode::streamAnimation(bytesOf(c.pictureBytes));
                render::AvatarLayers layers(c, side, render::Shape::Square);
                QVERIFY2(frame == layers.over(fresh->compose(i), fresh->size()), qPrintable(QString::number(i)));
            }
        }
        // The frames after the first change only part of the canvas.
        QVERIFY(partial >= 2 * (frames.frameCount() - 1));
    }

    // The frame after the restored one is what composing in order gives,
    // not the frame drawn on its own or on the one before alone.
    void composedInOrder()
    {
        render::Composition c;
        c.pictureBytes = gif;
        render::AnimationFrames frames(c, 90, render::Shape::Square);
        QImage frame;
        int delay = 0;
        std::vector<QImage> walked;
        while (frames.next(frame, delay))
            walked.push_back(frame);
        QCOMPARE(walked.size(), kDelaysCs.size());
        // Frame 1's square stays to the end; frame 2's (restored) is gone from frame 3 on.
        const auto colourAt = [&](std::size_t frameIndex, int frameOfSquare) {
            const int squareSide = 60 / 5, at = (frameOfSquare * squareSide * 2 / 3) % (60 - squareSide);
            // The picture (90 x 60) fits the square's width: 60 rows centred at 15.
            return walked[frameIndex].pixel(at + squareSide / 2, 15 + at + squareSide / 2);
        };
        QCOMPARE(colourAt(1, 1), qRgb(230, 40, 40));
        QCOMPARE(colourAt(5, 1), qRgb(230, 40, 40));
        QCOMPARE(colourAt(2, 2), qRgb(250, 220, 30));
        QVERIFY(colourAt(3, 2) != qRgb(250, 220, 30));
    }

    void stillsAndNone_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QImage still(40, 30, QImage::Format_RGB32);
        still.fill(qRgb(200, 30, 100));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        still.save(&buffer, "PNG");
        QTest::newRow("still") << png;
        QTest::newRow("none") << QByteArray();
        // One frame of a GIF is a still, not an animation.
        QTest::newRow("one-frame GIF") << fixtures::layeredGif(QSize(20, 20), {5});
    }

    // One frame, renderAvatar's exactly, on every pass.
    void stillsAndNone()
    {
        QFETCH(QByteArray, picture);
        render::Composition c = composition(picture);
        render::AnimationFrames frames(c, 64, render::Shape::Round);
        QVERIFY(!frames.isAnimated());
        QCOMPARE(frames.frameCount(), 1);
        QCOMPARE(frames.loopCount(), 0);
        const QImage expected = render::renderAvatar(c, 64, render::Shape::Round);
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(frames.restart());
            QImage frame;
            int delay = -1;
            QVERIFY(frames.next(frame, delay));
            QCOMPARE(frame, expected);
            QVERIFY(!frames.next(frame, delay));
        }
    }

    // A picture that cannot be shown: no frame, and why.
    void damagedPicture()
    {
        QByteArray broken = gif.left(40);
        render::Composition c;
        c.pictureBytes = broken;
        render::AnimationFrames frames(c, 64, render::Shape::Square);
        QVERIFY(frames.pictureStatus() != decode::DecodeStatus::Ok);
        QVERIFY(!frames.restart());
        QVERIFY(!frames.error().isEmpty());
        QImage frame;
        int delay = 0;
        QVERIFY(!frames.next(frame, delay));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestAnimationFrames test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_animation_frames.moc"
