/*
 * Builds a GIF palette of at most 256 colours from weighted colour counts, and maps colours to
 * their nearest palette index. ColourCounts keeps two records of each colour: coarse per-bin sums,
 * and an exact open-addressing table of distinct colours. If every colour is known and they all
 * fit, choosePalette returns the exact colours. Otherwise it keeps the heaviest exact colours as
 * fixed entries, cuts the remaining bin means into boxes by largest error, and refines the box
 * means with a few nearest-mean passes. NearestColour answers lookups through an exact hash, or
 * through a per-cell candidate list built on first use.
 */
#include "GifPalette.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <queue>

namespace tilvane::animation {

namespace {

// The exact-colour table's size is a power of two, so the size minus one works as the probe mask.
constexpr std::size_t kExactSlots = 1 << 15;
// Any colour is recorded until this many are known; after that only colours
// filling areas, up to the second bound (half the slots).
constexpr std::size_t kExactAnyColour = 4096;
// This is half the slots, so the table always keeps empty slots and every probe loop in add ends.
constexpr std::size_t kExactFlatColour = kExactSlots / 2;
// Exact colours kept as they are when they cover this share of the
// animation (parts per thousand), at most kMaxFixed of them: plain
// backgrounds, text fills and outlines then take no dithering at all.
constexpr std::uint64_t kFixedShareMille = 4;
constexpr std::size_t kMaxFixed = 24;
constexpr int kRefinements = 3;

// This multiplicative hash is shared by both exact tables. The mask must be a power-of-two table
// size minus one.
std::uint32_t slotOf(std::uint32_t key, std::size_t mask) { return (key * 2654435761u >> 7) & std::uint32_t(mask); }

// Each point is a bin reduced to its total weight w and its weight-averaged channel values.
struct Point {
    double w, r, g, b;
};

// A box is a run [begin, end) of the points vector, which split reorders in place, together with
// that run's weighted squared error.
struct Box {
    std::size_t begin, end;
    double sse;
};

double coordinate(const Point &p, int axis) { return axis == 0 ? p.r : axis == 1 ? p.g : p.b; }

// Sum of squared distances to the mean (each point weighted by its count),
// over the three channels.
double sseOf(const Point *begin, const Point *end)
{
    double w = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (const Point *p = begin; p != end; ++p) {
        w += p->w;
        for (int a = 0; a < 3; ++a) {
            const double c = coordinate(*p, a);
            s[a] += p->w * c;
            q[a] += p->w * c * c;
        }
    }
    // A run with no weight has no error; returning here also keeps the division below away from
    // zero.
    if (w <= 0)
        return 0;
    double sse = 0;
    for (int a = 0; a < 3; ++a)
        sse += q[a] - s[a] * s[a] / w;
    // The one-pass formula can come out slightly negative through rounding, hence the clamp.
    return std::max(0.0, sse);
}

// Splits [begin, end) along its widest axis where the two halves'
// errors add up least; returns the first index of the second half.
std::size_t split(std::vector<Point> &points, const Box &box)
{
    Point *first = points.data() + box.begin, *last = points.data() + box.end;
    double w = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (const Point *p = first; p != last; ++p) {
        w += p->w;
        for (int a = 0; a < 3; ++a) {
            const double c = coordinate(*p, a);
            s[a] += p->w * c;
            q[a] += p->w * c * c;
        }
    }
    // Picks the channel with the largest weighted spread, q - s^2/w. It is not divided by w, which
    // does not change which axis wins.
    int axis = 0;
    double widest = -1;
    for (int a = 0; a < 3; ++a) {
        const double variance = q[a] - s[a] * s[a] / w;
        if (variance > widest) {
            widest = variance;
            axis = a;
        }
    }
    std::sort(first, last, [axis](const Point &x, const Point &y) { return coordinate(x, axis) < coordinate(y, axis); });
    // Prefix sums over the sorted points; the error of a part is
    // sum_a (q_a - s_a^2 / w).
    double lw = 0, ls[3] = {0, 0, 0}, lq[3] = {0, 0, 0};
    double best = -1;
    // Starting at 1 keeps both halves non-empty, and the scan stops before the last point so the
    // right half is never empty either.
    std::size_t at = 1;
    const std::size_t n = box.end - box.begin;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Point &p = first[i];
        lw += p.w;
        for (int a = 0; a < 3; ++a) {
            const double c = coordinate(p, a);
            ls[a] += p.w * c;
            lq[a] += p.w * c * c;
        }
        const double rw = w - lw;
        if (lw <= 0 || rw <= 0)
            continue;
        double e = 0;
        for (int a = 0; a < 3; ++a) {
            const double rs = s[a] - ls[a], rq = q[a] - lq[a];
            e += (lq[a] - ls[a] * ls[a] / lw) + (rq - rs * rs / rw);
        }
        // The strict comparison keeps the earliest of equally good cuts.
        if (best < 0 || e < best) {
            best = e;
            at = i + 1;
        }
    }
    return box.begin + at;
}

int clampChannel(double v) { return std::clamp(int(std::lround(v)), 0, 255); }

} // namespace

// Both exact tables start zero-filled, so every slot starts empty.
ColourCounts::ColourCounts() : bins_(1 << 16), exactKeys_(kExactSlots, 0), exactWeights_(kExactSlots, 0) {}

void ColourCounts::add(Rgb colour, std::uint64_t weight, bool flat)
{
    colour &= 0xffffff;
    Bin &bin = bins_[std::size_t(binOf(colour))];
    bin.weight += weight;
    bin.r += weight * std::uint64_t(red(colour));
    bin.g += weight * std::uint64_t(green(colour));
    bin.b += weight * std::uint64_t(blue(colour));
    total_ += weight;

    // Setting bit 24 makes every key non-zero, so 0 can mark an empty slot even for colour 0.
    const std::uint32_t key = colour | 0x1000000u;
    const std::size_t mask = kExactSlots - 1;
    for (std::uint32_t slot = slotOf(key, mask);; slot = (slot + 1) & mask) {
        // A colour already in the table keeps gaining weight, even after the limits below stop new
        // colours from being added.
        if (exactKeys_[slot] == key) {
            exactWeights_[slot] += weight;
            return;
        }
        if (exactKeys_[slot] == 0) {
            // Example: with 5000 colours stored, a new colour is kept only when flat, and only
            // until 16384 are stored.
            if (exactUsed_ < kExactAnyColour || (flat && exactUsed_ < kExactFlatColour)) {
                exactKeys_[slot] = key;
                exactWeights_[slot] = weight;
                ++exactUsed_;
            } else {
                // A dropped colour still counts in its bin and in total_, so a palette can still
                // be built from the bins. The exact list is then no longer the full set of
                // colours.
                complete_ = false;
            }
            return;
        }
    }
}

std::vector<ColourCounts::Exact> ColourCounts::exactColours() const
{
    std::vector<Exact> colours;
    colours.reserve(exactUsed_);
    for (std::size_t i = 0; i < exactKeys_.size(); ++i)
        if (exactKeys_[i] != 0 && exactWeights_[i] > 0)
            colours.push_back({exactKeys_[i] & 0xffffffu, exactWeights_[i]});
    // Sorts heaviest first, with ties broken by colour value, so the order and the fixed colours
    // taken from it do not depend on slot positions.
    std::sort(colours.begin(), colours.end(), [](const Exact &a, const Exact &b) {
        return a.weight != b.weight ? a.weight > b.weight : a.colour < b.colour;
    });
    return colours;
}

std::vector<Rgb> choosePalette(const ColourCounts &counts, int maxColours)
{
    maxColours = std::clamp(maxColours, 1, 256);
    const std::vector<ColourCounts::Exact> exact = counts.exactColours();
    std::vector<Rgb> palette;
    // When every colour is known and they fit, the palette is used as is, heaviest first. Empty
    // counts give a one-entry palette holding 0.
    if (counts.complete() && exact.size() <= std::size_t(maxColours)) {
        for (const auto &e : exact)
            palette.push_back(e.colour);
        if (palette.empty())
            palette.push_back(0);
        return palette;
    }

    std::vector<ColourCounts::Bin> bins = counts.bins();
    std::vector<Rgb> fixed;
    for (const auto &e : exact) {
        // Colours arrive heaviest first, so the first one under the share ends the loop. The size
        // test leaves at least one entry for the boxes. Example: a total of 1,000,000 needs a
        // weight of at least 4,000, since 4000 * 1000 is not below 1,000,000 * 4.
        if (fixed.size() >= kMaxFixed || fixed.size() + 1 >= std::size_t(maxColours)
            || e.weight * 1000 < counts.total() * kFixedShareMille)
            break;
        fixed.push_back(e.colour);
        ColourCounts::Bin &bin = bins[std::size_t(ColourCounts::binOf(e.colour))];
        // Removes the fixed colour's pixels from its bin, so the boxes only model what remains.
        // The mins keep the unsigned sums from wrapping.
        const std::uint64_t w = std::min(e.weight, bin.weight);
        bin.weight -= w;
        bin.r -= std::min(bin.r, w * std::uint64_t(red(e.colour)));
        bin.g -= std::min(bin.g, w * std::uint64_t(green(e.colour)));
        bin.b -= std::min(bin.b, w * std::uint64_t(blue(e.colour)));
    }

    std::vector<Point> points;
    for (const auto &bin : bins)
        if (bin.weight > 0) {
            const double w = double(bin.weight);
            points.push_back({w, double(bin.r) / w, double(bin.g) / w, double(bin.b) / w});
        }
    // This is at least 1, because fixed stops one below maxColours.
    const std::size_t wanted = std::size_t(maxColours) - fixed.size();

    std::vector<Box> boxes;
    if (!points.empty()) {
        // Orders the queue so that the box with the largest error is on top.
        auto worse = [](const Box &a, const Box &b) { return a.sse < b.sse; };
        std::priority_queue<Box, std::vector<Box>, decltype(worse)> queue(worse);
        queue.push({0, points.size(), sseOf(points.data(), points.data() + points.size())});
        // boxes is still empty at this point, so this compares the number of open boxes against
        // the wanted number.
        while (!queue.empty() && boxes.size() + queue.size() < wanted) {
            const Box box = queue.top();
            // The top box has the largest error, so when it cannot be cut the loop stops instead
            // of trying a lesser box.
            if (box.end - box.begin < 2 || box.sse <= 0)
                break;
            queue.pop();
            const std::size_t at = split(points, box);
            queue.push({box.begin, at, sseOf(points.data() + box.begin, points.data() + at)});
            queue.push({at, box.end, sseOf(points.data() + at, points.data() + box.end)});
        }
        while (!queue.empty()) {
            boxes.push_back(queue.top());
            queue.pop();
        }
    }

    // Entries: the fixed colours, then one mean per box, refined by moving
    // each free entry to the mean of the points nearest to it.
    struct Entry {
        double r, g, b;
        bool fixed;
    };
    std::vector<Entry> entries;
    for (Rgb c : fixed)
        entries.push_back({double(red(c)), double(green(c)), double(blue(c)), true});
    for (const Box &box : boxes) {
        double w = 0, r = 0, g = 0, b = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            const Point &p = points[i];
            w += p.w;
            r += p.w * p.r;
            g += p.w * p.g;
            b += p.w * p.b;
        }
        if (w > 0)
            entries.push_back({r / w, g / w, b / w, false});
    }
    // Runs up to three rounds of nearest-mean refinement over all bin points. Fixed entries draw
    // points to themselves but never move.
    for (int round = 0; round < kRefinements && !points.empty(); ++round) {
        std::vector<double> w(entries.size(), 0), r(entries.size(), 0), g(entries.size(), 0), b(entries.size(), 0);
        for (const Point &p : points) {
            std::size_t best = 0;
            double bestDistance = -1;
            for (std::size_t e = 0; e < entries.size(); ++e) {
                const double dr = p.r - entries[e].r, dg = p.g - entries[e].g, db = p.b - entries[e].b;
                const double d = dr * dr + dg * dg + db * db;
                // Ties go to the earlier entry, which places fixed colours ahead of box means.
                if (bestDistance < 0 || d < bestDistance) {
                    bestDistance = d;
                    best = e;
                }
            }
            w[best] += p.w;
            r[best] += p.w * p.r;
            g[best] += p.w * p.g;
            b[best] += p.w * p.b;
        }
        for (std::size_t e = 0; e < entries.size(); ++e)
            if (!entries[e].fixed && w[e] > 0)
                entries[e] = {r[e] / w[e], g[e] / w[e], b[e] / w[e], false};
    }

    // Rounding can make two entries equal. Duplicates are dropped, so the palette may hold fewer
    // than maxColours colours.
    for (const Entry &e : entries) {
        const Rgb c = rgb(clampChannel(e.r), clampChannel(e.g), clampChannel(e.b));
        if (std::find(palette.begin(), palette.end(), c) == palette.end())
            palette.push_back(c);
    }
    if (palette.empty())
        palette.push_back(0);
    return palette;
}

NearestColour::NearestColour(std::vector<Rgb> palette)
    : palette_(std::move(palette)), cellStart_(1 << 15, -1), cellCount_(1 << 15, 0)
{
    // Entries past 256 are cut off, because candidates_ stores palette indices as bytes.
    if (palette_.size() > 256)
        palette_.resize(256);
    exactSlots_.fill(-1);
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        // -1 marks an empty slot. A repeated colour lands later on the same probe chain, so exact
        // returns the lowest index for that colour.
        const std::uint32_t key = palette_[i] | 0x1000000u;
        for (std::uint32_t slot = slotOf(key, exactSlots_.size() - 1);; slot = (slot + 1) & (exactSlots_.size() - 1))
            if (exactSlots_[slot] < 0) {
                exactSlots_[slot] = std::int32_t(i);
                break;
            }
    }
}

int NearestColour::exact(Rgb colour) const
{
    colour &= 0xffffff;
    const std::uint32_t key = colour | 0x1000000u;
    for (std::uint32_t slot = slotOf(key, exactSlots_.size() - 1);; slot = (slot + 1) & (exactSlots_.size() - 1)) {
        const std::int32_t index = exactSlots_[slot];
        // Reaching an empty slot means the colour is not in the palette.
        if (index < 0)
            return -1;
        if (palette_[std::size_t(index)] == colour)
            return index;
    }
}

void NearestColour::buildCell(int cell)
{
    // A cell covers 8 values per channel, and its 15-bit index holds the top five bits of red,
    // green and blue. Example: cell 25663 is 25<<10 | 1<<5 | 31, which gives lower corners 200, 8
    // and 248.
    const int lo[3] = {(cell >> 10 & 31) << 3, (cell >> 5 & 31) << 3, (cell & 31) << 3};
    std::vector<int> nearestTo(palette_.size()), farthest(palette_.size());
    int bound = -1;
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        const int c[3] = {red(palette_[i]), green(palette_[i]), blue(palette_[i])};
        int dmin = 0, dmax = 0;
        for (int a = 0; a < 3; ++a) {
            const int l = lo[a], h = lo[a] + 7;
            // inside is the per-axis gap to the cell's nearest edge, and far is the gap to its
            // farthest edge. Their squares add up to the minimum and maximum squared distance.
            const int inside = c[a] < l ? l - c[a] : c[a] > h ? c[a] - h : 0;
            const int far = std::max(std::abs(c[a] - l), std::abs(c[a] - h));
            dmin += inside * inside;
            dmax += far * far;
        }
        nearestTo[i] = dmin;
        farthest[i] = dmax;
        // bound is the smallest farthest distance. Some entry lies within bound of every point in
        // the cell, so an entry whose nearest distance exceeds bound can never win there.
        if (bound < 0 || dmax < bound)
            bound = dmax;
    }
    // All cells share one candidate vector; each cell records its offset and count into it.
    cellStart_[std::size_t(cell)] = std::int32_t(candidates_.size());
    int count = 0;
    for (std::size_t i = 0; i < palette_.size(); ++i)
        if (nearestTo[i] <= bound) {
            candidates_.push_back(std::uint8_t(i));
            ++count;
        }
    cellCount_[std::size_t(cell)] = std::uint8_t(std::min(count, 255));
}

int NearestColour::nearest(int r, int g, int b)
{
    // Uses the same cell layout as buildCell. The channels must be 0 to 255 for the index to stay
    // within the 32768 cells.
    const int cell = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    // Cells are built lazily on their first lookup; -1 in cellStart_ marks a cell that is not
    // built yet.
    if (cellStart_[std::size_t(cell)] < 0)
        buildCell(cell);
    const std::uint8_t *candidate = candidates_.data() + cellStart_[std::size_t(cell)];
    const int count = cellCount_[std::size_t(cell)];
    // For a non-empty palette the list is never empty, because the entry giving bound has dmin at
    // most bound. Ties keep the earlier candidate, which is the lower palette index.
    int best = candidate[0], bestDistance = -1;
    for (int i = 0; i < count; ++i) {
        const Rgb c = palette_[candidate[i]];
        const int d = distance(r - red(c), g - green(c), b - blue(c));
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = candidate[i];
        }
    }
    return best;
}

} // namespace tilvane::animation
