#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ledgra_host_session.h"

namespace recorder_program {

// Stand for the host's window handle inside an argument: replaced before the start by the handle
// in decimal or in lower-case hexadecimal digits.
inline constexpr const char* HostHandle = "{host}";
inline constexpr const char* HostHandleHex = "{hosthex}";

// Something the test does while the recorders run, `after` their start.
struct TimedAction {
    std::chrono::milliseconds after{0};
    std::function<void()> action;
};

// One recorder of a run and what it wrote to its standard error.
struct RecorderReport {
    ledgra_host::Recorder recorder;
    std::string errors;
};

struct RunReport {
    std::vector<RecorderReport> recorders;
    int strayMessages = 0;
};

// Starts build/Ledgra once per argument list (arguments from position 1 on) at the same moment,
// hosted by the reference host's session in this process, and waits until every recorder has
// ended. Each recorder's standard error is captured.
RunReport RunRecorders(const std::vector<std::vector<std::string>>& argumentLists,
                       const TimedAction& during = {});

// One recorder.
RecorderReport RunRecorder(const std::vector<std::string>& arguments,
                           const TimedAction& during = {});

}  // namespace recorder_program
