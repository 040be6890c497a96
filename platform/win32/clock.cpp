#include "platform/clock.h"

#include <algorithm>

#include "winapi/windows_api.h"

namespace platform {

void Sleep(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return;
    // INFINITE (all bits set) would never return: longer waits are cut just short of it.
    constexpr std::chrono::milliseconds::rep kLongest = INFINITE - 1;
    ::Sleep(static_cast<DWORD>(std::min(duration.count(), kLongest)));
}

// From the high-resolution counter: GetTickCount64 moves in steps of a timer tick (about 16 ms),
// so that right after a Sleep it may still show less time than has passed.
std::int64_t TickCountMs() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER perSecond{};
        ::QueryPerformanceFrequency(&perSecond);
        return static_cast<std::int64_t>(perSecond.QuadPart);
    }();
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    const std::int64_t ticks = counter.QuadPart;
    return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

std::uint32_t ClockSeed() {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return static_cast<std::uint32_t>(counter.QuadPart);
}

}  // namespace platform
