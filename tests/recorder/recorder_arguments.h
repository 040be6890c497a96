#pragma once

#include <string>
#include <vector>

#include "common/launch_marker.h"
#include "recorder/journal_arguments.h"

namespace recorder {

// A recorder's twenty arguments for one student's result in the journal at `path`.
inline std::vector<std::string> RecorderArgs(const std::string& path, const std::string& student,
                                             const std::string& password) {
    return {std::string(common::LaunchMarker),
            "1",
            path,
            "Math",
            "Topic",
            student,
            "F",
            "1",
            "G",
            "10",
            "9",
            "90",
            "5",
            "12:00",
            "2026-12-15",
            "10:00",
            "false",
            password,
            std::string(NoValueMark),
            std::string(NoValueMark)};
}

}  // namespace recorder
