#include "platform/os_error.h"

namespace platform {

OsError::OsError(int code, const std::string& detail)
    : std::runtime_error("I/O error " + std::to_string(code) + ": " + detail), code_(code) {}

}  // namespace platform
