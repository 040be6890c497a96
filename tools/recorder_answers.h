#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/application.h"
#include "platform/window.h"
#include "recorder_process.h"

namespace ledgra_host {

// Where recorders send their answers, and which recorder an answer came from. Linux: every
// recorder is given the application's window, and the sender's process id names the recorder.
// Windows does not tell a window who sent a message: every recorder is given a hidden window of
// its own, and the window that receives the answer names the recorder.
class RecorderAnswers {
  public:
    // Called for every host message (message, wParam) that arrives: the number of the recorder
    // it came from, 0 when no recorder of this host sent it.
    using Receiver = std::function<void(int recorder, std::uint32_t message, std::int32_t wParam)>;

    RecorderAnswers(platform::Application& application, Receiver receiver);
    ~RecorderAnswers();
    RecorderAnswers(const RecorderAnswers&) = delete;
    RecorderAnswers& operator=(const RecorderAnswers&) = delete;

    // The window handle recorder `recorder` (numbered from 1) must be given as its argument 2.
    platform::WindowHandle HandleFor(int recorder);

    // Recorder `recorder` runs as `process` / has ended: a later message from that process id
    // (which the system may give to another process) is no longer its.
    void Started(int recorder, ProcessId process);
    void Ended(int recorder);

  private:
    struct Native;
    platform::Application& application_;
    Receiver receiver_;
    std::unique_ptr<Native> native_;
};

}  // namespace ledgra_host
