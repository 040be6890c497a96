#pragma once

#include <string>

#include "recorder_process.h"
#include "winapi/unique_handle.h"

namespace windows_programs {

// A file that another Windows process (exclusive_holder.exe) keeps open with no sharing, from
// construction until Release() or destruction.
class HeldFile {
  public:
    // Returns once the file is held: until then another open does not fail with a sharing
    // violation. Throws std::runtime_error when the holder does not get hold of it.
    explicit HeldFile(const std::string& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Lets the holder close the file and waits for it to end.
    void Release();

  private:
    platform::win32::UniqueHandle releaseEvent_;
    ledgra_host::ProcessGroup holder_;
    ledgra_host::ProcessId process_ = 0;
    bool released_ = false;
};

// The path of a program in the folder of the running test program.
std::string ProgramBesideThisOne(const std::string& name);

// Whether another process holds `path` so that an open for reading fails with a sharing
// violation.
bool HeldElsewhere(const std::string& path);

}  // namespace windows_programs
