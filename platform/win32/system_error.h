#pragma once

#include <string>

#include "platform/fault_injection.h"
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

// The system's error code for the fault a test injects (see platform/fault_injection.h): a full
// disk (ERROR_DISK_FULL) or a failing device (ERROR_IO_DEVICE).
unsigned long InjectedSystemError();

// Counts a file operation for fault injection and, when it is the one to fail, throws the error
// the system's failure of `operation` on `path` would give. Returns true when the operation, a
// write, is to write only a part of what it was asked (InjectedFault::ShortWrite).
inline bool CheckInjectedFault(const char* operation, const std::string& path) {
    if (FileFaultDue(operation, path)) [[unlikely]] {
        if (Fault() == InjectedFault::ShortWrite) return true;
        throw FileError(InjectedSystemError(), operation, path);
    }
    return false;
}

// What a write that was told to be short asks for: half of `asked`, at least one byte.
inline unsigned long ShortenedWrite(unsigned long asked) { return asked > 1 ? asked / 2 : asked; }

}  // namespace platform::win32
