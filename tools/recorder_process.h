#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ledgra_host {

// A process id as the system gives it.
using ProcessId = std::int64_t;

// The processes a host starts (recorders, and in tests any other program): started at once and
// looked at without waiting. Linux: posix_spawn and waitpid; a process still running when the
// group ends is left to run. Windows: CreateProcessW with a command line that the programs'
// splitting rule (common/command_line.h) reads back as exactly the arguments given; every process
// belongs to one job object that ends it when the group ends.
class ProcessGroup {
  public:
    ProcessGroup();
    ~ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    // Starts `program` with `arguments` (from position 1 on); its standard error goes to the file
    // `stderrPath` (created or emptied) unless that is empty. Throws std::runtime_error when the
    // process cannot be started, std::invalid_argument for an argument no command line carries.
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
