// The orientation a camera wrote into a JPEG's EXIF block, and turning the
// decoded picture upright by it.
//
// The reader walks the JPEG's markers up to the first scan, finds the APP1
// segment that starts "Exif\0\0", and looks up tag 0x0112 in IFD0 of the
// TIFF structure inside it. Every read is checked against the segment, and
// both loops are bounded, so a damaged block only means "no orientation".

#include "decode/Picture.h"

#include <QTransform>

namespace tilvane::decode {

namespace {

constexpr int kMaxMarkers = 256;
constexpr int kMaxIfdEntries = 1024;
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

std::uint16_t be16(Bytes b, std::size_t at) { return std::uint16_t((b[at] << 8) | b[at + 1]); }

class TiffReader {
public:
    explicit TiffReader(Bytes tiff) : tiff_(tiff) {}

    bool readHeader()
    {
        if (!binary::has(tiff_, 0, 8))
            return false;
        if (tiff_[0] == 'I' && tiff_[1] == 'I')
            little_ = true;
        else if (tiff_[0] == 'M' && tiff_[1] == 'M')
            little_ = false;
        else
            return false;
        return u16(2) == 42;
    }

    bool has(std::size_t at, std::size_t n) const { return binary::has(tiff_, at, n); }
    std::uint16_t u16(std::size_t at) const { return little_ ? binary::le16(tiff_, at) : be16(tiff_, at); }
    std::uint32_t u32(std::size_t at) const
    {
        return little_ ? binary::le32(tiff_, at) : (std::uint32_t(be16(tiff_, at)) << 16) | be16(tiff_, at + 2);
    }

private:
    Bytes tiff_;
    bool little_ = true;
};

int orientationInExif(Bytes tiff)
{
    TiffReader reader(tiff);
    if (!reader.readHeader())
        return 1;
    const std::size_t ifd = reader.u32(4);
    if (!reader.has(ifd, 2))
        return 1;
    const int count = std::min<int>(reader.u16(ifd), kMaxIfdEntries);
    for (int i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        if (!reader.has(entry, 12))
            return 1;
        if (reader.u16(entry) != kOrientationTag)
            continue;
        // One SHORT, held in the first two bytes of the value field.
        if (reader.u16(entry + 2) != kShortType || reader.u32(entry + 4) < 1)
            return 1;
        const int value = reader.u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

} // namespace

int jpegOrientation(Bytes jpeg)
{
    if (!binary::has(jpeg, 0, 2) || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return 1;
    std::size_t at = 2;
    for (int markers = 0; markers < kMaxMarkers; ++markers) {
        // Fill bytes (0xFF) may stand before a marker.
        while (binary::has(jpeg, at, 2) && jpeg[at] == 0xFF && jpeg[at + 1] == 0xFF)
            ++at;
        if (!binary::has(jpeg, at, 4) || jpeg[at] != 0xFF)
            return 1;
        const std::uint8_t marker = jpeg[at + 1];
        // The picture data begins, or it ends: nothing said how to turn it.
        if (marker == 0xDA || marker == 0xD9)
            return 1;
        const std::size_t length = be16(jpeg, at + 2);
        if (length < 2 || !binary::has(jpeg, at + 2, length))
            return 1;
        const Bytes segment = jpeg.subspan(at + 4, length - 2);
        if (marker == 0xE1 && segment.size() >= 6 && segment[0] == 'E' && segment[1] == 'x' && segment[2] == 'i'
            && segment[3] == 'f' && segment[4] == 0 && segment[5] == 0)
            return orientationInExif(segment.subspan(6));
        at += 2 + length;
    }
    return 1;
}

bool orientationTurns(int orientation) { return orientation >= 5 && orientation <= 8; }

QImage applyOrientation(const QImage &image, int orientation)
{
    // What the stored rows must undergo to stand as the camera was held.
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.transformed(QTransform().rotate(180));
    case 4:
        return image.mirrored(false, true);
    case 5: // transposed: turned a quarter clockwise, then mirrored
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7: // transversed: turned a quarter anticlockwise, then mirrored
        return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

} // namespace tilvane::decode
