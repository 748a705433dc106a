#pragma once
// The GIF's colours, chosen once for the whole animation: a first pass
// counts colours (ColourCounts, a fixed-size histogram and a bounded table of
// exact colours, never the frames), then choosePalette picks up to 255
// colours. NearestColour finds a palette index for any colour, exactly and
// quickly, for the dithering of the second pass.

#include <array>
#include <cstdint>
#include <vector>

namespace tilvane::animation {

// 0x00RRGGBB.
using Rgb = std::uint32_t;
inline int red(Rgb c) { return int((c >> 16) & 0xff); }
inline int green(Rgb c) { return int((c >> 8) & 0xff); }
inline int blue(Rgb c) { return int(c & 0xff); }
inline Rgb rgb(int r, int g, int b) { return Rgb(r) << 16 | Rgb(g) << 8 | Rgb(b); }

// Plain squared distance in RGB: weighting the channels (green most, blue
// least) made dithered pictures measurably further from their sources.
inline int distance(int dr, int dg, int db) { return dr * dr + dg * dg + db * db; }

class ColourCounts {
public:
    ColourCounts();
    // weight: how long the colour showed there. flat: the pixel equals its
    // left neighbour, a hint that the colour fills an area (text, a plain
    // background) and is worth keeping exactly.
    void add(Rgb colour, std::uint64_t weight, bool flat);
    std::uint64_t total() const { return total_; }

    struct Bin {
        std::uint64_t weight = 0, r = 0, g = 0, b = 0; // sums of weight x channel
    };
    const std::vector<Bin> &bins() const { return bins_; }
    struct Exact {
        Rgb colour;
        std::uint64_t weight;
    };
    // The colours met exactly, heaviest first; complete() when every colour
    // ever added is among them.
    std::vector<Exact> exactColours() const;
    bool complete() const { return complete_; }

    static int binOf(Rgb colour) { return int((colour >> 19 & 0x1f) << 11 | (colour >> 10 & 0x3f) << 5 | (colour >> 3 & 0x1f)); }

private:
    std::vector<Bin> bins_;
    // Open addressing; key 0 is empty, so colours are stored with bit 24 set.
    std::vector<std::uint32_t> exactKeys_;
    std::vector<std::uint64_t> exactWeights_;
    std::size_t exactUsed_ = 0;
    bool complete_ = true;
    std::uint64_t total_ = 0;
};

// Up to maxColours colours: every colour when there are no more than that;
// otherwise the heavy exact colours kept as they are and the rest split by
// variance and refined.
std::vector<Rgb> choosePalette(const ColourCounts &counts, int maxColours);

class NearestColour {
public:
    explicit NearestColour(std::vector<Rgb> palette);
    int nearest(int r, int g, int b);
    // The index of exactly that colour, or -1.
    int exact(Rgb colour) const;
    const std::vector<Rgb> &palette() const { return palette_; }

private:
    void buildCell(int cell);
    std::vector<Rgb> palette_;
    // Candidates of each 8 x 8 x 8 cell (32 per channel): the entries that can
    // be nearest to some colour in it, found when the cell is first used.
    std::vector<std::int32_t> cellStart_;
    std::vector<std::uint8_t> cellCount_;
    std::vector<std::uint8_t> candidates_;
    std::array<std::int32_t, 1024> exactSlots_{};
};

} // namespace tilvane::animation
