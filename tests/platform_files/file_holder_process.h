#pragma once

// Windows only: the file_holder program started as another process.
#include <string>

#include "platform/file.h"
#include "platform/win32/unique_handle.h"

// Another process that holds `path` open in `mode` (without truncating it), and its run lock when
// asked, until Release or the end of this object. A kill-on-close job ends it should the test stop
// first.
class FileHolderProcess {
  public:
    enum class RunLock { Left, Taken };
    FileHolderProcess(const std::string& path, platform::OpenMode mode,
                      RunLock runLock = RunLock::Left);
    ~FileHolderProcess();
    FileHolderProcess(const FileHolderProcess&) = delete;
    FileHolderProcess& operator=(const FileHolderProcess&) = delete;

    bool Holding() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    // Lets the process close the file and waits for its end.
    void Release();

  private:
    platform::win32::UniqueHandle job_;
    platform::win32::UniqueHandle process_;
    platform::win32::UniqueHandle input_;  // our end of its standard input
    std::string error_;
};
