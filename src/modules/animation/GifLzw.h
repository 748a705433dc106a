#pragma once
// GIF's LZW compression of one frame's indices, in the sub-blocks of at
// most 255 bytes the format stores them in (the terminating empty block
// included).

#include <cstdint>
#include <vector>

namespace tilvane::animation {

class GifLzw {
public:
    // minCodeSize: 2 to 8, the bits of the colour table. Every index must
    // be below 1 << minCodeSize.
    void compress(const std::uint8_t *indices, std::size_t count, int minCodeSize, std::vector<std::uint8_t> &out);

private:
    void put(unsigned code);
    void clearTable();

    std::vector<std::uint32_t> keys_ = std::vector<std::uint32_t>(kSlots);
    std::vector<std::uint16_t> codes_ = std::vector<std::uint16_t>(kSlots);
    std::vector<std::uint8_t> *out_ = nullptr;
    std::size_t blockStart_ = 0;
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;
    int codeSize_ = 0, minCodeSize_ = 0;
    unsigned next_ = 0, clear_ = 0;
    static constexpr std::size_t kSlots = 1 << 13;
};

} // namespace tilvane::animation
