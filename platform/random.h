#pragma once

#include <cstdint>

namespace platform {

// The programs' pseudo-random generator: a 32-bit linear congruential sequence, seeded once.
// Each draw advances state := state * 0x08088405 + 1 and scales the new state into the range.
class RandomGenerator {
  public:
    explicit RandomGenerator(std::uint32_t seed) : state_(seed) {}
    // A number from 0 to range - 1; 0 when range <= 0.
    std::int32_t Next(std::int32_t range);

  private:
    std::uint32_t state_;
};

}  // namespace platform
