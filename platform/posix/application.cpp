#include "platform/application.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include "platform/posix/errno_mapping.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Runs one handler; an exception escaping it goes to the default error handler.
template <typename Handler>
void Dispatch(Application& application, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        application.ShowException(error);
    } catch (...) {
        application.ShowException(std::runtime_error("Unknown error"));
    }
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

namespace {

// A timer takes part in the loop while it is enabled, has a positive interval and a handler.
bool IsActive(const Timer& timer, const std::function<void()>& handler) {
    return timer.Enabled() && timer.Interval().count() > 0 && handler != nullptr;
}

}  // namespace

Timer* Application::EarliestTimer() const {
    Timer* earliest = nullptr;
    for (Timer* timer : timers_) {
        if (!IsActive(*timer, timer->handler_)) continue;
        if (earliest == nullptr || timer->due_ < earliest->due_) earliest = timer;
    }
    return earliest;
}

int Application::PollTimeoutMs() const {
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
    Dispatch(*this, handler);
}

void Application::Run() {
    while (!terminated_) {
        pollfd waiting{window_->NativeHandle(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, PollTimeoutMs());
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw posix::OsErrorFromErrno(errno, "wait for messages");
        }
        if (ready > 0 && (waiting.revents & POLLIN) != 0) {
            Dispatch(*this, [this] { window_->ServeOne(procedure_); });
            if (terminated_) break;
        }
        FireDueTimer();
    }
}

void Application::ShowException(const std::exception& error) {
    const std::string line = programName_ + ": " + ErrorBoxText(error.what()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string ErrorBoxText(const std::string& text) {
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + '.';
    return text;
}

}  // namespace platform
