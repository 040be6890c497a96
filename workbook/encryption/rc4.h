#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "workbook/records/byte_io.h"

namespace workbook::encryption {

// The RC4 stream cipher: a keystream that XORed over bytes encrypts them, and over the encrypted
// bytes gives them back.
class Rc4 {
  public:
    // `key` of 1 to 256 bytes.
    explicit Rc4(Bytes key);

    // XORs the next keystream bytes over `bytes`.
    void Apply(std::span<std::byte> bytes);
    // Moves past `count` keystream bytes without using them.
    void Skip(std::size_t count);

  private:
    // Steps the keystream `count` bytes on, handing each byte's position and key byte to `use`.
    template <typename Use>
    void Run(std::size_t count, Use use);

    std::array<std::uint8_t, 256> s_;
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

}  // namespace workbook::encryption
