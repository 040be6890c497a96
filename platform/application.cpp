// The application object and its timers, the same on every platform. The backend supplies only
// Application::Run (waiting for the window and the next tick) and the error box.
#include "platform/application.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A timer takes part in the loop while it is enabled, has a positive interval and a handler.
bool IsActive(const Timer& timer, const std::function<void()>& handler) {
    return timer.Enabled() && timer.Interval().count() > 0 && handler != nullptr;
}

}  // namespace

// ---- Timer ----

Timer::Timer(Application& application) : application_(application) { application_.Register(this); }

Timer::~Timer() { application_.Unregister(this); }

void Timer::SetInterval(std::chrono::milliseconds interval) {
    if (interval == interval_) return;
    interval_ = interval;
    if (enabled_) due_ = Clock::now() + interval_;
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled_) due_ = Clock::now() + interval_;
}

// ---- Application ----

Application::Application(std::string programName)
    : programName_(std::move(programName)), window_(std::make_unique<Window>()) {}

Application::~Application() = default;

void Application::Register(Timer* timer) { timers_.push_back(timer); }

void Application::Unregister(Timer* timer) {
    timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

Timer* Application::EarliestTimer() const {
    Timer* earliest = nullptr;
    for (Timer* timer : timers_) {
        if (!IsActive(*timer, timer->handler_)) continue;
        if (earliest == nullptr || timer->due_ < earliest->due_) earliest = timer;
    }
    return earliest;
}

int Application::WaitTimeoutMs() const {
    const Timer* next = EarliestTimer();
    if (next == nullptr) return -1;
    // Rounded up, so that the loop never wakes just before the tick is due and spins.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next->due_ - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX));
}

void Application::FireDueTimer() {
    Timer* timer = EarliestTimer();
    const auto now = Clock::now();
    if (timer == nullptr || timer->due_ > now) return;

    // The next tick stays on the timer's grid; ticks missed while a handler ran long are folded
    // into this one. It is scheduled before the handler runs, so that a handler that disables
    // and re-enables its timer (or destroys it) has the last word.
    const auto missed = (now - timer->due_) / timer->interval_;
    timer->due_ += (missed + 1) * timer->interval_;

    // A copy, so that a handler may replace its own timer's handler while it runs.
    const std::function<void()> handler = timer->handler_;
    RunHandler(handler);
}

void Application::RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(std::runtime_error("Unknown error"));
    }
}

void Application::ShowException(const std::exception& error) {
    ShowErrorBox(programName_, error.what());
}

}  // namespace platform
