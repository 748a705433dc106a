// GIF87a and GIF89a: frames read into indices on the logical screen, and the
// composition of those frames for playback.
//
// Choices for damaged files: a frame whose LZW data ends early or turns
// invalid keeps what was decoded and the rest of it is index 0; a frame that
// yields no pixel at all is dropped; a block that cannot be read ends the file
// with the frames before it kept.

#include "core/Binary.h"
#include "decode/GifPaths.h"
#include "decode/Picture.h"
#include "decode/Stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>

namespace tilvane::decode {

using namespace binary;
using detail::CellStage;
using detail::DecodeTarget;
using detail::StreamInfo;
using detail::gridOf;
using detail::kBandBudget;
using detail::report;

namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;

// The image data: sub-blocks of 1..255 bytes ended by an empty one, read as a
// stream of bits, least significant first.
class SubBlockBits {
public:
    SubBlockBits(Bytes bytes, std::size_t at) : bytes_(bytes), pos_(at) {}

    // The next code of `bits` bits, or -1 when the data has ended.
    int read(int bits)
    {
        while (count_ < bits) {
            const int byte = nextByte();
            if (byte < 0)
                return -1;
            buffer_ |= static_cast<std::uint32_t>(byte) << count_;
            count_ += 8;
        }
        const int code = static_cast<int>(buffer_ & ((1u << bits) - 1));
        buffer_ >>= bits;
        count_ -= bits;
        return code;
    }

    // Skips what is left up to and including the closing empty sub-block.
    // Returns the position after it, or nothing when the file ends first.
    bool finish(std::size_t &after)
    {
        while (!ended_) {
            pos_ += left_;
            left_ = 0;
            nextBlock();
        }
        after = pos_;
        return !truncated_;
    }

private:
    void nextBlock()
    {
        if (pos_ >= bytes_.size()) {
            pos_ = bytes_.size();
            ended_ = truncated_ = true;
            return;
        }
        left_ = bytes_[pos_++];
        if (left_ == 0)
            ended_ = true;
    }

    int nextByte()
    {
        while (left_ == 0) {
            if (ended_)
                return -1;
            nextBlock();
        }
        if (pos_ >= bytes_.size()) {
            pos_ = bytes_.size();
            left_ = 0;
            ended_ = truncated_ = true;
            return -1;
        }
        --left_;
        return bytes_[pos_++];
    }

    Bytes bytes_;
    std::size_t pos_;
    std::size_t left_ = 0;
    bool ended_ = false;
    bool truncated_ = false;
    std::uint32_t buffer_ = 0;
    int count_ = 0;
};

// The streaming decoder's table: entry e is the string of entry prefix[e]
// followed by suffix[e], length[e] pixels long. up[e] is its ancestor whose
// length is the largest multiple of kUpStep below length[e] (kNoEntry when
// there is none), so the first n pixels of any entry are found in at most
// length / kUpStep + kUpStep steps rather than by walking the whole chain.
struct LzwTable {
    static constexpr int kUpStep = 64;
    static constexpr std::uint16_t kNoEntry = 0xFFFF;

    std::uint16_t prefix[kTableSize];
    std::uint16_t up[kTableSize];
    std::uint16_t length[kTableSize];
    std::uint8_t suffix[kTableSize];
    std::uint8_t first[kTableSize];

    void setLiterals(int count)
    {
        for (int i = 0; i < count; ++i) {
            prefix[i] = up[i] = kNoEntry;
            suffix[i] = first[i] = static_cast<std::uint8_t>(i);
            length[i] = 1;
        }
    }

    void add(int entry, int previous, std::uint8_t last)
    {
        prefix[entry] = static_cast<std::uint16_t>(previous);
        up[entry] = length[previous] % kUpStep == 0 ? static_cast<std::uint16_t>(previous) : up[previous];
        suffix[entry] = last;
        first[entry] = first[previous];
        length[entry] = static_cast<std::uint16_t>(length[previous] + 1);
    }

    // The entry that is the first n pixels of e (1 <= n <= length[e]).
    int ancestor(int e, int n) const
    {
        while (length[e] > n)
            e = up[e] != kNoEntry && length[up[e]] >= n ? up[e] : prefix[e];
        return e;
    }
};

// Takes decoded strings in stream order and keeps the pixels that land on
// the screen: the frame's top left part, visibleWidth x visibleHeight, rows
// put in place when the frame is interlaced. Pixels off the screen are
// counted, never built; once no later row can land on the screen the sink
// is done and the rest of the frame is not decoded.
class PixelSink {
public:
    PixelSink(int width, int height, bool interlaced, QSize visible, std::uint8_t *out)
        : width_(width), height_(height), interlaced_(interlaced), visibleWidth_(visible.width()),
          visibleRows_(std::min(height, visible.height())), out_(out)
    {
    }

    bool done() const { return done_; }
    std::int64_t written() const { return written_; }

    void put(const LzwTable &table, int code)
    {
        const int n = table.length[code];
        int offset = 0;
        while (offset < n && !done_) {
            const int take = std::min(n - offset, width_ - column_);
            if (row_ < visibleRows_ && column_ < visibleWidth_) {
                // Pixels offset .. offset + shown of the string, built from
                // the last one back.
                const int shown = std::min(take, visibleWidth_ - column_);
                std::uint8_t *dst = out_ + static_cast<std::size_t>(row_) * static_cast<std::size_t>(visibleWidth_)
                    + static_cast<std::size_t>(column_);
                int e = table.ancestor(code, offset + shown);
                for (int i = shown - 1; i >= 0; --i) {
                    dst[i] = table.suffix[e];
                    e = table.prefix[e];
                }
            }
            written_ += take;
            offset += take;
            column_ += take;
            if (column_ == width_) {
                column_ = 0;
                nextRow();
            }
        }
    }

private:
    void nextRow()
    {
        if (!interlaced_) {
            if (++row_ >= visibleRows_)
                done_ = true;
            return;
        }
        // Passes: every 8th row from 0, every 8th from 4, every 4th from 2,
        // every 2nd from 1.
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        row_ += kStep[pass_];
        while (row_ >= height_) {
            if (++pass_ == 4) {
                done_ = true;
                return;
            }
            row_ = kStart[pass_];
        }
        // The rest of this pass is still in the stream, but when no later
        // pass starts on the screen either, nothing more can show.
        if (row_ >= visibleRows_) {
            done_ = true;
            for (int p = pass_ + 1; p < 4; ++p)
                if (kStart[p] < visibleRows_)
                    done_ = false;
        }
    }

    int width_;
    int height_;
    bool interlaced_;
    int visibleWidth_;
    int visibleRows_;
    std::uint8_t *out_;
    int row_ = 0;
    int column_ = 0;
    int pass_ = 0;
    bool done_ = false;
    std::int64_t written_ = 0;
};

// Decodes one frame's LZW data into sink. Stops at the end code, when the
// sink is done, when the data ends, or at the first invalid code. Each code
// costs the same whether its pixels land on the screen or not, so the work
// follows the data's length and the pixels shown, not the frame's size.
void decodeLzw(SubBlockBits &bits, int minimumCodeSize, PixelSink &sink)
{
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    LzwTable table;
    table.setLiterals(clear);
    int codeSize = minimumCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    while (!sink.done()) {
        const int code = bits.read(codeSize);
        if (code < 0 || code == end)
            return;
        if (code == clear) {
            codeSize = minimumCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            // After a clear only a plain colour index can follow.
            if (code > clear)
                return;
            sink.put(table, code);
            previous = code;
            continue;
        }
        // A code may name an existing entry or the one about to be made.
        if (code > next || (code == next && next >= kTableSize))
            return;
        if (next < kTableSize) {
            table.add(next, previous, code == next ? table.first[previous] : table.first[code]);
            ++next;
            if (next == (1 << codeSize) && codeSize < kMaxCodeBits)
                ++codeSize;
        }
        sink.put(table, code);
        previous = code;
    }
}

// The fast road for a frame that lies wholly on the screen, which is nearly
// every frame: the image data's sub-blocks are first joined into one run of
// bytes, codes are read from it eight bytes at a time, and each code's string
// is copied from where it was written before in the frame (a table entry is
// the previous string plus one byte, which the output already holds in one
// piece). No string is ever built backwards. Clipped frames keep the
// streaming decoder above, which never holds more than the clip.

// Bytes of slack after every buffer read or written here, so that reads and
// copies may move eight bytes at a time without checking for the end.
constexpr std::size_t kSlack = 16;

// Joins the sub-blocks from `at` into data (followed by kSlack zero bytes,
// not counted in the returned size). `at` ends after the closing empty
// sub-block; complete is false when the file ends before it.
std::size_t joinSubBlocks(Bytes bytes, std::size_t &at, std::vector<std::uint8_t> &data, bool &complete)
{
    data.clear();
    complete = false;
    while (at < bytes.size()) {
        const std::size_t length = bytes[at++];
        if (length == 0) {
            complete = true;
            break;
        }
        const std::size_t take = std::min(length, bytes.size() - at);
        data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
    }
    const std::size_t size = data.size();
    data.resize(size + kSlack, 0);
    return size;
}

std::uint64_t load64(const std::uint8_t *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

// Codes, least significant bit first, from joined data with its slack.
// Meant to live in a local, so that its fields stay in registers.
class CodeReader {
public:
    CodeReader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    // The next code of `bits` bits, or -1 when the data has ended.
    int read(int bits)
    {
        if (count_ < bits) {
            if (pos_ >= size_)
                return -1;
            // Bits above count_ may already hold the following bytes; they
            // are loaded again at the same place, so OR-ing them is harmless.
            buffer_ |= load64(data_ + pos_) << count_;
            const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(63 - count_) >> 3, size_ - pos_);
            pos_ += take;
            count_ += static_cast<int>(take) * 8;
            if (count_ < bits)
                return -1;
        }
        const int code = static_cast<int>(buffer_ & ((1u << bits) - 1));
        buffer_ >>= bits;
        count_ -= bits;
        return code;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

// Every colour index followed by slack, so that a literal code's string can
// be copied like any other.
struct Literals {
    std::array<std::uint8_t, 256 + kSlack> bytes{};
    Literals()
    {
        for (std::size_t i = 0; i < 256; ++i)
            bytes[i] = static_cast<std::uint8_t>(i);
    }
};

// Decodes the joined data into out: `total` pixels in stream order, plus
// kSlack bytes that may be written. Stops as decodeLzw does; returns the
// number of pixels written, and sets every pixel after them to 0.
std::size_t decodeLzwInPlace(const std::uint8_t *data, std::size_t size, int minimumCodeSize, std::uint8_t *out,
                             std::size_t total)
{
    static const Literals literals;
    CodeReader codes(data, size);
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    // Entry i is `length[i]` bytes from `source[i]`: a colour index, or a
    // stretch of the output already written.
    const std::uint8_t *source[kTableSize];
    std::uint16_t length[kTableSize];
    for (int i = 0; i < clear; ++i) {
        source[i] = literals.bytes.data() + i;
        length[i] = 1;
    }
    int codeSize = minimumCodeSize + 1;
    int next = clear + 2;
    bool havePrevious = false;
    std::size_t previousStart = 0;
    std::size_t previousLength = 0;
    std::size_t at = 0;
    while (at < total) {
        const int code = codes.read(codeSize);
        if (code < 0 || code == end)
            break;
        if (code == clear) {
            codeSize = minimumCodeSize + 1;
            next = clear + 2;
            havePrevious = false;
            continue;
        }
        // After a clear only a plain colour index can follow; a code may
        // name an existing entry or the one about to be made.
        if (code > end && (!havePrevious || code > next || (code == next && next >= kTableSize)))
            break;
        // The new entry is the previous string and the first byte of this
        // one, which follows it in the output: one stretch.
        const bool namesNewEntry = code == next;
        if (havePrevious && next < kTableSize) {
            source[next] = out + previousStart;
            length[next] = static_cast<std::uint16_t>(previousLength + 1);
            ++next;
            if (next == (1 << codeSize) && codeSize < kMaxCodeBits)
                ++codeSize;
        }
        const std::uint8_t *from = source[code];
        previousLength = length[code];
        previousStart = at;
        havePrevious = true;
        const std::size_t n = std::min(previousLength, total - at);
        // Eight bytes at a time, running past the end into output still to
        // come or the slack. Every byte that matters lies before `at`, so
        // it was written before this copy began... A string that starts
        // fewer than eight bytes before `at` overlaps its own copy in bytes
        // that do not matter; memmove keeps that defined (and still compiles
        // to one load and one store).
        std::uint8_t *to = out + at;
        for (std::size_t i = 0; i < n; i += 8)
            std::memmove(to + i, from + i, 8);
        // ...except the last byte of an entry named as it is made, which is
        // the first byte of the string itself.
        if (namesNewEntry && n == previousLength)
            to[n - 1] = from[0];
        at += n;
    }
    // What the data did not reach is index 0 (the buffer may hold an
    // earlier frame, or bytes of a wide copy).
    std::fill(out + at, out + total, std::uint8_t{0});
    return at;
}

// The frame's rows from a decoding in stream order: as they are, or, for an
// interlaced frame, with the rows of the four passes (every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1) put in place.
void storeRows(const std::uint8_t *stream, int width, int height, bool interlaced, std::vector<std::uint8_t> &out)
{
    const auto rowBytes = static_cast<std::size_t>(width);
    out.clear(); // a frame's buffer may be reused
    out.reserve(rowBytes * static_cast<std::size_t>(height));
    if (!interlaced) {
        out.assign(stream, stream + rowBytes * static_cast<std::size_t>(height));
        return;
    }
    const int pass1 = (height + 7) / 8;
    const int pass2 = pass1 + (height + 3) / 8;
    const int pass3 = pass2 + (height + 1) / 4;
    for (int y = 0; y < height; ++y) {
        const int row = y % 8 == 0 ? y / 8 : y % 8 == 4 ? pass1 + y / 8 : y % 4 == 2 ? pass2 + y / 4 : pass3 + y / 2;
        const std::uint8_t *from = stream + static_cast<std::size_t>(row) * rowBytes;
        out.insert(out.end(), from, from + rowBytes);
    }
}

struct GraphicControl {
    int disposal = 0;
    int delayMs = 0;
    int transparentIndex = -1;
};

void readColourTable(Bytes bytes, std::size_t at, int entries, std::array<QRgb, 256> &palette)
{
    palette.fill(qRgb(0, 0, 0));
    for (int i = 0; i < entries; ++i) {
        const std::size_t e = at + static_cast<std::size_t>(i) * 3;
        palette[static_cast<std::size_t>(i)] = qRgb(bytes[e], bytes[e + 1], bytes[e + 2]);
    }
}

// Skips sub-blocks from `at`; false when the file ends first.
bool skipSubBlocks(Bytes bytes, std::size_t &at)
{
    while (at < bytes.size()) {
        const std::size_t length = bytes[at++];
        if (length == 0)
            return true;
        at += length;
    }
    return false;
}

// What decoding one image's data needs of its descriptor.
struct FrameData {
    QRect rect;           // as declared
    QRect clip;           // its part on the screen, not empty
    bool interlaced = false;
    int minimumCodeSize = 0;
};

// Reused from frame to frame: the joined image data, and the rows of an
// interlaced frame in the order they were stored.
struct FrameBuffers {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> stream;
};

// Decodes the image data at `at` (left past it) into indices, the clip's
// pixels row after row, by the road choice gives; more is false when the
// file ends within it. The pixels written (0: the frame yields none).
std::int64_t decodeFrameData(Bytes bytes, std::size_t &at, const FrameData &frame, detail::GifLzwChoice choice,
                             FrameBuffers &buffers, std::vector<std::uint8_t> &indices, bool &more)
{
    const int width = frame.rect.width(), height = frame.rect.height();
    const QRect clip = frame.clip;
    const bool interlaced = frame.interlaced;
    const int minimumCodeSize = frame.minimumCodeSize;
    std::vector<std::uint8_t> &data = buffers.data;
    std::vector<std::uint8_t> &stream = buffers.stream;
    const auto pixels = static_cast<std::size_t>(clip.width()) * static_cast<std::size_t>(clip.height());
    const bool whole = clip == frame.rect;
    const bool inPlace = choice == detail::GifLzwChoice::Usual
        ? whole
        : !whole && std::int64_t{width} * height <= detail::kSwapMaxFrameArea;
    std::int64_t written = 0;
    if (inPlace) {
        bool complete = false;
        const std::size_t size = joinSubBlocks(bytes, at, data, complete);
        more = complete;
        // Decoded into a buffer kept from frame to frame, then copied
        // once into the frame's own.
        const auto framePixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        stream.resize(framePixels + kSlack);
        written = static_cast<std::int64_t>(
            decodeLzwInPlace(data.data(), size, minimumCodeSize, stream.data(), framePixels));
        storeRows(stream.data(), width, height, interlaced, indices);
        if (!whole) {
            // Only when swapped: the part on the screen, which starts at
            // the frame's own top left corner.
            std::vector<std::uint8_t> shown;
            shown.reserve(pixels);
            for (int y = 0; y < clip.height(); ++y) {
                const auto from = indices.begin() + static_cast<std::ptrdiff_t>(y) * width;
                shown.insert(shown.end(), from, from + clip.width());
            }
            indices = std::move(shown);
        }
    } else {
        // The part on the screen always starts at the frame's own top
        // left corner, since the screen starts at 0, 0.
        indices.assign(pixels, 0);
        SubBlockBits bits(bytes, at);
        PixelSink sink(width, height, interlaced, clip.size(), indices.data());
        decodeLzw(bits, minimumCodeSize, sink);
        more = bits.finish(at);
        written = sink.written();
    }
    return written;
}

} // namespace

std::shared_ptr<const GifAnimation> decodeGif(Bytes bytes, DecodeStatus *why)
{
    return detail::decodeGifWith(bytes, detail::GifLzwChoice::Usual, why);
}

std::shared_ptr<const GifAnimation> detail::decodeGifWith(Bytes bytes, GifLzwChoice choice, DecodeStatus *why)
{
    using Result = std::shared_ptr<const GifAnimation>;
    if (!has(bytes, 0, 6) || bytes[0] != 'G' || bytes[1] != 'I' || bytes[2] != 'F' || bytes[3] != '8'
        || (bytes[4] != '7' && bytes[4] != '9') || bytes[5] != 'a')
        return report<Result>(why, DecodeStatus::NotThisFormat);
    if (!has(bytes, 0, 13))
        return report<Result>(why, DecodeStatus::Damaged);
    auto animation = std::make_shared<GifAnimation>();
    QSize screen(le16(bytes, 6), le16(bytes, 8));
    if (!screen.isEmpty() && !withinLimits(screen.width(), screen.height()))
        return report<Result>(why, DecodeStatus::TooLarge);
    std::size_t at = 13;
    std::array<QRgb, 256> global;
    global.fill(qRgb(0, 0, 0));
    if (bytes[10] & 0x80) {
        const int entries = 2 << (bytes[10] & 7);
        if (!has(bytes, at, static_cast<std::size_t>(entries) * 3))
            return report<Result>(why, DecodeStatus::Damaged);
        readColourTable(bytes, at, entries, global);
        at += static_cast<std::size_t>(entries) * 3;
    }

    GraphicControl control;
    std::int64_t indexBytes = 0;
    FrameBuffers buffers;
    bool more = true;
    while (more && at < bytes.size()) {
        const std::uint8_t block = bytes[at++];
        if (block == 0x3B)
            break;
        if (block == 0x21) {
            if (!has(bytes, at, 1))
                break;
            const std::uint8_t label = bytes[at++];
            if (label == 0xF9 && has(bytes, at, 5) && bytes[at] >= 4) {
                const std::uint8_t packed = bytes[at + 1];
                control.disposal = (packed >> 2) & 7;
                control.delayMs = le16(bytes, at + 2) * 10;
                control.transparentIndex = (packed & 1) ? bytes[at + 4] : -1;
            }
            more = skipSubBlocks(bytes, at);
            continue;
        }
        if (block != 0x2C || !has(bytes, at, 9))
            break;

        // Image descriptor, then the local colour table and the image data.
        const int left = le16(bytes, at);
        const int top = le16(bytes, at + 2);
        const int width = le16(bytes, at + 4);
        const int height = le16(bytes, at + 6);
        const std::uint8_t packed = bytes[at + 8];
        at += 9;
        GifFrame frame;
        frame.palette = global;
        if (packed & 0x80) {
            const int entries = 2 << (packed & 7);
            if (!has(bytes, at, static_cast<std::size_t>(entries) * 3))
                break;
            readColourTable(bytes, at, entries, frame.palette);
            at += static_cast<std::size_t>(entries) * 3;
        }
        if (!has(bytes, at, 1))
            break;
        const int minimumCodeSize = bytes[at++];
        const GraphicControl thisControl = control;
        control = GraphicControl{};

        // A file that declares no logical screen takes the extent of its first
        // frame as the screen.
        if (screen.isEmpty() && animation->frames.empty() && width > 0 && height > 0) {
            screen = QSize(left + width, top + height);
            if (!withinLimits(screen.width(), screen.height()))
                return report<Result>(why, DecodeStatus::TooLarge);
        }
        // Frames are clipped to the screen; empty ones, ones wholly outside
        // and ones that cannot be decoded are skipped.
        const QRect clip = QRect(left, top, width, height) & QRect(QPoint(0, 0), screen);
        const bool decodable = minimumCodeSize >= 2 && minimumCodeSize <= 8 && !clip.isEmpty();
        if (!decodable) {
            more = skipSubBlocks(bytes, at);
            continue;
        }
        const std::int64_t area = std::int64_t{clip.width()} * clip.height();
        if (animation->frames.size() >= kMaxGifFrames || indexBytes + area > kMaxGifIndexBytes)
            break;
        indexBytes += area;

        frame.rect = clip;
        frame.transparentIndex = thisControl.transparentIndex;
        frame.disposal = thisControl.disposal;
        frame.delayMs = thisControl.delayMs;
        FrameData what{QRect(left, top, width, height), clip, (packed & 0x40) != 0, minimumCodeSize};
        const std::int64_t written = decodeFrameData(bytes, at, what, choice, buffers, frame.indices, more);
        if (written > 0)
            animation->frames.push_back(std::move(frame));
    }
    // No frame at all: every image was cut short, undecodable or off the screen.
    if (animation->frames.empty())
        return report<Result>(why, DecodeStatus::Damaged);
    animation->screen = screen;
    return report<Result>(why, DecodeStatus::Ok, std::move(animation));
}

namespace {

// An image of the file as its descriptor and graphic control give it.
struct FrameHeader {
    QRect rect;                 // as declared
    QRect clip;                 // its part on the screen
    bool interlaced = false;
    int minimumCodeSize = 0;
    std::array<QRgb, 256> palette{};
    GraphicControl control;
    std::size_t dataAt = 0;     // the first sub-block of its data
};

// What a walk's visitor makes of a frame.
enum class Visit { Skip, Keep, Stop };

// Walks the blocks of a GIF and calls visit(frame) for each image that may
// decode (a code size of 2 to 8, some part on the screen): Skip when it
// yields no pixel, Keep, or Stop the walk. The screen is the file's, or,
// when the file declares none, the extent of the images up to the first
// kept, as decodeGif takes it. Ok, or why the header cannot be read.
template <class Visitor>
DecodeStatus walkFrames(Bytes bytes, QSize &screen, Visitor &&visit)
{
    if (!has(bytes, 0, 6) || bytes[0] != 'G' || bytes[1] != 'I' || bytes[2] != 'F' || bytes[3] != '8'
        || (bytes[4] != '7' && bytes[4] != '9') || bytes[5] != 'a')
        return DecodeStatus::NotThisFormat;
    if (!has(bytes, 0, 13))
        return DecodeStatus::Damaged;
    screen = QSize(le16(bytes, 6), le16(bytes, 8));
    if (!screen.isEmpty() && !withinLimits(screen.width(), screen.height()))
        return DecodeStatus::TooLarge;
    std::size_t at = 13;
    std::array<QRgb, 256> global;
    global.fill(qRgb(0, 0, 0));
    if (bytes[10] & 0x80) {
        const int entries = 2 << (bytes[10] & 7);
        if (!has(bytes, at, static_cast<std::size_t>(entries) * 3))
            return DecodeStatus::Damaged;
        readColourTable(bytes, at, entries, global);
        at += static_cast<std::size_t>(entries) * 3;
    }
    GraphicControl control;
    bool kept = false;
    bool more = true;
    while (more && at < bytes.size()) {
        const std::uint8_t block = bytes[at++];
        if (block == 0x3B)
            break;
        if (block == 0x21) {
            if (!has(bytes, at, 1))
                break;
            const std::uint8_t label = bytes[at++];
            if (label == 0xF9 && has(bytes, at, 5) && bytes[at] >= 4) {
                const std::uint8_t packed = bytes[at + 1];
                control.disposal = (packed >> 2) & 7;
                control.delayMs = le16(bytes, at + 2) * 10;
                control.transparentIndex = (packed & 1) ? bytes[at + 4] : -1;
            }
            more = skipSubBlocks(bytes, at);
            continue;
        }
        if (block != 0x2C || !has(bytes, at, 9))
            break;
        FrameHeader frame;
        frame.rect = QRect(le16(bytes, at), le16(bytes, at + 2), le16(bytes, at + 4), le16(bytes, at + 6));
        const std::uint8_t packed = bytes[at + 8];
        at += 9;
        frame.palette = global;
        if (packed & 0x80) {
            const int entries = 2 << (packed & 7);
            if (!has(bytes, at, static_cast<std::size_t>(entries) * 3))
                break;
            readColourTable(bytes, at, entries, frame.palette);
            at += static_cast<std::size_t>(entries) * 3;
        }
        if (!has(bytes, at, 1))
            break;
        frame.minimumCodeSize = bytes[at++];
        frame.interlaced = (packed & 0x40) != 0;
        frame.control = control;
        frame.dataAt = at;
        control = GraphicControl{};
        if (screen.isEmpty() && !kept && !frame.rect.isEmpty()) {
            screen = QSize(frame.rect.right() + 1, frame.rect.bottom() + 1);
            if (!withinLimits(screen.width(), screen.height()))
                return DecodeStatus::TooLarge;
        }
        frame.clip = frame.rect & QRect(QPoint(0, 0), screen);
        if (frame.minimumCodeSize >= 2 && frame.minimumCodeSize <= 8 && !frame.clip.isEmpty()) {
            const Visit what = visit(frame);
            if (what == Visit::Stop)
                return DecodeStatus::Ok;
            kept = kept || what == Visit::Keep;
        }
        more = skipSubBlocks(bytes, at);
    }
    return DecodeStatus::Ok;
}

// Whether a frame's data yields a pixel at all: its first code after any
// clear codes is a colour index.
bool startsWithAPixel(Bytes bytes, const FrameHeader &frame)
{
    SubBlockBits bits(bytes, frame.dataAt);
    const int clear = 1 << frame.minimumCodeSize;
    for (;;) {
        const int code = bits.read(frame.minimumCodeSize + 1);
        if (code != clear)
            return code >= 0 && code < clear;
    }
}

// Takes decoded strings in stream order like PixelSink, but hands over each
// row of the part on the screen as it is complete instead of keeping them.
class RowsOut {
public:
    using Deliver = std::function<void(int row, const std::uint8_t *indices)>;
    RowsOut(int width, int height, bool interlaced, QSize visible, Deliver deliver)
        : width_(width), height_(height), interlaced_(interlaced), visibleWidth_(visible.width()),
          visibleRows_(std::min(height, visible.height())), row_(std::size_t(visible.width()), 0),
          deliver_(std::move(deliver))
    {
    }

    bool done() const { return done_; }
    bool complete() const { return complete_; }

    void put(const LzwTable &table, int code)
    {
        const int n = table.length[code];
        int offset = 0;
        while (offset < n && !done_) {
            const int take = std::min(n - offset, width_ - column_);
            if (y_ < visibleRows_ && column_ < visibleWidth_) {
                const int shown = std::min(take, visibleWidth_ - column_);
                std::uint8_t *dst = row_.data() + column_;
                int e = table.ancestor(code, offset + shown);
                for (int i = shown - 1; i >= 0; --i) {
                    dst[i] = table.suffix[e];
                    e = table.prefix[e];
                }
            }
            offset += take;
            column_ += take;
            if (column_ == width_)
                endRow();
        }
    }

    // The rows the data did not reach are index 0, as decodeGif keeps them.
    void finish()
    {
        if (done_)
            return;
        complete_ = false;
        std::fill(row_.begin() + std::min<std::ptrdiff_t>(column_, visibleWidth_), row_.end(), std::uint8_t{0});
        while (!done_)
            endRow();
    }

private:
    void endRow()
    {
        if (y_ < visibleRows_)
            deliver_(y_, row_.data());
        std::fill(row_.begin(), row_.end(), std::uint8_t{0});
        column_ = 0;
        if (!interlaced_) {
            if (++y_ >= visibleRows_)
                done_ = true;
            return;
        }
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        y_ += kStep[pass_];
        while (y_ >= height_) {
            if (++pass_ == 4) {
                done_ = true;
                return;
            }
            y_ = kStart[pass_];
        }
        if (y_ >= visibleRows_) {
            done_ = true;
            for (int p = pass_ + 1; p < 4; ++p)
                if (kStart[p] < visibleRows_)
                    done_ = false;
        }
    }

    int width_;
    int height_;
    bool interlaced_;
    int visibleWidth_;
    int visibleRows_;
    std::vector<std::uint8_t> row_;
    Deliver deliver_;
    int y_ = 0;
    int column_ = 0;
    int pass_ = 0;
    bool done_ = false;
    bool complete_ = true;
};

void decodeLzwRows(SubBlockBits &bits, int minimumCodeSize, RowsOut &sink)
{
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    auto table = std::make_unique<LzwTable>();
    table->setLiterals(clear);
    int codeSize = minimumCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    while (!sink.done()) {
        const int code = bits.read(codeSize);
        if (code < 0 || code == end)
            break;
        if (code == clear) {
            codeSize = minimumCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code > clear)
                break;
            sink.put(*table, code);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= kTableSize))
            break;
        if (next < kTableSize) {
            table->add(next, previous, code == next ? table->first[previous] : table->first[code]);
            ++next;
            if (next == (1 << codeSize) && codeSize < kMaxCodeBits)
                ++codeSize;
        }
        sink.put(*table, code);
        previous = code;
    }
    sink.finish();
}

// A frame of at most this many pixels is decoded whole into its indices (the
// fast decoder); a larger one row by row.
constexpr std::int64_t kWholeFramePixels = 16ll << 20;

} // namespace

DecodeStatus detail::streamGifStill(Bytes bytes, DecodeTarget &target, StreamInfo &info)
{
    QSize screen;
    FrameHeader first;
    bool found = false;
    const DecodeStatus walked = walkFrames(bytes, screen, [&](const FrameHeader &frame) {
        if (!startsWithAPixel(bytes, frame))
            return Visit::Skip;
        first = frame;
        found = true;
        return Visit::Stop;
    });
    info.declared = screen;
    if (walked != DecodeStatus::Ok)
        return walked;
    // No frame at all: every image was cut short, undecodable or off the screen.
    if (!found)
        return DecodeStatus::Damaged;
    info.stored = screen;
    const QSize box = target.box(screen, {}, [screen, &target](QSize b) { return gridOf(screen, target.factor(screen, b)); });
    CellStage stage(target, screen, box);
    if (!stage.begin(false))
        return DecodeStatus::TooLarge;

    // The frame drawn on a white surface; its transparent colour (every
    // index of that exact colour) left out.
    const bool keyed = first.control.transparentIndex >= 0 && first.control.transparentIndex < 256;
    const QRgb key = keyed ? first.palette[std::size_t(first.control.transparentIndex)] & 0xFFFFFFu : 0;
    const QRgb white = qRgb(255, 255, 255);
    std::array<QRgb, 256> drawn;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const QRgb colour = first.palette[i] & 0xFFFFFFu;
        drawn[i] = keyed && colour == key ? white : colour | 0xFF000000u;
    }
    const QRect clip = first.clip;
    const std::vector<QRgb> whiteRow(std::size_t(screen.width()), white);
    std::vector<QRgb> row(whiteRow);
    const auto compose = [&](const std::uint8_t *indices) {
        QRgb *dst = row.data() + clip.left();
        for (int x = 0; x < clip.width(); ++x)
            dst[x] = drawn[indices[x]];
        return row.data();
    };

    const std::int64_t framePixels = std::int64_t{first.rect.width()} * first.rect.height();
    if (clip == first.rect && framePixels <= kWholeFramePixels) {
        // The fast road: the frame decoded whole into its indices, its rows
        // then composed in order.
        std::size_t at = first.dataAt;
        bool complete = false;
        std::vector<std::uint8_t> data;
        const std::size_t size = joinSubBlocks(bytes, at, data, complete);
        std::vector<std::uint8_t> stream(std::size_t(framePixels) + kSlack);
        const std::size_t written =
            decodeLzwInPlace(data.data(), size, first.minimumCodeSize, stream.data(), std::size_t(framePixels));
        info.partial = written < std::size_t(framePixels);
        const int width = clip.width(), height = clip.height();
        const int pass1 = (height + 7) / 8, pass2 = pass1 + (height + 3) / 8, pass3 = pass2 + (height + 1) / 4;
        for (int y = stage.firstRow(); y < stage.endRow(); ++y) {
            if (y < clip.top() || y > clip.bottom()) {
                stage.row(y, whiteRow.data());
                continue;
            }
            const int r = y - clip.top();
            const int stored = !first.interlaced ? r
                : r % 8 == 0                     ? r / 8
                : r % 8 == 4                     ? pass1 + r / 8
                : r % 4 == 2                     ? pass2 + r / 4
                                                 : pass3 + r / 2;
            stage.row(y, compose(stream.data() + std::size_t(stored) * std::size_t(width)));
        }
        return DecodeStatus::Ok;
    }

    // Row by row, only what lands on the screen (the frame's top left part).
    if (!first.interlaced) {
        int y = 0;
        const auto deliver = [&](int r, const std::uint8_t *indices) {
            for (; y < clip.top() + r; ++y)
                stage.row(y, whiteRow.data());
            if (stage.wantsRow(y))
                stage.row(y, compose(indices));
            ++y;
        };
        SubBlockBits bits(bytes, first.dataAt);
        RowsOut sink(first.rect.width(), first.rect.height(), false, clip.size(), deliver);
        decodeLzwRows(bits, first.minimumCodeSize, sink);
        info.partial = !sink.complete();
        stage.finish(white);
        return DecodeStatus::Ok;
    }
    // Interlaced rows come in four passes over the frame: a band of the
    // picture at a time, the frame decoded again for each.
    for (const CellStage::Band &band : stage.bands(kBandBudget)) {
        if (!stage.beginBand(band))
            return DecodeStatus::TooLarge;
        for (int y = band.firstRow; y < band.endRow; ++y)
            if (y < clip.top() || y > clip.bottom())
                stage.put(y, 0, 1, screen.width(), whiteRow.data());
        const auto deliver = [&](int r, const std::uint8_t *indices) {
            const int y = clip.top() + r;
            if (y >= band.firstRow && y < band.endRow)
                stage.put(y, 0, 1, screen.width(), compose(indices));
        };
        SubBlockBits bits(bytes, first.dataAt);
        RowsOut sink(first.rect.width(), first.rect.height(), true, clip.size(), deliver);
        decodeLzwRows(bits, first.minimumCodeSize, sink);
        info.partial = !sink.complete();
        stage.endBand();
    }
    return DecodeStatus::Ok;
}

int detail::countGifFrames(Bytes bytes, int upTo)
{
    QSize screen;
    int count = 0;
    walkFrames(bytes, screen, [&](const FrameHeader &frame) {
        if (!startsWithAPixel(bytes, frame))
            return Visit::Skip;
        return ++count >= upTo ? Visit::Stop : Visit::Keep;
    });
    return count;
}

namespace {

// Draws one frame over the surface, after restoring what the frame before it
// covered when its disposal says so (saved, savedRect).
// Returns the part of the surface it may have changed.
QRect drawGifFrame(const GifFrame &frame, QImage &surface, QImage &saved, QRect &savedRect)
{
    const QRect screen(QPoint(0, 0), surface.size());
    QRect changed;
    // The previous frame's disposal happens just before this one is drawn.
    if (!saved.isNull()) {
        changed = savedRect;
        for (int y = 0; y < savedRect.height(); ++y)
            std::copy_n(reinterpret_cast<const QRgb *>(saved.constScanLine(y)), savedRect.width(),
                        reinterpret_cast<QRgb *>(surface.scanLine(savedRect.top() + y)) + savedRect.left());
        saved = QImage();
    }
    const QRect rect = frame.rect & screen;
    if (rect != frame.rect || frame.indices.size() < static_cast<std::size_t>(rect.width()) * rect.height())
        return changed; // not a frame decodeGif would make
    if (frame.disposal == 2 || frame.disposal == 3) {
        saved = surface.copy(rect);
        savedRect = rect;
    }
    const bool keyed = frame.transparentIndex >= 0 && frame.transparentIndex < 256;
    const QRgb key = keyed ? frame.palette[static_cast<std::size_t>(frame.transparentIndex)] & 0xFFFFFFu : 0;
    // Each index's pixel as drawn, opaque; 0 (never an opaque pixel)
    // marks the colours left out.
    std::array<QRgb, 256> drawn;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const QRgb colour = frame.palette[i] & 0xFFFFFFu;
        drawn[i] = keyed && colour == key ? 0u : colour | 0xFF000000u;
    }
    const std::uint8_t *src = frame.indices.data();
    const auto width = static_cast<std::size_t>(rect.width());
    for (int y = 0; y < rect.height(); ++y, src += width) {
        auto *dst = reinterpret_cast<QRgb *>(surface.scanLine(rect.top() + y)) + rect.left();
        if (keyed) {
            for (std::size_t x = 0; x < width; ++x)
                if (const QRgb pixel = drawn[src[x]])
                    dst[x] = pixel;
        } else {
            for (std::size_t x = 0; x < width; ++x)
                dst[x] = drawn[src[x]];
        }
    }
    return changed | rect;
}

} // namespace

GifComposer::GifComposer(std::shared_ptr<const GifAnimation> animation) : animation_(std::move(animation)) {}

const QImage &GifComposer::compose(std::size_t index)
{
    if (!animation_ || animation_->frames.empty() || animation_->screen.isEmpty()) {
        surface_ = QImage();
        return surface_;
    }
    const auto &frames = animation_->frames;
    index = std::min(index, frames.size() - 1);
    // next_ counts the frames drawn so far, so next_ - 1 is the one shown.
    if (surface_.isNull() || index + 1 < next_) {
        surface_ = QImage(animation_->screen, QImage::Format_RGB32);
        if (surface_.isNull())
            return surface_;
        surface_.fill(0xFFFFFFFFu);
        saved_ = QImage();
        next_ = 0;
    }
    while (next_ <= index)
        drawGifFrame(frames[next_++], surface_, saved_, savedRect_);
    return surface_;
}

namespace {

// A GIF's frames decoded one at a time as they are composed, straight from
// the file's bytes: only the surface, the area a disposal restores and one
// frame's indices are held, where decodeGif holds every frame's indices
// (over 100 MB for a long animation). The same frames as decodeGif keeps, so
// the same pictures as its composer's.
class StreamedGifFrames final : public FrameSource {
public:
    StreamedGifFrames(Bytes bytes, QSize screen, std::vector<FrameHeader> headers)
        : bytes_(bytes), screen_(screen), headers_(std::move(headers))
    {
    }

    QSize size() const override { return screen_; }
    std::size_t frameCount() const override { return headers_.size(); }
    int delayMs(std::size_t index) const override { return headers_.at(index).control.delayMs; }
    int loopCount() const override { return 0; }

    const QImage &compose(std::size_t index) override
    {
        index = std::min(index, headers_.size() - 1);
        changed_ = QRect();
        if (surface_.isNull() || index + 1 < next_) {
            surface_ = QImage(screen_, QImage::Format_RGB32);
            if (surface_.isNull())
                return surface_;
            surface_.fill(0xFFFFFFFFu);
            saved_ = QImage();
            next_ = 0;
            changed_ = QRect(QPoint(0, 0), screen_);
        }
        while (next_ <= index) {
            const FrameHeader &header = headers_[next_++];
            frame_.rect = header.clip;
            frame_.palette = header.palette;
            frame_.transparentIndex = header.control.transparentIndex;
            frame_.disposal = header.control.disposal;
            std::size_t at = header.dataAt;
            bool more = true;
            decodeFrameData(bytes_, at, FrameData{header.rect, header.clip, header.interlaced, header.minimumCodeSize},
                            detail::GifLzwChoice::Usual, buffers_, frame_.indices, more);
            changed_ |= drawGifFrame(frame_, surface_, saved_, savedRect_);
        }
        return surface_;
    }
    QRect changed() const override { return changed_; }

private:
    Bytes bytes_;
    QSize screen_;
    std::vector<FrameHeader> headers_;
    GifFrame frame_;          // the one being drawn, its indices reused
    FrameBuffers buffers_;
    QImage surface_;
    QImage saved_;
    QRect savedRect_;
    QRect changed_;
    std::size_t next_ = 0;
};

} // namespace

std::unique_ptr<FrameSource> detail::streamGif(Bytes bytes)
{
    QSize screen;
    std::vector<FrameHeader> headers;
    std::int64_t indexBytes = 0;
    // decodeGif's limits and choices, frame by frame.
    const DecodeStatus status = walkFrames(bytes, screen, [&](const FrameHeader &frame) {
        const std::int64_t area = std::int64_t{frame.clip.width()} * frame.clip.height();
        if (headers.size() >= kMaxGifFrames || indexBytes + area > kMaxGifIndexBytes)
            return Visit::Stop;
        indexBytes += area;
        if (!startsWithAPixel(bytes, frame))
            return Visit::Skip;
        headers.push_back(frame);
        return Visit::Keep;
    });
    if (status != DecodeStatus::Ok || headers.size() < 2 || screen.isEmpty())
        return nullptr;
    return std::make_unique<StreamedGifFrames>(bytes, screen, std::move(headers));
}

} // namespace tilvane::decode
