/*
 * Draws pseudo-random numbers by scaling a wrapping 32-bit state.
 */
#include "platform/random.h"

namespace platform {

std::int32_t RandomGenerator::Next(std::int32_t range) {
    state_ = state_ * 0x08088405u + 1u;
    if (range <= 0) return 0;
    // State 0x80000000 with range 10 gives 5.
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(state_) * range) >> 32);
}

}  // namespace platform
