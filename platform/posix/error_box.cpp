#include "platform/error_box.h"

#include <cstdio>

namespace platform {

void ShowErrorBox(const std::string& programName, const std::string& text) {
    const std::string line = ErrorBoxLine(programName, text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
