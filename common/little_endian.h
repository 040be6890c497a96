#pragma once

// Little-endian loads and stores: the byte order of every format these programs speak (compound
// files, BIFF records, the window protocol, the claim stamp). Positions are checked by the
// caller. On a little-endian host each is a single load or store.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace little_endian {

inline std::uint8_t GetU8(std::span<const std::byte> b, std::size_t at) {
    return std::to_integer<std::uint8_t>(b[at]);
}
inline std::uint16_t GetU16(std::span<const std::byte> b, std::size_t at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t value;
        std::memcpy(&value, b.data() + at, sizeof value);
        return value;
    } else {
        return static_cast<std::uint16_t>(GetU8(b, at) | (GetU8(b, at + 1) << 8));
    }
}
inline std::uint32_t GetU32(std::span<const std::byte> b, std::size_t at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t value;
        std::memcpy(&value, b.data() + at, sizeof value);
        return value;
    } else {
        return static_cast<std::uint32_t>(GetU16(b, at)) |
               (static_cast<std::uint32_t>(GetU16(b, at + 2)) << 16);
    }
}
inline std::uint64_t GetU64(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint64_t>(GetU32(b, at)) |
           (static_cast<std::uint64_t>(GetU32(b, at + 4)) << 32);
}
inline std::int32_t GetI32(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::int32_t>(GetU32(b, at));
}
inline double GetF64(std::span<const std::byte> b, std::size_t at) {
    return std::bit_cast<double>(GetU64(b, at));
}

inline void PutU16(std::byte* at, std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, sizeof v);
    } else {
        at[0] = static_cast<std::byte>(v & 0xFF);
        at[1] = static_cast<std::byte>(v >> 8);
    }
}
inline void PutU32(std::byte* at, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, sizeof v);
    } else {
        PutU16(at, static_cast<std::uint16_t>(v & 0xFFFF));
        PutU16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }
}
inline void PutU64(std::byte* at, std::uint64_t v) {
    PutU32(at, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    PutU32(at + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void PutI32(std::byte* at, std::int32_t v) { PutU32(at, static_cast<std::uint32_t>(v)); }

// The same stores at a position inside a span.
inline void PutU16(std::span<std::byte> b, std::size_t at, std::uint16_t v) {
    PutU16(b.data() + at, v);
}
inline void PutU32(std::span<std::byte> b, std::size_t at, std::uint32_t v) {
    PutU32(b.data() + at, v);
}
inline void PutU64(std::span<std::byte> b, std::size_t at, std::uint64_t v) {
    PutU64(b.data() + at, v);
}

}  // namespace little_endian
