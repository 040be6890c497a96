#pragma once

#include <cstdint>

namespace platform {

// The programs' pseudo-random generator: a 32-bit linear congruential sequence, seeded once.
class RandomGenerator {
public:
    explicit RandomGenerator(std::uint32_t seed) : state_(seed) {}
    // A number from 0 to range - 1 (range > 0).
    std::int32_t Next(std::int32_t range);

private:
    std::uint32_t state_;
};

}  // namespace platform
