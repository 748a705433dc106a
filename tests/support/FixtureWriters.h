#pragma once
// What the decoder tests, the canvas tests and the benchmarks share: readable
// decoder statuses in test output, and the writers of hand-made picture files
// (BMP, icons and cursors, GIF, PCX, JPEG through libjpeg). The writers write
// exactly what they are told, mistakes included, so a test can make the
// damaged file it needs.

#include "decode/Picture.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <functional>
#include <vector>

Q_DECLARE_METATYPE(tilvane::decode::DecodeStatus)

namespace tilvane::decode {
// QCOMPARE's failure message names the status rather than leaving it out.
inline char *toString(DecodeStatus status)
{
    return qstrdup(describe(status));
}
} // namespace tilvane::decode

namespace tilvane::fixtures {

// ---- BMP -------------------------------------------------------------------

// Rows are given top row first as raw bytes; they are padded and stored
// bottom-up unless topDown. coloursUsed -1 writes the palette's length.
QByteArray bmpFile(int headerSize, int width, int height, int bitCount, const QList<QRgb> &palette,
                   const QList<QByteArray> &rows, bool topDown = false, int compression = 0,
                   qint64 coloursUsed = -1);

// ---- icons and cursors ------------------------------------------------------

// One bitmap entry: 40-byte header, palette, colour rows, mask rows (all
// bottom-up, as stored). storedHeight -1 writes twice the height.
QByteArray iconBitmap(int width, int height, int bitCount, const QList<QRgb> &palette,
                      const std::function<QByteArray(int row)> &colourRow,
                      const std::function<QByteArray(int row)> &maskRow, int storedHeight = -1);

// A square 24-bit entry of one colour with an empty mask.
QByteArray solidIcon(int size, QRgb colour);

struct IconEntry {
    int width;
    int height;
    int colours;
    QByteArray data;
    qint64 offset = -1; // -1: where it is stored
    qint64 size = -1;   // -1: its real size
};

// type 1: icon, 2: cursor.
QByteArray iconFile(int type, const QList<IconEntry> &entries);

// ---- GIF -------------------------------------------------------------------

// Codes with their widths, packed least significant bit first into sub-blocks
// and closed by the empty sub-block unless terminate is false.
QByteArray packCodes(const QList<QPair<int, int>> &codes, bool terminate = true);

// LZW without compression: a clear code often enough that the code width
// never grows, which every decoder must still read correctly.
QByteArray lzw(const std::vector<int> &indices, int minimumCodeSize);

// LZW whose strings grow by one pixel a code until the table is full (4096
// entries), followed by `repeats` codes of its last and longest entry: about
// 4,000 pixels a code from 12 bits, so a small file can fill a huge frame.
// Minimum code size 2, all pixels index 0; ends with the end code.
QByteArray lzwLongStrings(std::int64_t repeats);

struct GifBuilder {
    QByteArray bytes;

    GifBuilder(int width, int height, const QList<QRgb> &global, const char *version = "GIF89a");
    static int tableBits(qsizetype entries);
    void appendTable(const QList<QRgb> &table);
    // A graphic control extension for the next image.
    GifBuilder &control(int disposal, int delay, int transparent = -1);
    // The NETSCAPE2.0 application extension: play `count` times (0: forever).
    GifBuilder &loop(int count);
    // A descriptor with its local table, the code size byte and the data as given.
    GifBuilder &rawImage(QRect rect, int minimumCodeSize, const QByteArray &data, const QList<QRgb> &local = {},
                         bool interlaced = false);
    // An image of up to four colours, its indices given in stream order.
    GifBuilder &image(QRect rect, const std::vector<int> &indices, const QList<QRgb> &local = {});
    QByteArray finish() const { return bytes + ';'; }
};

std::vector<int> filled(int count, int index);

// ---- PCX -------------------------------------------------------------------

// The 128-byte header, then data as given (already run-length encoded), then
// the 256-colour palette marker and palette when one is given (missing
// entries black). The header's 16-colour palette starts black, white.
QByteArray pcxFile(int version, int bitsPerPixel, int planes, QRect window, int bytesPerLine,
                   const QByteArray &data, const QList<QRgb> &palette);

// One scanline run-length encoded the usual way: runs of up to 63, values of
// 0xC0 and above always as a run.
QByteArray pcxRunLength(const QByteArray &line);

// ---- crafted files -----------------------------------------------------------
// Small files whose headers ask for far more work or memory than the picture
// they show; the tests, the fuzz seeds and the benchmarks make them.

// An 8-bit PCX of width × height whose scanlines are bytesPerLine long, its
// data `runs` runs of 63 zeros (0xFF 0x00), then the palette (grey ramp).
QByteArray pcxZeroRuns(int width, int height, int bytesPerLine, std::int64_t runs);

// The runs that fill height lines of bytesPerLine bytes.
std::int64_t pcxRunsToFill(int height, int bytesPerLine);

// A GIF89a with a logical screen of `screen`, a four-colour table (black,
// red, green, blue) and one frame of `frame` size at (0, 0) whose data is
// lzwLongStrings(repeats): every pixel index 0, black.
QByteArray gifLongStringFrame(QSize screen, QSize frame, std::int64_t repeats, bool interlaced = false);

// The repeats that make lzwLongStrings cover `pixels` pixels.
std::int64_t gifRepeatsToCover(std::int64_t pixels);

// A GIF89a of `screen` with the four-colour table of gifLongStringFrame and
// `frames` frames of `frame` size at (0, 0), black (lzwLongStrings), each
// with a graphic control of the given disposal and 10 ms; a NETSCAPE loop
// when frames > 1.
QByteArray gifFilledFrames(QSize screen, QSize frame, int frames, int disposal, bool interlaced = false);

// A lossless WebP still (a VP8L bitstream) of one colour at any size: every
// prefix code holds a single symbol, so the pixels cost no bits at all.
QByteArray webpLosslessSolid(QSize size, QRgb colour);

// An animated WebP of `canvas` whose frames are solid lossless pictures at
// the given rectangles (offsets even), 100 ms each, looping forever.
QByteArray webpAnimationOfSolids(QSize canvas, const QList<QRect> &frames, const QList<QRgb> &colours);

// A PNG written row by row through zlib without holding the picture:
// colour type 2 (RGB, 8 bits), or 6 (RGBA) when alpha; Adam7 when
// interlaced. row(y, out) writes width pixels of row y as R, G, B(, A) bytes.
QByteArray pngStreamed(QSize size, bool alpha, bool interlaced,
                       const std::function<void(int y, std::uint8_t *row)> &row);

// Horizontal bands of a few colours: what the large crafted PNGs hold.
void bandedRow(int y, int width, int height, bool alpha, std::uint8_t *row);

// A 1-bit BMP of any size, bottom-up, rows of alternating bytes (stripes).
QByteArray bmpOneBit(QSize size);

// An icon of one PNG entry (its directory says 0 x 0, as for 256 and more).
QByteArray iconWithPng(const QByteArray &png);

// ---- JPEG ------------------------------------------------------------------

struct JpegLayout {
    int width = 0;
    int height = 0;
    int components = 3; // 1 grey, 3 RGB, 4 CMYK
    int quality = 85;
    bool progressive = false;
    bool optimize = false; // Huffman tables made for the picture: a header of a few dozen bytes
};

// A JPEG written by libjpeg; fillRow(y, row) writes width × components
// samples of row y. Empty when libjpeg refuses.
QByteArray jpegFile(const JpegLayout &layout, const std::function<void(int y, std::uint8_t *row)> &fillRow);

// ---- ZIP (project files) ------------------------------------------------------

std::uint32_t crc32Of(const QByteArray &bytes);

// Raw deflate (no zlib header or checksum), as a ZIP entry holds it.
QByteArray rawDeflate(const QByteArray &bytes);

// matches × 258 + 1 zero bytes as one fixed-Huffman deflate block: a literal,
// then matches of 258 at distance 1, 13 bits each, so gigabytes fit in
// megabytes (2 GB in 13.5 MB).
QByteArray deflatedZeros(std::int64_t matches);

struct ZipEntry {
    QByteArray name;
    QByteArray data;         // as stored
    int method = 0;          // 0 stored, 8 deflated, or any other number
    std::uint32_t size = 0;  // the uncompressed size declared
    std::uint32_t crc = 0;
};

// Entries whose declared size and CRC are those of bytes.
ZipEntry storedEntry(const QByteArray &name, const QByteArray &bytes);
ZipEntry deflatedEntry(const QByteArray &name, const QByteArray &bytes);

// Local headers and data, the central directory, then beforeEnd (a ZIP64
// locator, say) and the end record, each field as the entries declare it.
QByteArray zipFile(const QList<ZipEntry> &entries, const QByteArray &beforeEnd = {});

// ---- the memory table ------------------------------------------------------
// Legal files, a few hundred bytes to a few megabytes long, that declare
// large pictures: what showing one costs is held against what it shows.

// Whose own decoder a file's cost may be held against, where that decoder
// must hold more than the picture shown (libjpeg's coefficients of a
// progressive file, libheif's whole picture, libwebp's lossless pixels).
enum class MemoryReference { None, Djpeg, HeifConvert, Dwebp, DwebpFirstFrame };

struct CraftedFile {
    QString name; // its extension names the format
    QString what; // the table's row
    MemoryReference reference = MemoryReference::None;
    // The file's bytes, made in (or through) the scratch folder dir; empty
    // when a tool it is made with is missing.
    std::function<QByteArray(const QString &dir)> make;
};

QList<CraftedFile> craftedMemoryFiles();

// A tiny file of the reference decoder's format, for its own idle peak; empty
// when the tool it is made with is missing.
QByteArray tinyReferenceFile(MemoryReference reference, const QString &dir);

// The command that runs a reference decoder on picture (writing what it
// must into dir); empty when the tool is missing. djpeg's stand-in, when
// djpeg is missing, is `self --decode-as-djpeg FILE` (decodeAsDjpeg below).
QStringList referenceCommand(MemoryReference reference, const QString &picture, const QString &dir,
                             const QString &self);

// A program's peak resident memory, measured cleanly: the kernel counts into
// a child's peak the memory of the process that spawned it, so the command
// runs as the child of a fresh, small process (self --measure COMMAND...,
// which measureMain answers) rather than of the caller.
struct MeasuredRun {
    int exitCode = -1;
    double peakMb = 0;
    double wallMs = 0;
};
MeasuredRun measureRun(const QString &self, const QStringList &command);
// The --measure mode: runs argv[2..] with its output thrown away and prints
// "exit CODE peak_kb KB wall_ms MS".
int measureMain(int argc, char **argv);

// What djpeg -scale 1/8 does to a file, the output thrown away: libjpeg's
// own decode at its smallest scale. 0 when it decoded, 1 when not.
int decodeAsDjpeg(const char *path);

// A JPEG's frame header rewritten to claim width x height; empty when it has none.
QByteArray withJpegFrameSize(QByteArray jpeg, int width, int height);

} // namespace tilvane::fixtures
