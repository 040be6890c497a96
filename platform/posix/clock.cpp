#include "platform/clock.h"

#include <time.h>

#include <thread>

namespace platform {

namespace {

std::int64_t MonotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

void Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::int64_t TickCountMs() { return MonotonicNanoseconds() / 1'000'000; }

std::uint32_t ClockSeed() { return static_cast<std::uint32_t>(MonotonicNanoseconds()); }

}  // namespace platform
