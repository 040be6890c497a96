#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Calls `expired` once, on a thread of its own, when `deadline` has passed, unless Stop() came
// first. Meant for work that may wait for another program for ever: the main thread is then stuck
// in that wait, and only another thread can still act.
class Watchdog {
  public:
    Watchdog(std::chrono::milliseconds deadline, std::function<void()> expired);
    // Stops it.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Cancels the call when it has not begun, or waits until a call that has begun returns.
    // Must not be called from `expired` itself.
    void Stop();

  private:
    std::mutex mutex_;
    std::condition_variable stopRequested_;
    bool stopped_ = false;
    std::thread thread_;
};

// Ends the program at once with exit code 0, from any thread, without unwinding the others or
// running anything registered for the program's end: for a program whose main thread is stuck.
[[noreturn]] void EndProcessNow() noexcept;

}  // namespace platform
