// PCX: 8 bits per pixel with the closing 256-colour palette, or 1 bit per
// pixel monochrome; one colour plane, run-length encoded.

#include "core/Binary.h"
#include "decode/Picture.h"
#include "decode/Stream.h"

#include <vector>

namespace tilvane::decode {

using namespace binary;
using detail::CellStage;
using detail::DecodeTarget;
using detail::StreamInfo;
using detail::gridOf;

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kPaletteSize = 769; // the marker 0x0C and 256 RGB triples
constexpr int kLongestRun = 63;

// Expands the run-length data one scanline of bytesPerLine bytes at a time
// and hands row(y, bytes) the first `kept` bytes of each, the ones the
// picture shows: the rest of a long scanline is counted, never stored, so
// memory follows the picture and not the header's line length. A run that
// crosses the end of a scanline goes on into the next one, as some writers
// emit them; what runs past the last line is dropped. False when the data
// ends before `lines` lines are complete.
template <class Row>
bool unpackLines(Bytes data, std::size_t bytesPerLine, std::size_t kept, int lines, Row &&row)
{
    std::vector<std::uint8_t> line(kept);
    std::size_t in = 0;
    std::size_t x = 0; // where the next byte goes in the current scanline
    int y = 0;
    while (y < lines) {
        if (in >= data.size())
            return false;
        std::uint8_t value = data[in++];
        // Most bytes of a detailed picture are single values inside the
        // shown part of a line, not at its end.
        if ((value & 0xC0) != 0xC0 && x < kept && x + 1 < bytesPerLine) {
            line[x++] = value;
            continue;
        }
        std::size_t run = 1;
        if ((value & 0xC0) == 0xC0) {
            run = value & 0x3F;
            if (in >= data.size())
                return false;
            value = data[in++];
        }
        // Past the shown part, a run that ends inside the line is only counted.
        if (x >= kept && run < bytesPerLine - x) {
            x += run;
            continue;
        }
        while (run > 0) {
            const std::size_t take = std::min(run, bytesPerLine - x);
            if (x < kept)
                std::fill_n(line.data() + x, std::min(take, kept - x), value);
            x += take;
            run -= take;
            if (x == bytesPerLine) {
                row(y, line.data());
                x = 0;
                if (++y == lines)
                    return true;
            }
        }
    }
    return true;
}

} // namespace

DecodeStatus detail::streamPcx(Bytes bytes, DecodeTarget &target, StreamInfo &info)
{
    if (!has(bytes, 0, 4) || bytes[0] != 0x0A || bytes[2] != 0x01)
        return DecodeStatus::NotThisFormat;
    if (!has(bytes, 0, kHeaderSize))
        return DecodeStatus::Damaged;
    const int version = bytes[1];
    const int bitsPerPixel = bytes[3];
    const bool eightBit = bitsPerPixel == 8 && version <= 5;
    const bool oneBit = bitsPerPixel == 1 && version == 3;
    if (!eightBit && !oneBit)
        return DecodeStatus::Unsupported;
    // Several planes (16-colour and 24-bit files) are not shown.
    if (bytes[65] != 1)
        return DecodeStatus::Unsupported;
    const std::int64_t width = std::int64_t{le16(bytes, 8)} - le16(bytes, 4) + 1;
    const std::int64_t height = std::int64_t{le16(bytes, 10)} - le16(bytes, 6) + 1;
    const std::size_t bytesPerLine = le16(bytes, 66);
    info.declared = QSize(int(std::max<std::int64_t>(width, 0)), int(std::max<std::int64_t>(height, 0)));
    if (const DecodeStatus status = sizeStatus(width, height); status != DecodeStatus::Ok)
        return status;
    // A scanline may be longer than the picture (it is often padded to an even
    // length) but never shorter.
    if (static_cast<std::int64_t>(bytesPerLine) < (width * bitsPerPixel + 7) / 8)
        return DecodeStatus::Damaged;

    // The 8-bit palette closes the file; without its marker the colours are
    // unknown and the picture is not shown.
    std::size_t dataEnd = bytes.size();
    if (eightBit) {
        if (bytes.size() < kHeaderSize + kPaletteSize || bytes[bytes.size() - kPaletteSize] != 0x0C)
            return DecodeStatus::Damaged;
        dataEnd = bytes.size() - kPaletteSize;
    }
    const Bytes data = bytes.subspan(kHeaderSize, dataEnd - kHeaderSize);
    // Each data byte yields at most 63 bytes, so short data cannot fill a large
    // picture: refused before anything is decoded.
    const std::int64_t unpacked = static_cast<std::int64_t>(bytesPerLine) * height;
    if (unpacked > static_cast<std::int64_t>(data.size()) * kLongestRun)
        return DecodeStatus::Damaged;

    QRgb palette[256];
    if (eightBit) {
        const std::size_t at = bytes.size() - kPaletteSize + 1;
        for (std::size_t i = 0; i < 256; ++i)
            palette[i] = qRgb(bytes[at + i * 3], bytes[at + i * 3 + 1], bytes[at + i * 3 + 2]);
    }
    const QSize size(static_cast<int>(width), static_cast<int>(height));
    info.stored = size;
    const QSize box = target.box(size, {}, [size, &target](QSize b) { return gridOf(size, target.factor(size, b)); });
    CellStage stage(target, size, box);
    if (!stage.begin(false))
        return DecodeStatus::TooLarge;
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    const int w = size.width();
    std::vector<QRgb> row(static_cast<std::size_t>(w));
    const auto kept = static_cast<std::size_t>((width * bitsPerPixel + 7) / 8);
    // Every line is unpacked, so a file is damaged or not whatever part is kept.
    const bool complete = unpackLines(data, bytesPerLine, kept, size.height(), [&](int y, const std::uint8_t *src) {
        if (!stage.wantsRow(y))
            return;
        if (eightBit) {
            for (int x = 0; x < w; ++x)
                row[std::size_t(x)] = palette[src[x]];
        } else {
            for (int x = 0; x < w; ++x)
                row[std::size_t(x)] = ((src[x >> 3] >> (7 - (x & 7))) & 1u) ? white : black;
        }
        stage.row(y, row.data());
    });
    if (!complete)
        return DecodeStatus::Damaged;
    return DecodeStatus::Ok;
}

} // namespace tilvane::decode
