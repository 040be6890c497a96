#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramOutcome {
    int exitCode = -1;   // -1 when the program did not end normally
    std::string output;  // standard output and standard error together
};

// Whether the program may create sockets: refused, every socket() call fails with EMFILE, as
// when a process has no descriptor left (the programs' windows are sockets).
enum class Sockets { Allowed, Refused };

// Runs `program` with `arguments` in `folder` and waits for it. With `fileSizeLimit` every file
// the program writes stops growing at that many bytes, as on a full disk.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& folder,
                          std::optional<long> fileSizeLimit = std::nullopt,
                          Sockets sockets = Sockets::Allowed);

}  // namespace testing_support
