// Animated avatars: GIF, WebP, APNG and MP4 from synthetic frame producers,
// read back by other programs (ImageMagick, webpinfo, ffprobe and ffmpeg,
// libwebp's own animation decoder): frame counts, delays, loop counts, sizes,
// pixels against the producer's frames, round corners, MP4 timing, the
// messenger preset's limits, the bounds, cancelling, failures, a missing
// module, and memory that does not grow with the animation's length.

#include "decode/Picture.h"
#include "testsupport.h"
#include "encode/AnimatedEncoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <malloc.h>
#include <numeric>

using namespace tilvane;

using tilvane::test::readAll;

namespace {

// Delays with zeros and odd milliseconds; 24 frames, 1,710 ms in all.
const std::vector<int> kDelays = {40, 0, 33, 70, 17, 100, 55, 0, 123, 40, 41, 9,
                                  250, 60, 33, 34, 0, 77, 15, 90, 45, 1, 500, 66};
// The colour the encoder is asked to put under transparent pixels where a format has no alpha. A
// round MP4's corners are compared against it within 4 per channel.
const QRgb kBackground = qRgb(30, 60, 200);

// Selects what render() draws, from easy content to content that compresses worst.
enum class Content {
    Moving, // a flat ground, a text, a square moving over them
    Photo,  // a smooth picture whose every pixel changes from frame to frame
    Noise,  // random pixels: what compresses worst
};

// Frames drawn on demand from their index, so a walk holds one at a time.
class SyntheticFrames : public FrameProducer {
public:
    // Frames are drawn on demand from their index, so the same index always yields the same image;
    // this lets render() give a test the exact expected frame.
    SyntheticFrames(int side, std::vector<int> delays, bool round, Content content)
        : side_(side), delays_(std::move(delays)), round_(round), content_(content)
    {
    }

    // The frame count is the number of delays, so an empty delay list is a producer with no
    // frames.
    int frameCount() const override { return int(delays_.size()); }
    // Each call counts one walk, so a test can tell how many passes or attempts the encoder made.
    bool restart() override
    {
        next_ = 0;
        ++walks;
        return true;
    }
    bool next(QImage &frame, int &delayMs) override
    {
        // Running past the end returns false with no error, which is the normal end; failAt also
        // returns false but sets an error first.
        if (next_ >= frameCount())
            return false;
        if (next_ == failAt) {
            // The message counts from 1: a failAt of 20 reports "frame 21".
            error_ = QStringLiteral("frame %1 could not be drawn").arg(next_ + 1);
            return false;
        }
        frame = render(next_);
        // Zeros and odd values in delays are handed on unchanged; how to treat them is left to the
        // encoder.
        delayMs = delays_[std::size_t(next_)];
        ++next_;
        return true;
    }
    QString error() const override { return error_; }

    // The frame as the producer gives it: RGB32 square, premultiplied round.
    QImage render(int index) const
    {
        // The square is always drawn opaque as RGB32; roundness is added afterwards.
        QImage square(side_, side_, QImage::Format_RGB32);
        switch (content_) {
        case Content::Moving: {
            square.fill(qRgb(40, 140, 60));
            QPainter painter(&square);
            painter.setRenderHint(QPainter::Antialiasing);
            // s is a quarter of the side and travel keeps the square inside the frame. With side
            // 96: s = 24 and travel = 72, so at index 12 the square sits at x = 84 % 72 = 12 and y
            // = 60 % 72 = 60.
            const int s = side_ / 4, travel = side_ - s;
            const int x = (index * 7) % travel, y = (index * 5) % travel;
            painter.fillRect(x, y, s, s, QColor(220, 30, 30));
            painter.setPen(QPen(QColor(250, 210, 0), 2));
            painter.drawRect(QRectF(x + 1, y + 1, s - 2, s - 2));
            QFont font(QStringLiteral("WenQuanYi Micro Hei"));
            font.setPixelSize(side_ / 4);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QRect(0, side_ / 2, side_, side_ / 2), Qt::AlignCenter, QStringLiteral("Ab头像"));
            break;
        }
        case Content::Photo:
            for (int y = 0; y < side_; ++y) {
                QRgb *row = reinterpret_cast<QRgb *>(square.scanLine(y));
                for (int x = 0; x < side_; ++x) {
                    // Each channel is a sine of the position shifted by t = 0.3 per frame, so
                    // every pixel changes between frames. Values stay within 127 ± 120, that is 7
                    // to 247.
                    const double t = index * 0.3;
                    const int r = int(127 + 120 * std::sin(x * 0.05 + t));
                    const int g = int(127 + 120 * std::sin(y * 0.04 - t * 0.7));
                    const int b = int(127 + 120 * std::cos((x + y) * 0.03 + t * 0.5));
                    row[x] = qRgb(r, g, b);
                }
            }
            break;
        case Content::Noise: {
            // The generator is seeded from the index, so a frame's noise is the same on every walk
            // and in render().
            QRandomGenerator random(quint32(index + 1));
            for (int y = 0; y < side_; ++y) {
                QRgb *row = reinterpret_cast<QRgb *>(square.scanLine(y));
                for (int x = 0; x < side_; ++x)
                    row[x] = 0xff000000u | (random.generate() & 0xffffffu);
            }
            break;
        }
        }
        if (!round_)
            return square;
        // The round frame is an antialiased ellipse filled with the square as its brush. Corners
        // get alpha 0 and the rim gets partial alpha, premultiplied.
        QImage round(side_, side_, QImage::Format_ARGB32_Premultiplied);
        round.fill(Qt::transparent);
        QPainter painter(&round);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(square));
        painter.drawEllipse(QRectF(0, 0, side_, side_));
        return round;
    }

    // Public, so tests can read it after encoding.
    int walks = 0;
    // -1 never matches an index, so by default every frame is drawn.
    int failAt = -1;

private:
    int side_;
    std::vector<int> delays_;
    bool round_;
    Content content_;
    int next_ = 0;
    QString error_;
};

// The format's short name, used in data-row names and log lines.
QString formatKey(AnimatedFormat format) { return QString::fromLatin1(animatedFormatInfo(format).key); }

// Returns the program's standard output, or empty bytes with a warning on timeout, crash or a
// nonzero exit. An empty result then fails the callers' comparisons.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

// Every frame of the file as straight RGBA, composed as a player shows it.
std::vector<QImage> decodedFrames(const QString &path, AnimatedFormat format, int side)
{
    // WebP is decoded in-process; every other format is decoded by an outside tool into raw RGBA
    // bytes that are split into frames.
    std::vector<QImage> frames;
    if (format == AnimatedFormat::Webp) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return frames;
        const QByteArray bytes = file.readAll();
        const decode::Bytes span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
        const auto animation = decode::decodeWebpAnimation(span);
        if (!animation) { // a still
            frames.push_back(decode::decodeWebp(span).convertToFormat(QImage::Format_RGBA8888));
            return frames;
        }
        // compose(i) gives frame i as shown, with earlier frames blended under it.
        const auto player = decode::playWebp(animation);
        for (std::size_t i = 0; i < player->frameCount(); ++i)
            frames.push_back(player->compose(i).convertToFormat(QImage::Format_RGBA8888));
        return frames;
    }
    QByteArray raw;
    // -coalesce makes ImageMagick output each frame fully composed, not just the rectangle it
    // stores.
    if (format == AnimatedFormat::Gif)
        raw = run(QStringLiteral("convert"), {path, QStringLiteral("-coalesce"), QStringLiteral("-depth"),
                                              QStringLiteral("8"), QStringLiteral("rgba:-")});
    else
        raw = run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                             QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
                                             QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                             QStringLiteral("-pix_fmt"), QStringLiteral("rgba"), QStringLiteral("-")});
    // One frame's bytes, for example 96 * 96 * 4 = 36864. A trailing partial chunk is ignored, and
    // a wrong side produces a wrong frame count.
    const qsizetype frameBytes = qsizetype(side) * side * 4;
    for (qsizetype at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        QImage frame(side, side, QImage::Format_RGBA8888);
        std::memcpy(frame.bits(), raw.constData() + at, std::size_t(frameBytes));
        frames.push_back(frame);
    }
    return frames;
}

// Each pixel the mean of its 3 x 3 neighbourhood (straight RGBA): what a
// dithered picture looks like from a little further away.
QImage blurred(const QImage &image)
{
    // Converted to straight RGBA so that byte 4 * x + c is channel c of pixel x.
    const QImage in = image.convertToFormat(QImage::Format_RGBA8888);
    QImage out = in;
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x)
            for (int c = 0; c < 4; ++c) {
                // The mean runs over each channel, alpha included. At the image border only
                // neighbours inside the image count: 4 at a corner, 6 along an edge.
                int sum = 0, n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= in.width() || yy >= in.height())
                            continue;
                        sum += in.constScanLine(yy)[xx * 4 + c];
                        ++n;
                    }
                // Rounds to nearest: a corner sum of 1000 over n = 4 gives (1000 + 2) / 4 = 250.
                out.scanLine(y)[x * 4 + c] = uchar((sum + n / 2) / n);
            }
    return out;
}

// Peak signal-to-noise ratio in dB over the pixels the mask keeps (all when
// none): 30 and more is a picture a person calls the same. A dithered GIF is
// compared from a little further away (blurred), as it is seen.
double psnr(const QImage &expected, const QImage &actual, const QImage &mask = QImage(), bool dithered = false)
{
    // Both images are blurred only for a dithered GIF, so dither noise averages out before
    // comparing.
    const QImage a = dithered ? blurred(expected) : expected.convertToFormat(QImage::Format_RGBA8888);
    const QImage b = dithered ? blurred(actual) : actual.convertToFormat(QImage::Format_RGBA8888);
    // A size mismatch scores 0, so the check that follows fails.
    if (a.size() != b.size())
        return 0;
    double sum = 0;
    qint64 n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y), *q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            // A pixel counts only when the mask is fully opaque there. Passing a round frame as
            // its own mask therefore leaves out the rim and the corners.
            if (!mask.isNull() && qAlpha(mask.pixel(x, y)) < 255)
                continue;
            for (int c = 0; c < 3; ++c) {
                const double d = double(p[x * 4 + c]) - double(q[x * 4 + c]);
                sum += d * d;
            }
            // n counts channels; alpha is not compared.
            n += 3;
        }
    }
    if (n == 0)
        return 0;
    const double mse = sum / double(n);
    // For example, mse = 65.025 gives 10 * log10(65025 / 65.025) = 30 dB. Identical pixels score
    // 99 instead of infinity.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The producer's frame as the file should show it, over the background.
QImage overBackground(const QImage &frame)
{
    // Draws the frame source-over onto kBackground. For the opaque squares it is used on, this
    // yields the frame's own colours.
    QImage out(frame.size(), QImage::Format_RGB32);
    out.fill(kBackground);
    QPainter painter(&out);
    painter.drawImage(0, 0, frame);
    return out;
}

struct ApngInfo {
    // -1 remains when there is no acTL chunk, so a file without animation fails the comparisons.
    int frames = -1, plays = -1;
    std::vector<int> delaysMs;
};

// Reads four bytes at `at` as a big-endian unsigned number, as PNG stores its integers.
quint32 be32(const QByteArray &b, qsizetype at)
{
    return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8 | uchar(b[at + 3]);
}

ApngInfo readApng(const QByteArray &bytes)
{
    ApngInfo info;
    // Chunks start after the 8-byte PNG signature. Each chunk is a 4-byte length, a 4-byte type,
    // its data and a 4-byte CRC, so the next chunk begins length + 12 bytes on. CRCs are not
    // checked.
    for (qsizetype at = 8; at + 12 <= bytes.size();) {
        const qsizetype length = qsizetype(be32(bytes, at));
        const QByteArray type = bytes.mid(at + 4, 4);
        if (type == "acTL") {
            // acTL data holds the frame count, then the play count.
            info.frames = int(be32(bytes, at + 8));
            info.plays = int(be32(bytes, at + 12));
        } else if (type == "fcTL") {
            // In fcTL data the delay numerator sits at offset 20, after the sequence number,
            // width, height, x and y offsets (five 4-byte fields), and the denominator at 22.
            const int num = uchar(bytes[at + 8 + 20]) << 8 | uchar(bytes[at + 8 + 21]);
            const int den = uchar(bytes[at + 8 + 22]) << 8 | uchar(bytes[at + 8 + 23]);
            // A denominator of 0 stands for hundredths, hence num * 10; otherwise num / den
            // seconds in milliseconds, for example 33 / 1000 gives 33 ms.
            info.delaysMs.push_back(den == 0 ? num * 10 : int(std::lround(num * 1000.0 / den)));
        }
        at += length + 12;
    }
    return info;
}

// The GIF's repeat count from its loop block; -1 without one (plays once).
int gifRepeats(const QByteArray &bytes)
{
    const qsizetype at = bytes.indexOf("NETSCAPE2.0");
    if (at < 0)
        return -1;
    // After the 11-byte NETSCAPE2.0 come the sub-block size and the sub-block id, so the
    // little-endian repeat count starts at +13. A value of 0 repeats forever.
    return uchar(bytes[at + 13]) | uchar(bytes[at + 14]) << 8;
}

struct ProbedVideo {
    int width = 0, height = 0;
    QString codec, pixelFormat;
    double durationS = -1;
    std::vector<double> startsS;
};

ProbedVideo probe(const QString &path)
{
    ProbedVideo video;
    // frame=pts_time lists each decoded frame's presentation time, in order, which lets startsS be
    // compared with the intended start times.
    const QByteArray json = run(QStringLiteral("ffprobe"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                 QStringLiteral("-show_entries"),
                                 QStringLiteral("stream=codec_name,pix_fmt,width,height:format=duration:frame=pts_time"),
                                 QStringLiteral("-of"), QStringLiteral("json"), path});
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonObject stream = root.value(QStringLiteral("streams")).toArray().at(0).toObject();
    video.width = stream.value(QStringLiteral("width")).toInt();
    video.height = stream.value(QStringLiteral("height")).toInt();
    video.codec = stream.value(QStringLiteral("codec_name")).toString();
    video.pixelFormat = stream.value(QStringLiteral("pix_fmt")).toString();
    // The duration arrives as a JSON string; a failed probe leaves 0 here.
    video.durationS = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    for (const QJsonValue &frame : root.value(QStringLiteral("frames")).toArray())
        video.startsS.push_back(frame.toObject().value(QStringLiteral("pts_time")).toString().toDouble());
    return video;
}

// What webpinfo says: the canvas, the loop count, each frame's duration.
struct WebpInfo {
    // loops stays -1 when webpinfo prints no loop count.
    int width = 0, height = 0, loops = -1;
    std::vector<int> durations;
};

WebpInfo webpInfo(const QString &path)
{
    WebpInfo info;
    const QString text = QString::fromUtf8(run(QStringLiteral("webpinfo"), {path}));
    const QRegularExpression canvas(QStringLiteral("Canvas size (\\d+) x (\\d+)"));
    if (const auto m = canvas.match(text); m.hasMatch()) {
        info.width = m.captured(1).toInt();
        info.height = m.captured(2).toInt();
    }
    // \s* accepts any spacing around the colon.
    if (const auto m = QRegularExpression(QStringLiteral("Loop count\\s*:\\s*(\\d+)")).match(text); m.hasMatch())
        info.loops = m.captured(1).toInt();
    auto durations = QRegularExpression(QStringLiteral("Duration: (\\d+)")).globalMatch(text);
    while (durations.hasNext())
        info.durations.push_back(durations.next().captured(1).toInt());
    return info;
}

// The files in folder, hidden ones included: a temporary file left behind
// shows up here.
QStringList filesIn(const QString &folder)
{
    // Unsorted, since it is only compared with empty or one-entry lists.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Returns a field's value from /proc/self/status in kB: a line "VmRSS:   123456 kB" gives 123456.
// A missing field or file gives -1.
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

class TestAnimatedExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Empty when the module was not built, which skips the whole test case.
        const QByteArray dir = TILVANE_ANIMATION_MODULE_DIR;
        if (dir.isEmpty())
            QSKIP("the animation module was not built (FFmpeg's development files are missing)");
        // Points the encoder at the module built next to the tests; moduleMissing swaps this value
        // out and restores it.
        qputenv("TILVANE_MODULE_DIR", dir);
        QString why;
        QVERIFY2(animatedEncodingAvailable(&why), qPrintable(why));
        QVERIFY(!animatedEncodingLibraries().isEmpty());
    }

    void formats_data()
    {
        // loops takes the values 0, 3, 1 and 0 across the shapes, so endless, several and single
        // plays are all stored and checked for each format.
        QTest::addColumn<AnimatedFormat>("format");
        QTest::addColumn<bool>("round");
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("loops");
        QTest::addColumn<double>("minPsnr");
        for (AnimatedFormat format : {AnimatedFormat::Gif, AnimatedFormat::Webp, AnimatedFormat::Apng, AnimatedFormat::Mp4}) {
            // APNG is lossless; GIF's photos are compared blurred (see psnr);
            // WebP at quality 80 and H.264 in 4:2:0 soften sharp coloured
            // edges at this small size.
            const double moving = format == AnimatedFormat::Apng ? 45 : format == AnimatedFormat::Gif ? 30 : 27;
            const double photo = format == AnimatedFormat::Apng ? 45 : 30;
            const QString key = formatKey(format);
            // Four rows per format, sixteen in all: square or round, moving or photo.
            QTest::addRow("%s square moving", qPrintable(key)) << format << false << int(Content::Moving) << 0 << moving;
            QTest::addRow("%s round moving", qPrintable(key)) << format << true << int(Content::Moving) << 3 << moving;
            QTest::addRow("%s square photo", qPrintable(key)) << format << false << int(Content::Photo) << 1 << photo;
            QTest::addRow("%s round photo", qPrintable(key)) << format << true << int(Content::Photo) << 0 << photo;
        }
    }

    // Each format and shape read back: frames, delays, loops, size, the
    // first and a middle frame, the corners.
    void formats()
    {
        QFETCH(AnimatedFormat, format);
        QFETCH(bool, round);
        QFETCH(int, content);
        QFETCH(int, loops);
        QFETCH(double, minPsnr);
        const int side = 96;
        // The producer keeps the walk count and can redraw any frame for comparison.
        SyntheticFrames producer(side, kDelays, round, Content(content));
        AnimatedOptions options;
        options.format = format;
        options.side = side;
        options.round = round;
        options.background = kBackground;
        options.loopCount = loops;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("avatar.") + QLatin1String(animatedFormatInfo(format).extension));
        int lastDone = 0, lastTotal = 0;
        // The progress callback only records the last values it saw; returning true lets encoding
        // go on.
        const EncodeResult result = encodeAnimation(producer, options, path, [&](int done, int total) {
            lastDone = done;
            lastTotal = total;
            return true;
        });
        QVERIFY2(result.ok(), qPrintable(result.reason(false)));
        QCOMPARE(filesIn(dir.path()), QStringList{QFileInfo(path).fileName()});
        QCOMPARE(result.bytes, QFileInfo(path).size());
        // The last report must have done equal to total, so progress ends complete.
        QCOMPARE(lastDone, lastTotal);
        // GIF walks the frames twice, in two passes; every other format walks them once.
        QCOMPARE(producer.walks, format == AnimatedFormat::Gif ? 2 : 1);

        // The frames a player shows, with the time each starts.
        std::vector<int> shown; // producer frame indices
        // The starts of the shown frames in ms. MP4 drops frames of zero delay because a video
        // frame cannot last 0 ms, but their zero still adds to the running total. With kDelays,
        // frame 1 is dropped and frame 2 starts at 40 and frame 3 at 73; MP4 shows 24 - 3 = 21
        // frames, and every format totals 1710 ms.
        std::vector<qint64> starts;
        qint64 total = 0;
        for (int i = 0; i < int(kDelays.size()); ++i) {
            if (format != AnimatedFormat::Mp4 || kDelays[std::size_t(i)] > 0) {
                shown.push_back(i);
                starts.push_back(total);
            }
            total += kDelays[std::size_t(i)];
        }
        QCOMPARE(result.frames, int(shown.size()));
        QCOMPARE(result.durationMs, total);
        QCOMPARE(result.size, QSize(side, side));

        const QByteArray bytes = readAll(path);
        switch (format) {
        case AnimatedFormat::Gif: {
            // %T prints each frame's delay in centiseconds, and %W %H the canvas size.
            const QStringList lines = QString::fromUtf8(run(QStringLiteral("identify"),
                                                            {QStringLiteral("-format"), QStringLiteral("%T %W %H\n"), path}))
                                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), int(kDelays.size()));
            qint64 at = 0;
            for (int i = 0; i < lines.size(); ++i) {
                const QStringList f = lines[i].split(QLatin1Char(' '));
                const qint64 end = at + kDelays[std::size_t(i)];
                // Centiseconds, the rounding carried: the GIF's clock stays on the animation's.
                QCOMPARE(f[0].toLongLong(), (end + 5) / 10 - (at + 5) / 10);
                QCOMPARE(f[1].toInt(), side);
                QCOMPARE(f[2].toInt(), side);
                at = end;
            }
            // Loops 0 is stored as repeat 0 (forever). 1 writes no loop block (plays once). n
            // stores n - 1 repeats, so 3 gives 2.
            QCOMPARE(gifRepeats(bytes), loops == 0 ? 0 : loops == 1 ? -1 : loops - 1);
            break;
        }
        case AnimatedFormat::Webp: {
            const WebpInfo info = webpInfo(path);
            QCOMPARE(info.width, side);
            QCOMPARE(info.height, side);
            QCOMPARE(info.loops, loops);
            // WebP stores milliseconds, so every delay, the zeros included, comes back exactly.
            QCOMPARE(info.durations, kDelays);
            break;
        }
        case AnimatedFormat::Apng: {
            const ApngInfo info = readApng(bytes);
            QCOMPARE(info.frames, int(kDelays.size()));
            QCOMPARE(info.plays, loops);
            QCOMPARE(info.delaysMs, kDelays);
            // A plain PNG reader shows only the default image; it must have the full size.
            const QImage still = QImage::fromData(bytes); // the default image a plain PNG reader shows
            QCOMPARE(still.size(), QSize(side, side));
            break;
        }
        case AnimatedFormat::Mp4: {
            const ProbedVideo video = probe(path);
            QCOMPARE(video.codec, QStringLiteral("h264"));
            QCOMPARE(video.pixelFormat, QStringLiteral("yuv420p"));
            QCOMPARE(video.width, side);
            QCOMPARE(video.height, side);
            QCOMPARE(int(video.startsS.size()), int(shown.size()));
            // Each frame's presentation time must be within 1 ms of the start computed above, and
            // the whole duration within 1 ms of the total.
            for (std::size_t i = 0; i < shown.size(); ++i)
                QVERIFY2(std::abs(video.startsS[i] * 1000 - double(starts[i])) < 1.0,
                         qPrintable(QStringLiteral("frame %1 starts at %2 s, not %3 ms").arg(i).arg(video.startsS[i]).arg(starts[i])));
            QVERIFY2(std::abs(video.durationS * 1000 - double(total)) < 1.0, qPrintable(QString::number(video.durationS)));
            break;
        }
        }

        const std::vector<QImage> frames = decodedFrames(path, format, side);
        QCOMPARE(int(frames.size()), int(shown.size()));
        // Checks the first and the middle shown frame. k indexes shown, so with MP4's 21 frames
        // the middle is shown[10].
        for (std::size_t k : {std::size_t(0), shown.size() / 2}) {
            const QImage expected = producer.render(shown[k]);
            const QImage &actual = frames[k];
            // Colours inside the circle (everywhere when square).
            const double quality = psnr(round ? expected : overBackground(expected), actual, round ? expected : QImage(),
                                        format == AnimatedFormat::Gif);
            QVERIFY2(quality >= minPsnr, qPrintable(QStringLiteral("frame %1: %2 dB").arg(shown[k]).arg(quality)));
            if (!round)
                continue;
            const QRgb corner = actual.pixel(0, 0), centre = actual.pixel(side / 2, side / 2);
            QCOMPARE(qAlpha(centre), 255);
            if (format == AnimatedFormat::Mp4) {
                // No alpha: the corners take the background colour.
                QVERIFY2(std::abs(qRed(corner) - qRed(kBackground)) <= 4 && std::abs(qGreen(corner) - qGreen(kBackground)) <= 4
                             && std::abs(qBlue(corner) - qBlue(kBackground)) <= 4,
                         qPrintable(QString::number(corner, 16)));
                continue;
            }
            // Corners must be fully transparent.
            QCOMPARE(qAlpha(corner), 0);
            // Along the edge: soft alpha for WebP and APNG, one bit for GIF.
            int partial = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const int a = qAlpha(actual.pixel(x, y));
                    // Counts pixels with partial alpha; GIF keeps one bit of alpha, so it must
                    // have none.
                    partial += a > 0 && a < 255;
                    // Wherever the source is fully opaque, WebP and APNG must be fully opaque too.
                    if (qAlpha(expected.pixel(x, y)) == 255 && format != AnimatedFormat::Gif)
                        QCOMPARE(a, 255);
                }
            if (format == AnimatedFormat::Gif)
                QCOMPARE(partial, 0);
            else
                QVERIFY2(partial > side, qPrintable(QString::number(partial)));
        }
    }

    // Where the picture stays, a GIF's indices stay: the dither does not
    // crawl, and each frame stores only the rectangle that changed (a frame
    // that changes nothing, one pixel).
    void gifStaticAreasStay()
    {
        const int side = 96;
        // A smooth (dithered) ground with a square moving in the top half.
        class OverPhoto : public SyntheticFrames {
        public:
            // The base class is given 16 delays only for frameCount; next and restart are replaced
            // and do not count walks.
            OverPhoto() : SyntheticFrames(96, std::vector<int>(16, 50), false, Content::Photo) {}
            bool next(QImage &frame, int &delayMs) override
            {
                if (index_ >= 16)
                    return false;
                frame = drawn(index_);
                delayMs = 50;
                ++index_;
                return true;
            }
            bool restart() override
            {
                index_ = 0;
                return true;
            }
            QImage drawn(int index) const
            {
                // Only the white square differs between frames; everything else is frame 0's
                // photo.
                QImage frame = render(0); // the same ground every frame
                // The last frame repeats the one before.
                QPainter(&frame).fillRect(std::min(index, 14) * 4, 8, 16, 16, QColor(255, 255, 255));
                return frame;
            }
            int index_ = 0;
        } producer;
        AnimatedOptions options;
        options.format = AnimatedFormat::Gif;
        options.side = side;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.gif"));
        QVERIFY(encodeAnimation(producer, options, path).ok());
        const std::vector<QImage> frames = decodedFrames(path, AnimatedFormat::Gif, side);
        QCOMPARE(int(frames.size()), 16);
        // The bottom half never changes in the source: not one pixel of it may
        // change in the file.
        const QRect still(0, 40, side, side - 40);
        for (std::size_t i = 1; i < frames.size(); ++i)
            QCOMPARE(frames[i].copy(still), frames[0].copy(still));
        // Scored blurred, as the dithered photo is seen.
        const double quality = psnr(producer.drawn(9), frames[9], QImage(), true);
        QVERIFY2(quality > 30, qPrintable(QString::number(quality)));
        // Frames after the first store a band of the square's height, not the canvas.
        const QStringList sizes = QString::fromUtf8(run(QStringLiteral("identify"),
                                                        {QStringLiteral("-format"), QStringLiteral("%w %h\n"), path}))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(sizes.size(), 16);
        QCOMPARE(sizes[0], QStringLiteral("96 96"));
        for (int i = 1; i < sizes.size(); ++i)
            QVERIFY2(sizes[i].split(QLatin1Char(' '))[1].toInt() <= 16, qPrintable(sizes[i]));
        // A frame like the one before is one transparent pixel: kept for its delay.
        QCOMPARE(sizes[15], QStringLiteral("1 1"));
        // The one-pixel frame leaves the picture as it was.
        QCOMPARE(frames[15], frames[14]);
    }

    // A text's fill and a plain ground keep their exact colours beside a
    // dithered photo: no speckles around the letters.
    void gifTextStaysClean()
    {
        const int side = 128;
        class TextOverPhoto : public SyntheticFrames {
        public:
            // Six frames of 80 ms; the base class draws the moving photo.
            TextOverPhoto() : SyntheticFrames(128, std::vector<int>(6, 80), false, Content::Photo) {}
            bool next(QImage &frame, int &delayMs) override
            {
                if (index_ >= 6)
                    return false;
                frame = drawn(index_++);
                delayMs = 80;
                return true;
            }
            bool restart() override
            {
                index_ = 0;
                return true;
            }
            QImage drawn(int index) const
            {
                QImage frame = render(index); // the photo moves in the top half
                QPainter painter(&frame);
                // The bottom half is a flat ground with text over it, so the exact colours there
                // can be counted.
                painter.fillRect(0, 64, 128, 64, QColor(20, 20, 90));
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setRenderHint(QPainter::TextAntialiasing);
                QFont font(QStringLiteral("WenQuanYi Micro Hei"));
                font.setPixelSize(40);
                font.setBold(true);
                painter.setFont(font);
                painter.setPen(QColor(255, 220, 40));
                painter.drawText(QRect(0, 64, 128, 64), Qt::AlignCenter, QStringLiteral("字H"));
                return frame;
            }
            int index_ = 0;
        } producer;
        AnimatedOptions options;
        options.format = AnimatedFormat::Gif;
        options.side = side;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.gif"));
        QVERIFY(encodeAnimation(producer, options, path).ok());
        const std::vector<QImage> frames = decodedFrames(path, AnimatedFormat::Gif, side);
        QCOMPARE(int(frames.size()), 6);
        for (int f : {0, 5}) {
            // Both are converted to RGB32 so that pixel() returns comparable values.
            const QImage source = producer.drawn(f).convertToFormat(QImage::Format_RGB32);
            const QImage shown = frames[std::size_t(f)].convertToFormat(QImage::Format_RGB32);
            int ground = 0, fill = 0, groundWrong = 0, fillWrong = 0;
            for (int y = 64; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    // Alpha is forced opaque so that only the colours are compared.
                    const QRgb s = source.pixel(x, y) | 0xff000000u, o = shown.pixel(x, y) | 0xff000000u;
                    // Only source pixels of exactly the ground or the fill colour are checked; the
                    // text's antialiased edge is left out.
                    if (s == qRgb(20, 20, 90)) {
                        ++ground;
                        groundWrong += o != s;
                    } else if (s == qRgb(255, 220, 40)) {
                        ++fill;
                        fillWrong += o != s;
                    }
                }
            // Enough pixels of each colour must exist for the zero-error checks to mean something.
            QVERIFY(ground > 2000 && fill > 200);
            QCOMPARE(groundWrong, 0);
            QCOMPARE(fillWrong, 0);
            const double quality = psnr(source, shown, QImage(), true);
            QVERIFY2(quality > 30, qPrintable(QString::number(quality)));
        }
    }

    // A round GIF's edge: opaque pixels blended over the background colour,
    // the rest transparent.
    void gifRoundEdgeOverBackground()
    {
        const int side = 64;
        class White : public FrameProducer {
        public:
            // Two frames: a white circle, then a yellow one, each drawn with antialiasing on a
            // transparent square.
            int frameCount() const override { return 2; }
            bool restart() override
            {
                index_ = 0;
                return true;
            }
            bool next(QImage &frame, int &delayMs) override
            {
                if (index_ >= 2)
                    return false;
                frame = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
                frame.fill(Qt::transparent);
                QPainter painter(&frame);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(index_ == 0 ? Qt::white : Qt::yellow);
                painter.drawEllipse(QRectF(0, 0, 64, 64));
                delayMs = 100;
                ++index_;
                return true;
            }
            int index_ = 0;
        } producer;
        AnimatedOptions options;
        options.format = AnimatedFormat::Gif;
        options.side = side;
        options.round = true;
        // Black under white makes the blended rim visible as greys.
        options.background = qRgb(0, 0, 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.gif"));
        QVERIFY(encodeAnimation(producer, options, path).ok());
        const std::vector<QImage> frames = decodedFrames(path, AnimatedFormat::Gif, side);
        QCOMPARE(int(frames.size()), 2);
        int rim = 0, transparent = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QRgb p = frames[0].pixel(x, y);
                // GIF alpha is one bit: every pixel is either fully transparent or opaque.
                QVERIFY(qAlpha(p) == 0 || qAlpha(p) == 255);
                transparent += qAlpha(p) == 0;
                // White blended over black: greys on the rim.
                rim += qAlpha(p) == 255 && qRed(p) > 40 && qRed(p) < 215;
            }
        QVERIFY2(rim > 20, qPrintable(QString::number(rim)));
        // About the corners' share of the square: 1 - pi / 4.
        QVERIFY(std::abs(transparent - int(side * side * (1 - M_PI / 4))) < side);
        QCOMPARE(qAlpha(frames[1].pixel(0, 0)), 0);
        // Inside the circle the second frame is exactly yellow.
        QCOMPARE(frames[1].pixel(side / 2, side / 2), qRgb(255, 255, 0));
    }

    // Pixels that showed and must then be transparent: GIF can only clear
    // them by disposing of the frame before, which the file must say.
    void gifPixelsTurnTransparent()
    {
        class Hole : public FrameProducer {
        public:
            // Four frames of 100 ms; from the second frame on, a transparent hole moves 8 px to
            // the right per frame.
            int frameCount() const override { return 4; }
            bool restart() override
            {
                index_ = 0;
                return true;
            }
            bool next(QImage &frame, int &delayMs) override
            {
                if (index_ >= 4)
                    return false;
                frame = drawn(index_++);
                delayMs = 100;
                return true;
            }
            static QImage drawn(int index)
            {
                QImage frame(48, 48, QImage::Format_ARGB32_Premultiplied);
                frame.fill(qRgb(200, 40, 40));
                if (index > 0) { // a hole moving right
                    QPainter painter(&frame);
                    // Source mode writes transparent pixels into the red fill instead of drawing
                    // nothing over it.
                    painter.setCompositionMode(QPainter::CompositionMode_Source);
                    painter.fillRect(QRect(index * 8, 16, 12, 12), Qt::transparent);
                }
                return frame;
            }
            int index_ = 0;
        } producer;
        AnimatedOptions options;
        options.format = AnimatedFormat::Gif;
        options.side = 48;
        // round is set so the GIF keeps its one bit of alpha.
        options.round = true; // alpha kept, one bit
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hole.gif"));
        QVERIFY(encodeAnimation(producer, options, path).ok());
        // Each frame whose next one opens a hole is disposed of to the background.
        QCOMPARE(QString::fromUtf8(run(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%D "), path})),
                 QStringLiteral("Background Background Background None "));
        const std::vector<QImage> frames = decodedFrames(path, AnimatedFormat::Gif, 48);
        QCOMPARE(int(frames.size()), 4);
        for (int f = 0; f < 4; ++f)
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x) {
                    // drawn is static, so the expected frame can be redrawn without touching the
                    // producer.
                    const QRgb expected = Hole::drawn(f).pixel(x, y), shown = frames[std::size_t(f)].pixel(x, y);
                    QCOMPARE(qAlpha(shown), qAlpha(expected));
                    if (qAlpha(expected) == 255)
                        QCOMPARE(shown, qRgb(200, 40, 40));
                }
    }

    // The messenger preset on a long, noisy animation: the first ten
    // seconds, 800 x 800, within 2,000,000 bytes.
    void messengerPreset()
    {
        // 60 frames of 200 ms make 12 s of 800x800 noise, the content that compresses worst,
        // against the byte limit.
        SyntheticFrames producer(800, std::vector<int>(60, 200), false, Content::Noise); // 12 s
        AnimatedOptions options = messengerVideoOptions();
        QCOMPARE(options.side, 800);
        QCOMPARE(options.maxSeconds.value_or(0), 10);
        QCOMPARE(options.maxBytes.value_or(0), qint64(2000000));
        QVERIFY(QString::fromUtf8(kMessengerVideoPresetName).contains(QStringLiteral("视频头像")));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("video.mp4"));
        const EncodeResult result = encodeAnimation(producer, options, path);
        QVERIFY2(result.ok(), qPrintable(result.reason(false)));
        QVERIFY(result.trimmed);
        // A 10 s limit over 200 ms frames leaves 50 frames.
        QCOMPARE(result.frames, 50);
        QCOMPARE(result.durationMs, qint64(10000));
        QVERIFY(QFileInfo(path).size() <= 2000000);
        const ProbedVideo video = probe(path);
        QCOMPARE(video.width, 800);
        QCOMPARE(video.height, 800);
        // The cut leaves exactly 10 s, within 1 ms.
        QVERIFY2(std::abs(video.durationS - 10.0) < 0.001, qPrintable(QString::number(video.durationS)));
    }

    // Over the limit at the first try (x264's rate cap lets the first
    // second through in full): a second try at bitrate x limit / size x 0.95
    // is within it.
    void byteLimitMetOnRetry()
    {
        // 20 frames of 100 ms make 2 s of 128x128 noise against a 10,000-byte limit.
        SyntheticFrames producer(128, std::vector<int>(20, 100), false, Content::Noise);
        AnimatedOptions options;
        options.format = AnimatedFormat::Mp4;
        options.side = 128;
        options.maxBytes = 10000;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("retry.mp4"));
        const EncodeResult result = encodeAnimation(producer, options, path);
        QVERIFY2(result.ok(), qPrintable(result.reason(false)));
        // x264's frame threads make its sizes vary a little from run to run
        // (more so on a busy machine): met on the second or the last try.
        QVERIFY2(result.attempts == 2 || result.attempts == 3, qPrintable(QString::number(result.attempts)));
        // Every attempt walks the producer again, so walks equals attempts.
        QCOMPARE(producer.walks, result.attempts);
        QCOMPARE(QFileInfo(path).size(), result.bytes);
        QVERIFY(result.bytes <= 10000);
        // Not starved either: a bitrate for the animation's two seconds, not
        // for the time bound's sixty.
        QVERIFY2(result.bytes > 5000, qPrintable(QString::number(result.bytes)));
        // The kept file holds all 20 frames; meeting the limit did not drop any.
        QCOMPARE(int(probe(path).startsS.size()), 20);
    }

    // A limit the encoder cannot meet: two more tries at lower bitrates,
    // then no file, and an old one of that name as it was.
    void byteLimitNotMet()
    {
        // A 1500-byte limit cannot be met by 2 s of noise.
        SyntheticFrames producer(128, std::vector<int>(20, 100), false, Content::Noise);
        AnimatedOptions options;
        options.format = AnimatedFormat::Mp4;
        options.side = 128;
        options.maxBytes = 1500;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("small.mp4"));
        QFile old(path);
        // An old file under the output name, which the failed encode must leave untouched.
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old avatar") == 10);
        old.close();
        const EncodeResult result = encodeAnimation(producer, options, path);
        QCOMPARE(result.outcome, EncodeOutcome::LimitNotMet);
        QCOMPARE(result.attempts, 3);
        QCOMPARE(producer.walks, 3);
        // bytes gives the size of the last try, which is over the limit.
        QVERIFY(result.bytes > 1500);
        QVERIFY(!result.reason(true).isEmpty());
        QCOMPARE(readAll(path), QByteArray("old avatar"));
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("small.mp4")});
    }

    void cancelAndFailureLeaveNothing_data()
    {
        // Two rows per format: cancelled through the progress callback, or the producer failing at
        // frame 21.
        QTest::addColumn<AnimatedFormat>("format");
        QTest::addColumn<bool>("cancel");
        for (AnimatedFormat format : {AnimatedFormat::Gif, AnimatedFormat::Webp, AnimatedFormat::Apng, AnimatedFormat::Mp4}) {
            QTest::addRow("%s cancelled", qPrintable(formatKey(format))) << format << true;
            QTest::addRow("%s producer fails", qPrintable(formatKey(format))) << format << false;
        }
    }

    // Cancelled or failed half way: no file, no temporary file, and the old
    // file of that name whole.
    void cancelAndFailureLeaveNothing()
    {
        QFETCH(AnimatedFormat, format);
        QFETCH(bool, cancel);
        SyntheticFrames producer(64, kDelays, true, Content::Moving);
        if (!cancel)
            producer.failAt = 20;
        AnimatedOptions options;
        options.format = format;
        options.side = 64;
        options.round = true;
        QTemporaryDir dir;
        const QString name = QStringLiteral("avatar.") + QLatin1String(animatedFormatInfo(format).extension);
        const QString path = dir.filePath(name);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the avatar of yesterday") == 23);
        old.close();
        // Stop in the last pass (a GIF's second).
        const int stopAt = format == AnimatedFormat::Gif ? 30 : 10;
        const EncodeResult result =
            encodeAnimation(producer, options, path, [&](int done, int) { return !cancel || done < stopAt; });
        if (cancel) {
            QCOMPARE(result.outcome, EncodeOutcome::Cancelled);
        } else {
            QCOMPARE(result.outcome, EncodeOutcome::Failed);
            QCOMPARE(result.failure, EncodeFailure::Producer);
            QVERIFY(result.reason(false).contains(QStringLiteral("frame 21")));
        }
        QCOMPARE(readAll(path), QByteArray("the avatar of yesterday"));
        // Only the old file remains; no temporary file is left.
        QCOMPARE(filesIn(dir.path()), QStringList{name});
    }

    // Without the module the API says so, naming the packages, and writes nothing.
    void moduleMissing()
    {
        QTemporaryDir empty;
        const QByteArray kept = qgetenv("TILVANE_MODULE_DIR");
        // Points module lookup at an empty directory for this test only.
        qputenv("TILVANE_MODULE_DIR", QFile::encodeName(empty.path()));
        QString why;
        const bool available = animatedEncodingAvailable(&why);
        SyntheticFrames producer(32, {100, 100}, false, Content::Moving);
        AnimatedOptions options;
        options.side = 32;
        const QString path = empty.filePath(QStringLiteral("a.gif"));
        const EncodeResult result = encodeAnimation(producer, options, path);
        // Restored before any QVERIFY, because a failing check returns from the function and would
        // otherwise leave later tests without the module.
        qputenv("TILVANE_MODULE_DIR", kept);
        QVERIFY(!available);
        for (const QString &package : animatedEncodingPackages())
            QVERIFY2(why.contains(package), qPrintable(why));
        QVERIFY(why.contains(QStringLiteral("libavcodec59")) && why.contains(QStringLiteral("libwebpmux3")));
        QCOMPARE(result.outcome, EncodeOutcome::Failed);
        QCOMPARE(result.failure, EncodeFailure::Unavailable);
        QVERIFY(result.reason(false).contains(QStringLiteral("libswscale6")));
        QVERIFY(filesIn(empty.path()).isEmpty());
        // The refusal comes before any frame is drawn.
        QCOMPARE(producer.walks, 0);
        // And back with the module where it is.
        QVERIFY(animatedEncodingAvailable());
    }

    void stills_data()
    {
        QTest::addColumn<AnimatedFormat>("format");
        for (AnimatedFormat format : {AnimatedFormat::Gif, AnimatedFormat::Webp, AnimatedFormat::Apng, AnimatedFormat::Mp4})
            QTest::newRow(qPrintable(formatKey(format))) << format;
    }

    // One frame: a one-frame picture, or a video of one second. The odd
    // side stays in the pictures; a video (4:2:0) gets the even side above.
    void stills()
    {
        QFETCH(AnimatedFormat, format);
        // One frame with a delay of 0 and an odd side of 47.
        SyntheticFrames producer(47, {0}, false, Content::Moving);
        AnimatedOptions options;
        options.format = format;
        options.side = 47;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("still.") + QLatin1String(animatedFormatInfo(format).extension));
        const EncodeResult result = encodeAnimation(producer, options, path);
        QVERIFY2(result.ok(), qPrintable(result.reason(false)));
        QCOMPARE(result.frames, 1);
        // MP4 rounds 47 up to the even 48; the picture formats keep 47.
        const int side = format == AnimatedFormat::Mp4 ? 48 : 47;
        QCOMPARE(result.size, QSize(side, side));
        const std::vector<QImage> frames = decodedFrames(path, format, side);
        QCOMPARE(int(frames.size()), 1);
        // The expected frame is scaled to the file's side, so MP4 is compared at 48.
        const QImage expected = producer.render(0).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double quality = psnr(expected, frames[0], QImage(), format == AnimatedFormat::Gif);
        QVERIFY2(quality > 27, qPrintable(QString::number(quality)));
        if (format == AnimatedFormat::Mp4) {
            // A single video frame is given 1 s.
            QCOMPARE(result.durationMs, qint64(1000));
            const ProbedVideo video = probe(path);
            QVERIFY(std::abs(video.durationS - 1.0) < 0.001);
            QCOMPARE(video.width, 48);
        }
        if (format == AnimatedFormat::Apng)
            QCOMPARE(readApng(readAll(path)).frames, 1);
    }

    // At most 1000 frames or 60 seconds unless raised; the last frame kept
    // is cut to end on the bound.
    void bounds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.webp"));
        AnimatedOptions options;
        options.format = AnimatedFormat::Webp;
        options.side = 16;

        // 1200 frames of 10 ms last 12 s, so only the frame bound of 1000 applies.
        SyntheticFrames many(16, std::vector<int>(1200, 10), false, Content::Moving);
        EncodeResult result = encodeAnimation(many, options, path);
        QVERIFY(result.ok());
        QVERIFY(result.trimmed);
        QCOMPARE(result.frames, 1000);
        // Stays raised for the runs below, so only the time bound applies to them.
        options.maxFrames = 1200;
        result = encodeAnimation(many, options, path);
        QCOMPARE(result.frames, 1200);
        QVERIFY(!result.trimmed);

        // 70 frames of 1003 ms last 70,210 ms.
        SyntheticFrames longOne(16, std::vector<int>(70, 1003), false, Content::Moving); // 70.2 s
        result = encodeAnimation(longOne, options, path);
        QVERIFY(result.trimmed);
        QCOMPARE(result.frames, 60); // the 60th starts at 59.177 s
        QCOMPARE(result.durationMs, qint64(60000));
        const WebpInfo info = webpInfo(path);
        QCOMPARE(int(info.durations.size()), 60);
        QCOMPARE(std::accumulate(info.durations.begin(), info.durations.end(), 0), 60000);
        // Frame 60 starts at 59 * 1003 = 59,177 ms, so it is cut to 60,000 - 59,177 = 823 ms to
        // end on the bound.
        QCOMPARE(info.durations.back(), 60000 - 59 * 1003);
        options.maxSeconds = 120;
        result = encodeAnimation(longOne, options, path);
        QCOMPARE(result.frames, 70);
        QCOMPARE(result.durationMs, qint64(70 * 1003));
    }

    void refusals()
    {
        QTemporaryDir dir;
        SyntheticFrames producer(32, {100}, false, Content::Moving);
        AnimatedOptions options;
        // A side of 8 must be refused as bad options, before anything is written.
        options.side = 8;
        EncodeResult result = encodeAnimation(producer, options, dir.filePath(QStringLiteral("a.gif")));
        QCOMPARE(result.failure, EncodeFailure::BadOptions);
        options.side = 32;
        // The folder does not exist; the reason must name it.
        result = encodeAnimation(producer, options, dir.filePath(QStringLiteral("missing/a.gif")));
        QCOMPARE(result.failure, EncodeFailure::CannotWrite);
        QVERIFY(result.reason(false).contains(QStringLiteral("missing")));
        SyntheticFrames none(32, {}, false, Content::Moving);
        result = encodeAnimation(none, options, dir.filePath(QStringLiteral("a.gif")));
        QCOMPARE(result.failure, EncodeFailure::NoFrames);
        // None of the three refusals leaves a file.
        QVERIFY(filesIn(dir.path()).isEmpty());
        // Frames of another size than asked are scaled to it, not refused.
        SyntheticFrames larger(40, {100, 100}, false, Content::Moving);
        result = encodeAnimation(larger, options, dir.filePath(QStringLiteral("a.gif")));
        QVERIFY(result.ok());
        // Both 40 px frames come out at 32 x 32.
        QCOMPARE(run(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%W %H\n"), dir.filePath(QStringLiteral("a.gif"))}),
                 QByteArray("32 32\n32 32\n"));
    }

    void boundedMemory_data()
    {
        QTest::addColumn<AnimatedFormat>("format");
        for (AnimatedFormat format : {AnimatedFormat::Gif, AnimatedFormat::Webp, AnimatedFormat::Apng, AnimatedFormat::Mp4})
            QTest::newRow(qPrintable(formatKey(format))) << format;
    }

    // 240 frames at 512 would take 240 MB kept; the encoders hold a few.
    void boundedMemory()
    {
        QFETCH(AnimatedFormat, format);
        const int frames = 240;
        // 512 * 512 * 4 bytes is 1 MiB per frame, so keeping all 240 frames would take about 240
        // MB.
        SyntheticFrames producer(512, std::vector<int>(frames, 40), true, Content::Moving);
        AnimatedOptions options;
        options.format = format;
        options.side = 512;
        options.round = true;
        QTemporaryDir dir;
        // Peak memory counted from here: writing 5 to clear_refs resets it.
        malloc_trim(0); // memory freed by the tests before goes back first
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing 5 to clear_refs resets the process's peak resident size (VmHWM) to the current
        // value.
        QVERIFY(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
        clear.close();
        const long before = statusKb("VmRSS:");
        // The output name has no ending; the format comes from options.
        const EncodeResult result = encodeAnimation(producer, options, dir.filePath(QStringLiteral("m")));
        const long peak = statusKb("VmHWM:");
        QVERIFY2(result.ok(), qPrintable(result.reason(false)));
        QCOMPARE(result.frames, frames);
        // The peak during encoding above the resident size before it, in MB, must stay under 100.
        const long grownMb = (peak - before) / 1024;
        qInfo("%s: peak %ld MB above the start", animatedFormatInfo(format).key, grownMb);
        QVERIFY2(grownMb < 100, qPrintable(QString::number(grownMb)));
    }
};

// Unlike the command-line test, this one paints text with fonts in-process, so it runs under a
// full test application.
QTEST_MAIN(TestAnimatedExport)
#include "test_animated_export.moc"
