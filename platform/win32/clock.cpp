#include "platform/clock.h"

#include <algorithm>

#include "platform/win32/windows_api.h"

namespace platform {

void Sleep(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return;
    // INFINITE (all bits set) would never return: longer waits are cut just short of it.
    constexpr std::chrono::milliseconds::rep kLongest = INFINITE - 1;
    ::Sleep(static_cast<DWORD>(std::min(duration.count(), kLongest)));
}

std::int64_t TickCountMs() { return static_cast<std::int64_t>(::GetTickCount64()); }

std::uint32_t ClockSeed() {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return static_cast<std::uint32_t>(counter.QuadPart);
}

}  // namespace platform
