#pragma once

#include <chrono>
#include <string>

namespace common {

// A duration in whole seconds as the programs' messages give it: "1 second", "10 seconds".
inline std::string SecondsText(std::chrono::milliseconds duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace common
