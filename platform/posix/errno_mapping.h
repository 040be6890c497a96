#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace platform::posix {

// The Windows-style error code that callers test for, for an errno value. Codes without a close
// Windows counterpart keep their errno number past 10000 so that the text still tells them apart.
inline int ErrorCodeFromErrno(int errnoValue) {
    switch (errnoValue) {
        case ENOENT:
            return ErrorFileNotFound;
        case ENOTDIR:
            return ErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ErrorAccessDenied;
        case EWOULDBLOCK:
            return ErrorSharingViolation;
        case EEXIST:
        case ENOTEMPTY:
            return ErrorFileExists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ErrorDiskFull;
        case ENAMETOOLONG:
            return ErrorFilenameTooLong;
        default:
            return 10000 + errnoValue;
    }
}

// An OsError for a failed call: "<operation>: <system's text>".
inline OsError OsErrorFromErrno(int errnoValue, const std::string& operation) {
    return OsError(ErrorCodeFromErrno(errnoValue), operation + ": " + std::strerror(errnoValue));
}

}  // namespace platform::posix
