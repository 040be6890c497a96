#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace ledgra_host {

// A process id as the system gives it.
using ProcessId = platform::ProcessId;

// The processes a host starts (recorders, and in tests any other program): started at once and
// looked at without waiting, through platform::Process. Linux: a process still running when the
// group ends is left to run. Windows: the programs' splitting rule (common/command_line.h) reads
// the command line back as exactly the arguments given; a process still running when the group
// ends is ended with it, as it is when the host ends however it ends.
class ProcessGroup {
  public:
    ProcessGroup();
    ~ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    // Starts `program` with `arguments` (from position 1 on); its standard error goes to the file
    // `stderrPath` (created or emptied) unless that is empty. Throws platform::OsError (a
    // std::runtime_error) when the process cannot be started, std::invalid_argument for an
    // argument no command line carries.
    ProcessId Start(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& stderrPath = "");

    // The exit status of a process of this group that has ended (-1 when a signal ended it),
    // collected the first time it is asked for; nothing while it runs.
    std::optional<int> Ended(ProcessId process);

  private:
    struct Native;
    std::unique_ptr<Native> native_;
};

// The recorder executable beside the running program ("Ledgra", on Windows "Ledgra.exe").
std::string LedgraBesideThisProgram();

}  // namespace ledgra_host
