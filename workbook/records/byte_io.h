#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "common/little_endian.h"

namespace workbook {

using Bytes = std::span<const std::byte>;

// The little-endian loads and stores every layer of the engine uses.
using little_endian::GetF64;
using little_endian::GetU16;
using little_endian::GetU32;
using little_endian::GetU8;
using little_endian::PutU16;
using little_endian::PutU32;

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
