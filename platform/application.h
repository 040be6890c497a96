#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/error_box.h"
#include "platform/window.h"

namespace platform {

class Application;

// A timer component: ticks every Interval() while enabled; the first tick comes one interval
// after it was enabled. Enabling a disabled timer or changing the interval of an enabled one
// restarts the count. A timer without a handler or with a zero interval never ticks. Ticks
// missed while a handler ran long are folded into one. Its handler runs on the message loop's
// thread and may disable its own timer, call Terminate or throw. A timer must not outlive its
// application.
class Timer {
  public:
    explicit Timer(Application& application);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds Interval() const { return interval_; }
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    void SetHandler(std::function<void()> handler) { handler_ = std::move(handler); }

  private:
    friend class Application;
    Application& application_;
    std::chrono::milliseconds interval_{1000};
    bool enabled_ = false;
    std::chrono::steady_clock::time_point due_{};
    std::function<void()> handler_;
};

// The application object: owns the hidden main form's window, runs the message loop, and
// shows escaped errors with the default handler.
class Application {
  public:
    explicit Application(std::string programName);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const std::string& ProgramName() const { return programName_; }

    // Never anything but false in these programs; kept for the form's start-up code.
    void SetShowMainForm(bool show) { showMainForm_ = show; }
    bool ShowMainForm() const { return showMainForm_; }

    // The hidden main form's window (created with the application).
    Window& MainWindow() { return *window_; }
    void SetWindowProcedure(WindowProcedure procedure) { procedure_ = std::move(procedure); }

    // Requests the end of the message loop; Run() returns before the next event. Called before
    // Run(), it makes Run() return at once.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // The message loop: serves window messages and timer ticks until Terminate(). An exception
    // escaping a handler is shown with ShowException and the loop goes on. (The backend's part:
    // it waits for the window and the next tick.)
    void Run();

    // The default error handler: the error box (see error_box.h) with the program's name and the
    // error's text; on Linux one line "<program>: <text>" on standard error, with a full stop
    // added when the text's last character has a code above that of the full stop.
    void ShowException(const std::exception& error);

  private:
    friend class Timer;
    void Register(Timer* timer);
    void Unregister(Timer* timer);
    // The active timer due first, or nullptr.
    Timer* EarliestTimer() const;
    // How long the loop may wait for a message before the next tick: -1 when no timer runs.
    int WaitTimeoutMs() const;
    // Runs the handler of the timer due first, when it is due.
    void FireDueTimer();
    // Runs one handler; an exception escaping it goes to ShowException.
    void RunHandler(const std::function<void()>& handler);

    std::string programName_;
    bool showMainForm_ = true;
    bool terminated_ = false;
    std::unique_ptr<Window> window_;
    WindowProcedure procedure_;
    std::vector<Timer*> timers_;
};

}  // namespace platform
