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
// the system's failure of `operation` on `path` would give. Returns true when the operation, a
// write, is to write only a part of what it was asked (InjectedFault::ShortWrite).
inline bool CheckInjectedFault(const char* operation, const std::string& path) {
    if (FileFaultDue(operation, path)) [[unlikely]] {
        if (Fault() == InjectedFault::ShortWrite) return true;
        throw FileError(InjectedErrno(), operation, path);
    }
    return false;
}

// What a write that was told to be short asks for: half of `asked`, at least one byte.
inline std::size_t ShortenedWrite(std::size_t asked) { return asked > 1 ? asked / 2 : asked; }

}  // namespace platform::posix
