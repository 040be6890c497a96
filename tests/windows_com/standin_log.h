#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace exceling::testing {

// The call log of the test's Excel stand-in: a file the stand-in appends one line to per call,
// named by the environment variable LEDGRA_STANDIN_LOG.
class StandInLog {
  public:
    // Points the stand-in at a new log at `path` (the variable is set for this process and the
    // servers it starts).
    explicit StandInLog(std::filesystem::path path);

    // Forgets what has been logged so far: Lines() returns only what comes after.
    void Mark();

    // The lines logged since the last Mark().
    std::vector<std::string> Lines() const;

  private:
    std::filesystem::path path_;
    std::uintmax_t mark_ = 0;
};

// Every call must be preceded by the look-up of its name (and of its named arguments' names):
// "<Object> names <Member>[,<Name>...]". Returns the lines without those look-ups; `problems`
// gets one line for each call without its look-up and each look-up without its call.
std::vector<std::string> WithoutLookUps(const std::vector<std::string>& lines,
                                        std::vector<std::string>& problems);

}  // namespace exceling::testing
