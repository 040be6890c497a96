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

// Runs `program` with `arguments` in `folder` and waits for it. With `fileSizeLimit` every file
// the program writes stops growing at that many bytes, as on a full disk. With `openFileLimit`
// the program can hold no descriptor numbered from that limit on (standard input, output and
// error are 0 to 2).
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& folder,
                          std::optional<long> fileSizeLimit = std::nullopt,
                          std::optional<long> openFileLimit = std::nullopt);

}  // namespace testing_support
