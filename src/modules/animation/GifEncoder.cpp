// Animated GIF of our own: one palette for the whole animation, chosen from
// colour counts gathered in a first pass (the frames are not kept), then
// Floyd-Steinberg error diffusion in the second pass, run only where the
// picture changed, so areas that stay keep their indices from frame to frame
// and the dither does not crawl. Each frame stores the rectangle of indices
// that changed, the rest transparent over the frame before (disposal 1).
//
// Colours that fill areas (a plain background, a text's fill and outline)
// are kept exactly and take in no diffused error, so texts keep clean edges.
// A pixel with alpha below half is transparent, which the encode layer has
// already cut (a round avatar's edge blended over its background colour).

#include "FormatEncoder.h"
#include "GifLzw.h"
#include "GifPalette.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tilvane::animation {

namespace {

// Pixels as loaded from RGBA bytes: 0xAABBGGRR.
inline int pr(std::uint32_t p) { return int(p & 0xff); }
inline int pg(std::uint32_t p) { return int(p >> 8 & 0xff); }
inline int pb(std::uint32_t p) { return int(p >> 16 & 0xff); }
inline bool opaque(std::uint32_t p) { return (p >> 31) != 0; }
inline Rgb rgbOf(std::uint32_t p) { return rgb(pr(p), pg(p), pb(p)); }

// A pixel within this much (per channel) of what its index was chosen for
// keeps its index: sources that shimmer by a level or two do not re-dither.
constexpr int kKeepTolerance = 2;

bool differs(std::uint32_t now, std::uint32_t before)
{
    if (now == before)
        return false;
    if (opaque(now) != opaque(before))
        return true;
    if (!opaque(now))
        return false;
    return std::abs(pr(now) - pr(before)) > kKeepTolerance || std::abs(pg(now) - pg(before)) > kKeepTolerance
        || std::abs(pb(now) - pb(before)) > kKeepTolerance;
}

// The error diffused into a pixel (in sixteenths), rounded and held within
// kMaxCarried a channel: a pixel far from every palette colour would otherwise
// gather enough error to pick a colour of another hue, a stray dot.
constexpr int kMaxCarried = 20;
int carried(int sixteenths)
{
    const int levels = sixteenths >= 0 ? (sixteenths + 8) >> 4 : -((8 - sixteenths) >> 4);
    return std::clamp(levels, -kMaxCarried, kMaxCarried);
}

void putLe16(std::vector<std::uint8_t> &out, int v)
{
    out.push_back(std::uint8_t(v & 0xff));
    out.push_back(std::uint8_t(v >> 8 & 0xff));
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

class GifEncoder final : public FormatEncoder {
public:
    GifEncoder(const tilvane_anim_settings &settings)
        : width_(settings.width), height_(settings.height), loopCount_(settings.loop_count),
          pixels_(std::size_t(width_) * std::size_t(height_))
    {
    }

    bool open(const char *path, std::string &error) { return file_.open(path, error); }

    bool analyse(const tilvane_anim_frame &frame, std::string &error) override
    {
        if (started_) {
            error = "analysis after the first frame was written";
            return false;
        }
        const std::uint64_t tick = std::uint64_t(std::max<std::int64_t>(0, frame.start_ms)) + analysed_;
        if (analysed_ == 0) {
            reference_.resize(pixels_);
            since_.assign(pixels_, tick);
            for (int y = 0; y < height_; ++y)
                std::memcpy(reference_.data() + std::size_t(y) * std::size_t(width_), frame.rgba + std::ptrdiff_t(y) * frame.stride,
                            std::size_t(width_) * 4);
        } else {
            for (int y = 0; y < height_; ++y) {
                const std::uint8_t *row = frame.rgba + std::ptrdiff_t(y) * frame.stride;
                std::uint32_t *ref = reference_.data() + std::size_t(y) * std::size_t(width_);
                if (std::memcmp(row, ref, std::size_t(width_) * 4) == 0)
                    continue;
                std::uint64_t *since = since_.data() + std::size_t(y) * std::size_t(width_);
                std::uint32_t leftBefore = 0;
                for (int x = 0; x < width_; ++x) {
                    std::uint32_t p;
                    std::memcpy(&p, row + std::size_t(x) * 4, 4);
                    const std::uint32_t before = ref[x];
                    if (p != before) {
                        if (opaque(before))
                            counts_.add(rgbOf(before), tick - since[x], x > 0 && leftBefore == before);
                        ref[x] = p;
                        since[x] = tick;
                    }
                    leftBefore = before;
                }
            }
        }
        endTick_ = std::uint64_t(std::max<std::int64_t>(0, frame.start_ms)) + std::uint64_t(std::max(0, frame.duration_ms))
            + analysed_ + 1;
        ++analysed_;
        return true;
    }

    bool add(const tilvane_anim_frame &frame, std::string &error) override
    {
        if (!started_ && !start(error))
            return false;
        const std::int64_t start = std::max<std::int64_t>(0, frame.start_ms);
        const std::int64_t end = start + std::max(0, frame.duration_ms);
        // Centiseconds, each frame's rounding carried into the next, so the
        // frames stay on the animation's own clock.
        const int delay = int(std::min<std::int64_t>(65535, (end + 5) / 10 - (start + 5) / 10));

        // What changed since the indices were chosen, and whether a pixel
        // that showed must now be transparent (which needs a cleared canvas).
        Rect changed;
        bool clears = false;
        if (first_) {
            changed = {0, 0, width_, height_};
        } else {
            int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
            for (int y = 0; y < height_; ++y) {
                const std::uint8_t *row = frame.rgba + std::ptrdiff_t(y) * frame.stride;
                const std::uint32_t *ref = source_.data() + std::size_t(y) * std::size_t(width_);
                if (std::memcmp(row, ref, std::size_t(width_) * 4) == 0)
                    continue;
                for (int x = 0; x < width_; ++x) {
                    std::uint32_t p;
                    std::memcpy(&p, row + std::size_t(x) * 4, 4);
                    if (!differs(p, ref[x]))
                        continue;
                    clears = clears || (opaque(ref[x]) && !opaque(p));
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            }
            if (x1 >= 0)
                changed = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        }

        if (!changed.empty())
            dither(frame, changed);

        if (clears) {
            // GIF can only make pixels transparent again by disposing of the
            // frame before to the background: that frame is written whole
            // with disposal 2, and this one whole over the cleared canvas.
            if (!pending_.data.empty()) {
                pending_.rect = {0, 0, width_, height_};
                pending_.disposal = 2;
                encode(pending_, displayed_, pending_.rect, nullptr);
            }
            commit(changed);
            Pending now;
            now.rect = {0, 0, width_, height_};
            now.delay = delay;
            encode(now, displayed_, now.rect, nullptr);
            return queue(std::move(now), error);
        }

        Pending now;
        now.delay = delay;
        if (first_) {
            commit(changed);
            now.rect = changed;
            encode(now, displayed_, now.rect, nullptr);
        } else {
            // Only the indices that differ from what shows; the rest is
            // transparent, so the frame before shows through.
            Rect tight = changedIndices(changed);
            if (tight.empty()) {
                tight = {0, 0, 1, 1};
                now.rect = tight;
                encode(now, displayed_, tight, &displayed_);
            } else {
                now.rect = tight;
                encode(now, work_, tight, &displayed_, &changed);
            }
            commit(changed);
        }
        first_ = false;
        return queue(std::move(now), error);
    }

    bool finish(std::string &error) override
    {
        if (!started_) {
            error = "no frames";
            return false;
        }
        if (!pending_.data.empty() && !write(pending_)) {
            error = "writing the file failed";
            return false;
        }
        pending_.data.clear();
        const std::uint8_t trailer = 0x3b;
        file_.write(&trailer, 1);
        return file_.close(error);
    }

private:
    struct Pending {
        Rect rect;
        int disposal = 1;
        int delay = 0;
        std::vector<std::uint8_t> data; // the LZW data, sub-blocks and terminator
    };

    bool start(std::string &error)
    {
        if (analysed_ == 0) {
            error = "the colours were not counted before the first frame";
            return false;
        }
        // Close every pixel's last colour at the end of the animation.
        for (std::size_t i = 0; i < pixels_; ++i)
            if (opaque(reference_[i]))
                counts_.add(rgbOf(reference_[i]), endTick_ - since_[i], i > 0 && reference_[i - 1] == reference_[i]);
        reference_ = {};
        since_ = {};

        std::vector<Rgb> palette = choosePalette(counts_, 255);
        transparent_ = int(palette.size());
        tableBits_ = 2;
        while ((1 << tableBits_) < transparent_ + 1)
            ++tableBits_;
        nearest_ = std::make_unique<NearestColour>(palette);

        source_.assign(pixels_, 0);
        displayed_.assign(pixels_, std::uint8_t(transparent_));
        work_.assign(pixels_, std::uint8_t(transparent_));

        std::vector<std::uint8_t> header = {'G', 'I', 'F', '8', '9', 'a'};
        putLe16(header, width_);
        putLe16(header, height_);
        header.push_back(std::uint8_t(0x80 | (tableBits_ - 1) << 4 | (tableBits_ - 1)));
        header.push_back(std::uint8_t(transparent_)); // the background: transparent
        header.push_back(0);
        for (int i = 0; i < (1 << tableBits_); ++i) {
            const Rgb c = i < int(palette.size()) ? palette[std::size_t(i)] : 0;
            header.push_back(std::uint8_t(red(c)));
            header.push_back(std::uint8_t(green(c)));
            header.push_back(std::uint8_t(blue(c)));
        }
        // Plays once without the loop block; otherwise the block's count is
        // the repeats after the first play (0: without end).
        if (loopCount_ != 1) {
            const int repeats = loopCount_ <= 0 ? 0 : std::min(loopCount_ - 1, 65535);
            const char netscape[] = "NETSCAPE2.0";
            header.insert(header.end(), {0x21, 0xff, 0x0b});
            header.insert(header.end(), netscape, netscape + 11);
            header.insert(header.end(), {0x03, 0x01});
            putLe16(header, repeats);
            header.push_back(0);
        }
        if (!file_.write(header.data(), header.size())) {
            error = "writing the file failed";
            return false;
        }
        started_ = true;
        return true;
    }

    // Chooses indices for the pixels of rect that changed into work_, with
    // error diffusion across the rectangle; pixels that did not change keep
    // their index and pass on their own error.
    void dither(const tilvane_anim_frame &frame, const Rect &rect)
    {
        const std::size_t span = std::size_t(rect.w) + 2;
        errorNow_.assign(span * 3, 0);
        errorNext_.assign(span * 3, 0);
        NearestColour &nearest = *nearest_;
        const std::vector<Rgb> &palette = nearest.palette();
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
            const std::uint8_t *row = frame.rgba + std::ptrdiff_t(y) * frame.stride;
            const std::size_t base = std::size_t(y) * std::size_t(width_);
            std::fill(errorNext_.begin(), errorNext_.end(), 0);
            for (int x = rect.x; x < rect.x + rect.w; ++x) {
                const std::size_t i = base + std::size_t(x);
                std::uint32_t p;
                std::memcpy(&p, row + std::size_t(x) * 4, 4);
                int index;
                int er = 0, eg = 0, eb = 0;
                if (!first_ && !differs(p, source_[i])) {
                    index = displayed_[i];
                    if (index != transparent_ && opaque(p)) {
                        const Rgb c = palette[std::size_t(index)];
                        er = pr(p) - red(c);
                        eg = pg(p) - green(c);
                        eb = pb(p) - blue(c);
                    }
                } else {
                    source_[i] = p;
                    if (!opaque(p)) {
                        index = transparent_;
                    } else if (const int exact = nearest.exact(rgbOf(p)); exact >= 0) {
                        index = exact; // a fill colour: no error in or out
                    } else {
                        const std::size_t e = (std::size_t(x - rect.x) + 1) * 3;
                        const int r = std::clamp(pr(p) + carried(errorNow_[e]), 0, 255);
                        const int g = std::clamp(pg(p) + carried(errorNow_[e + 1]), 0, 255);
                        const int b = std::clamp(pb(p) + carried(errorNow_[e + 2]), 0, 255);
                        index = nearest.nearest(r, g, b);
                        const Rgb c = palette[std::size_t(index)];
                        er = r - red(c);
                        eg = g - green(c);
                        eb = b - blue(c);
                    }
                }
                work_[i] = std::uint8_t(index);
                if (er | eg | eb) {
                    const std::size_t e = (std::size_t(x - rect.x) + 1) * 3;
                    const int errors[3] = {er, eg, eb};
                    for (int c = 0; c < 3; ++c) {
                        errorNow_[e + 3 + std::size_t(c)] += 7 * errors[c];
                        errorNext_[e - 3 + std::size_t(c)] += 3 * errors[c];
                        errorNext_[e + std::size_t(c)] += 5 * errors[c];
                        errorNext_[e + 3 + std::size_t(c)] += errors[c];
                    }
                }
            }
            std::swap(errorNow_, errorNext_);
        }
    }

    // The bounding box, within rect, of the indices in work_ that differ
    // from those showing.
    Rect changedIndices(const Rect &rect) const
    {
        int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
            const std::size_t base = std::size_t(y) * std::size_t(width_);
            for (int x = rect.x; x < rect.x + rect.w; ++x)
                if (work_[base + std::size_t(x)] != displayed_[base + std::size_t(x)]) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        }
        if (x1 < 0)
            return {};
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    void commit(const Rect &rect)
    {
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
            const std::size_t base = std::size_t(y) * std::size_t(width_) + std::size_t(rect.x);
            std::memcpy(displayed_.data() + base, work_.data() + base, std::size_t(rect.w));
        }
    }

    // The frame's indices for rect from `from`; where `showing` is given,
    // indices equal to it (or outside `within`) become transparent.
    void encode(Pending &frame, const std::vector<std::uint8_t> &from, const Rect &rect,
                const std::vector<std::uint8_t> *showing, const Rect *within = nullptr)
    {
        rectIndices_.resize(std::size_t(rect.w) * std::size_t(rect.h));
        std::uint8_t *out = rectIndices_.data();
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
            const std::size_t base = std::size_t(y) * std::size_t(width_);
            for (int x = rect.x; x < rect.x + rect.w; ++x) {
                const std::size_t i = base + std::size_t(x);
                const bool inside = !within
                    || (x >= within->x && x < within->x + within->w && y >= within->y && y < within->y + within->h);
                *out++ = (!showing || (inside && from[i] != (*showing)[i])) ? from[i] : std::uint8_t(transparent_);
            }
        }
        frame.data.clear();
        lzw_.compress(rectIndices_.data(), rectIndices_.size(), tableBits_, frame.data);
    }

    bool queue(Pending &&frame, std::string &error)
    {
        if (!pending_.data.empty() && !write(pending_)) {
            error = "writing the file failed";
            return false;
        }
        pending_ = std::move(frame);
        return true;
    }

    bool write(const Pending &frame)
    {
        std::vector<std::uint8_t> head = {0x21, 0xf9, 0x04, std::uint8_t(frame.disposal << 2 | 1)};
        putLe16(head, frame.delay);
        head.push_back(std::uint8_t(transparent_));
        head.push_back(0);
        head.push_back(0x2c);
        putLe16(head, frame.rect.x);
        putLe16(head, frame.rect.y);
        putLe16(head, frame.rect.w);
        putLe16(head, frame.rect.h);
        head.push_back(0);
        return file_.write(head.data(), head.size()) && file_.write(frame.data.data(), frame.data.size());
    }

    int width_, height_, loopCount_;
    std::size_t pixels_;
    OutputFile file_;

    // The first pass: each pixel's colour and since when (in ticks, the
    // time in milliseconds plus the frame number, so frames of no delay
    // still count) it has shown.
    ColourCounts counts_;
    std::vector<std::uint32_t> reference_;
    std::vector<std::uint64_t> since_;
    std::uint64_t analysed_ = 0, endTick_ = 0;

    // The second pass.
    bool started_ = false, first_ = true;
    int transparent_ = 255, tableBits_ = 8;
    std::unique_ptr<NearestColour> nearest_;
    std::vector<std::uint32_t> source_;     // what each pixel's index was chosen for
    std::vector<std::uint8_t> displayed_;   // the indices showing after the last frame
    std::vector<std::uint8_t> work_;        // this frame's indices
    std::vector<std::uint8_t> rectIndices_;
    std::vector<int> errorNow_, errorNext_;
    GifLzw lzw_;
    // Each frame is written once the next is known, which may change its
    // disposal.
    Pending pending_;
};

} // namespace

std::unique_ptr<FormatEncoder> makeGifEncoder(const tilvane_anim_settings &settings, const char *path, std::string &error)
{
    auto encoder = std::make_unique<GifEncoder>(settings);
    if (!encoder->open(path, error))
        return nullptr;
    return encoder;
}

} // namespace tilvane::animation
