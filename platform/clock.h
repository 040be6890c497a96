#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

void Sleep(std::chrono::milliseconds duration);

// Milliseconds since an arbitrary fixed point (monotonic).
std::int64_t TickCountMs();

// The low 32 bits of the high-resolution counter; the random generator's seed.
std::uint32_t ClockSeed();

}  // namespace platform
