#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "workbook/records/byte_io.h"

namespace workbook::encryption {

// The byte order MD5 (little-endian) or SHA-1 (big-endian) writes the message length in.
enum class LengthOrder { LittleEndian, BigEndian };

// The block loop MD5 and SHA-1 share: passes `data` to `compress` in 64-byte blocks, then the
// padding (its tail, the 0x80 marker, zeros and the length in bits in `order`) in one or two
// more.
template <class Compress>
void ForEachPaddedBlock(Bytes data, LengthOrder order, Compress&& compress) {
    const std::size_t whole = data.size() - data.size() % 64;
    for (std::size_t at = 0; at < whole; at += 64) compress(data.subspan(at, 64));
    std::array<std::byte, 128> tail{};
    const std::size_t rest = data.size() - whole;
    if (rest > 0) std::memcpy(tail.data(), data.data() + whole, rest);
    tail[rest] = std::byte{0x80};
    const std::size_t size = rest + 1 + 8 <= 64 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    for (int i = 0; i < 8; ++i) {
        const int shift = order == LengthOrder::LittleEndian ? 8 * i : 8 * (7 - i);
        tail[size - 8 + static_cast<std::size_t>(i)] = static_cast<std::byte>(bits >> shift);
    }
    for (std::size_t at = 0; at < size; at += 64) compress(Bytes(tail).subspan(at, 64));
}

}  // namespace workbook::encryption
