#pragma once

// The file_holder program started as another process (the Windows share-mode tests).
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/process.h"

// Another process that holds `path` open in `mode` (without truncating it), and its run lock when
// asked, until Release or the end of this object; ended with its handle should the test stop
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
    std::optional<platform::Process> process_;
    std::string error_;
};
