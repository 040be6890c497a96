#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// The process's arguments, numbered from 1; position 0 is the program's own path.
// No element is ever empty: the platforms cannot pass an empty argument.
class ArgumentList {
  public:
    ArgumentList(std::string programPath, std::vector<std::string> arguments);

    // The process's own arguments come from the platform: platform::ProcessArguments.

    // A command line split by the Windows rule (command_line.h); its first element is the
    // program. The Windows backend reads its process's arguments this way.
    static ArgumentList FromWindowsCommandLine(std::string_view commandLine);

    // Number of arguments, the program's own path not counted.
    int Count() const { return static_cast<int>(arguments_.size()); }

    // The argument at `position`; 0 is the program's path; a position past the end (or
    // negative) reads as empty text.
    const std::string& At(int position) const;

  private:
    std::string programPath_;
    std::vector<std::string> arguments_;
};

}  // namespace common
