#include "platform/watchdog.h"

#include <utility>

namespace platform {

Watchdog::Watchdog(std::chrono::milliseconds deadline, std::function<void()> expired) {
    thread_ = std::thread([this, deadline, expired = std::move(expired)] {
        {
            std::unique_lock lock(mutex_);
            if (stopRequested_.wait_for(lock, deadline, [this] { return stopped_; })) return;
        }
        expired();
    });
}

Watchdog::~Watchdog() { Stop(); }

void Watchdog::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopRequested_.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace platform
