#pragma once

#include <string>

#include "platform/fault_injection.h"
#include "platform/os_error.h"

namespace platform::posix {

// An OsError for a failed call on `path`, with Windows' distinction between a missing file
// (ErrorFileNotFound) and a missing folder on the way to it (ErrorPathNotFound).
OsError FileError(int errnoValue, const std::string& operation, const std::string& path);

// The errno value of the fault a test injects (see platform/fault_injection.h).
int InjectedErrno();

// Counts a file operation for fault injection and, when it is the one to fail, throws the error
// the system's failure of `operation` on `path` would give.
inline void CheckInjectedFault(const char* operation, const std::string& path) {
    if (FileFaultDue(operation, path)) [[unlikely]] {
        throw FileError(InjectedErrno(), operation, path);
    }
}

}  // namespace platform::posix
