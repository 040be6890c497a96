#pragma once

#include <string>

#include "platform/os_error.h"

namespace platform::posix {

// An OsError for a failed call on `path`, with Windows' distinction between a missing file
// (ErrorFileNotFound) and a missing folder on the way to it (ErrorPathNotFound).
OsError FileError(int errnoValue, const std::string& operation, const std::string& path);

}  // namespace platform::posix
