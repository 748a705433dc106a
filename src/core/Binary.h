#pragma once
// Little-endian byte formats: bounds-checked reads over a byte span for the
// decoders, and writes for the encoders and the test fixtures.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tilvane {

using Bytes = std::span<const std::uint8_t>;

inline Bytes bytesOf(const QByteArray &data)
{
    return Bytes(reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(data.size()));
}

namespace binary {

// True when n bytes starting at `at` lie inside bytes; never overflows.
inline bool has(Bytes bytes, std::size_t at, std::size_t n)
{
    return at <= bytes.size() && n <= bytes.size() - at;
}

// Callers check has() first; these do no checking of their own.
inline std::uint16_t le16(Bytes bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t le32(Bytes bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8)
        | (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

inline std::int32_t le32s(Bytes bytes, std::size_t at)
{
    return static_cast<std::int32_t>(le32(bytes, at));
}

// Writes into a buffer the caller has sized.
inline void storeLe16(void *to, std::uint16_t v)
{
    auto *p = static_cast<std::uint8_t *>(to);
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

inline void storeLe32(void *to, std::uint32_t v)
{
    auto *p = static_cast<std::uint8_t *>(to);
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// Appends to a growing buffer (QByteArray or std::vector<std::uint8_t>).
template <class Buffer> void appendLe16(Buffer &out, std::uint32_t v)
{
    out.push_back(static_cast<typename Buffer::value_type>(v & 0xFF));
    out.push_back(static_cast<typename Buffer::value_type>((v >> 8) & 0xFF));
}

template <class Buffer> void appendLe32(Buffer &out, std::uint32_t v)
{
    appendLe16(out, v & 0xFFFF);
    appendLe16(out, v >> 16);
}

} // namespace binary
} // namespace tilvane
