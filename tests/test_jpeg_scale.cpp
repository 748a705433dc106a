// The DCT scale a JPEG is decoded at: the smallest whose output covers the
// size needed, whatever the truncation of the scaled sides, so a photo never
// falls back to its full size for want of an exact fit.

#include "FixtureWriters.h"

#include "decode/Picture.h"

#include <QTest>

using namespace tilvane;

namespace {

// A small real JPEG whose frame header claims width × height: the data runs
// out at once and the rest is filled, so a huge claim costs only its output.
QByteArray claimingJpeg(int width, int height)
{
    fixtures::JpegLayout layout;
    layout.width = 16;
    layout.height = 16;
    const QByteArray small = fixtures::jpegFile(layout, [](int y, std::uint8_t *row) {
        for (int i = 0; i < 16 * 3; ++i)
            row[i] = std::uint8_t(y * 16 + i);
    });
    QByteArray bytes = small;
    const int sof = int(bytes.indexOf(QByteArray("\xFF\xC0", 2)));
    if (sof < 0)
        return {};
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xFF);
    return bytes;
}

} // namespace

class JpegScaleTest : public QObject {
    Q_OBJECT
private slots:
    void smallestCoveringScale_data();
    void smallestCoveringScale();
    void stoppedDecodeGivesNothing();
};

void JpegScaleTest::smallestCoveringScale_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("expected");
    // Sizes whose scaled sides truncate differently from their fit.
    QTest::newRow("2000 x 1333 at 1/8") << QSize(2000, 1333) << QSize(102, 102) << QSize(250, 167);
    QTest::newRow("6000 x 3999 at 1/8") << QSize(6000, 3999) << QSize(102, 102) << QSize(750, 500);
    QTest::newRow("6696 x 9503 at 1/8") << QSize(6696, 9503) << QSize(102, 102) << QSize(837, 1188);
    QTest::newRow("6000 x 4000 at 1/8") << QSize(6000, 4000) << QSize(102, 102) << QSize(750, 500);
    // Zoomed on the canvas: 8 x the fill of 6000 x 3999 needs 1224 across.
    QTest::newRow("6000 x 3999 at 2/8") << QSize(6000, 3999) << QSize(1224, 816) << QSize(1500, 1000);
    QTest::newRow("needing more than 7/8: full size") << QSize(2000, 1333) << QSize(1990, 1990) << QSize(2000, 1333);
    QTest::newRow("fits already: full size") << QSize(90, 60) << QSize(102, 102) << QSize(90, 60);
}

void JpegScaleTest::smallestCoveringScale()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, box);
    QFETCH(QSize, expected);
    const QByteArray bytes = claimingJpeg(stored.width(), stored.height());
    QVERIFY(!bytes.isEmpty());
    QSize storedSize;
    decode::DecodeStatus why = decode::DecodeStatus::NotThisFormat;
    const QImage image = decode::decodeJpeg(bytesOf(bytes), box, &storedSize, &why);
    QCOMPARE(why, decode::DecodeStatus::Ok);
    QCOMPARE(storedSize, stored);
    QCOMPARE(image.size(), expected);
    // Whatever the scale, the output covers what the box needs.
    const QSize fitted = decode::fittedSize(stored, box);
    QVERIFY(image.width() >= fitted.width() && image.height() >= fitted.height());
}

// The canvas stops a sharper decode a zoom has outrun: a stopped decode ends
// with no picture, one never stopped is the same as without the flag.
void JpegScaleTest::stoppedDecodeGivesNothing()
{
    const QByteArray bytes = claimingJpeg(3000, 2000);
    std::atomic<bool> stop{true};
    QVERIFY(decode::decodePicture(bytesOf(bytes), QSize(1224, 816), &stop).isNull());
    stop = false;
    const decode::DecodedPicture going = decode::decodePicture(bytesOf(bytes), QSize(1224, 816), &stop);
    const decode::DecodedPicture plain = decode::decodePicture(bytesOf(bytes), QSize(1224, 816));
    QVERIFY(!going.isNull());
    QCOMPARE(going.still, plain.still);
}

QTEST_GUILESS_MAIN(JpegScaleTest)
#include "test_jpeg_scale.moc"
