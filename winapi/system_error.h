#pragma once

#include <string>

#include "platform/os_error.h"

namespace platform::win32 {

// The system's own text for an error code (also an HRESULT), without its trailing line break
// and full stop; "system error <n>" for a code the system has no text for.
std::string SystemText(unsigned long systemError);

// The Error* code that callers test for, for a code of GetLastError(). The seam's codes are
// Windows' own, so most pass unchanged; "already exists" from a rename or a create is reported as
// ErrorFileExists, as the Linux backend reports EEXIST.
int ErrorCodeFromSystem(unsigned long systemError);

// An OsError for a failed call: "<operation>: <system's text>" with the code of `systemError`.
OsError SystemError(unsigned long systemError, const std::string& operation);

// The same for a call on a file: "<operation> "<path>": <system's text>".
OsError FileError(unsigned long systemError, const std::string& operation, const std::string& path);

}  // namespace platform::win32
