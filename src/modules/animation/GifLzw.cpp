#include "GifLzw.h"

#include <algorithm>

namespace tilvane::animation {

namespace {
constexpr unsigned kMaxCode = 4096;
std::uint32_t slotOf(std::uint32_t key) { return (key * 2654435761u) >> (32 - 13); }
} // namespace

void GifLzw::clearTable() { std::fill(keys_.begin(), keys_.end(), 0u); }

// Codes are packed least significant bit first into sub-blocks; a block's
// length byte is written ahead and filled in when it is full.
void GifLzw::put(unsigned code)
{
    bits_ |= std::uint32_t(code) << bitCount_;
    bitCount_ += codeSize_;
    while (bitCount_ >= 8) {
        if (out_->size() - blockStart_ == 256) {
            (*out_)[blockStart_] = 255;
            blockStart_ = out_->size();
            out_->push_back(0);
        }
        out_->push_back(std::uint8_t(bits_ & 0xff));
        bits_ >>= 8;
        bitCount_ -= 8;
    }
}

void GifLzw::compress(const std::uint8_t *indices, std::size_t count, int minCodeSize, std::vector<std::uint8_t> &out)
{
    out_ = &out;
    minCodeSize_ = std::clamp(minCodeSize, 2, 8);
    out.push_back(std::uint8_t(minCodeSize_));
    blockStart_ = out.size();
    out.push_back(0);
    bits_ = 0;
    bitCount_ = 0;
    clear_ = 1u << minCodeSize_;
    codeSize_ = minCodeSize_ + 1;
    next_ = clear_ + 2;
    clearTable();
    put(clear_);

    if (count > 0) {
        unsigned prefix = indices[0];
        for (std::size_t i = 1; i < count; ++i) {
            const unsigned c = indices[i];
            // Keys are stored plus one so that zero marks an empty slot.
            const std::uint32_t key = (std::uint32_t(prefix) << 8 | c) + 1;
            std::uint32_t slot = slotOf(key);
            bool found = false;
            while (keys_[slot] != 0) {
                if (keys_[slot] == key) {
                    prefix = codes_[slot];
                    found = true;
                    break;
                }
                slot = (slot + 1) & (kSlots - 1);
            }
            if (found)
                continue;
            put(prefix);
            if (next_ < kMaxCode) {
                // The decoder widens its codes once the table reaches the
                // next power of two; the encoder follows after writing.
                if (next_ == (1u << codeSize_) && codeSize_ < 12)
                    ++codeSize_;
                keys_[slot] = key;
                codes_[slot] = std::uint16_t(next_++);
            } else {
                put(clear_);
                clearTable();
                codeSize_ = minCodeSize_ + 1;
                next_ = clear_ + 2;
            }
            prefix = c;
        }
        put(prefix);
        if (next_ == (1u << codeSize_) && codeSize_ < 12)
            ++codeSize_;
    }
    put(clear_ + 1);
    if (bitCount_ > 0) {
        if (out.size() - blockStart_ == 256) {
            out[blockStart_] = 255;
            blockStart_ = out.size();
            out.push_back(0);
        }
        out.push_back(std::uint8_t(bits_ & 0xff));
        bits_ = 0;
        bitCount_ = 0;
    }
    const std::size_t length = out.size() - blockStart_ - 1;
    if (length == 0) {
        out[blockStart_] = 0; // the empty block ends the data
    } else {
        out[blockStart_] = std::uint8_t(length);
        out.push_back(0);
    }
    out_ = nullptr;
}

} // namespace tilvane::animation
