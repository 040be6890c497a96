#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace workbook {

using Bytes = std::span<const std::byte>;

// Little-endian reads at a position the caller has already checked. On a little-endian host
// they are single loads.
inline std::uint8_t GetU8(Bytes b, std::size_t at) { return static_cast<std::uint8_t>(b[at]); }
inline std::uint16_t GetU16(Bytes b, std::size_t at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t value;
        std::memcpy(&value, b.data() + at, sizeof value);
        return value;
    } else {
        return static_cast<std::uint16_t>(GetU8(b, at) | (GetU8(b, at + 1) << 8));
    }
}
inline std::uint32_t GetU32(Bytes b, std::size_t at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t value;
        std::memcpy(&value, b.data() + at, sizeof value);
        return value;
    } else {
        return static_cast<std::uint32_t>(GetU16(b, at)) |
               (static_cast<std::uint32_t>(GetU16(b, at + 2)) << 16);
    }
}
inline double GetF64(Bytes b, std::size_t at) {
    std::uint64_t bits = GetU32(b, at) | (static_cast<std::uint64_t>(GetU32(b, at + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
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

// Appends little-endian values to a byte vector.
class ByteSink {
public:
    explicit ByteSink(std::vector<std::byte>& out) : out_(out) {}
    void U8(std::uint8_t v) { out_.push_back(static_cast<std::byte>(v)); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v & 0xFF));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v & 0xFFFF));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void F64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        U32(static_cast<std::uint32_t>(bits));
        U32(static_cast<std::uint32_t>(bits >> 32));
    }
    void Append(Bytes b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void Append(std::string_view s) {
        const auto* p = reinterpret_cast<const std::byte*>(s.data());
        out_.insert(out_.end(), p, p + s.size());
    }

private:
    std::vector<std::byte>& out_;
};

}  // namespace workbook
