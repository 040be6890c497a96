#pragma once

#include <string>

namespace recorder_program {

// Another process that has a file open for exclusive reading, the way a second program holding
// the journal would, until Release() or destruction.
class HoldingProcess {
  public:
    explicit HoldingProcess(const std::string& path);
    ~HoldingProcess();
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    // Lets the file go and waits for the process to end.
    void Release();

  private:
    int pid_ = -1;
    int releaseFd_ = -1;
};

}  // namespace recorder_program
