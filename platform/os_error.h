#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Windows-style error codes that callers test for; the Linux backend maps errno onto them.
inline constexpr int ErrorFileNotFound = 2;
inline constexpr int ErrorPathNotFound = 3;
inline constexpr int ErrorAccessDenied = 5;
inline constexpr int ErrorSharingViolation = 32;
inline constexpr int ErrorLockViolation = 33;
inline constexpr int ErrorHandleDiskFull = 39;
inline constexpr int ErrorFileExists = 80;
inline constexpr int ErrorDiskFull = 112;
inline constexpr int ErrorFilenameTooLong = 206;

// A failed operating-system call. what() reads "I/O error <code>: <detail>".
class OsError : public std::runtime_error {
  public:
    OsError(int code, const std::string& detail);
    int Code() const { return code_; }

  private:
    int code_;
};

}  // namespace platform
