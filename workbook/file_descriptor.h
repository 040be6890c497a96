#pragma once

#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "workbook/format_error.h"

namespace workbook {

// Owns one file descriptor of the engine's file access and closes it when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    // Gives up ownership, for a close whose result is looked at.
    int Release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Throws the engine's error for a failed file operation: `cannot WHAT "PATH": reason`.
[[noreturn]] inline void FailFileOperation(const std::string& what, const std::string& path,
                                           int error) {
    throw Error("cannot " + what + " \"" + path + "\": " + std::strerror(error));
}

}  // namespace workbook
