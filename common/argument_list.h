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

    // Linux: argv without its empty elements; an argument that is not valid UTF-8 is read as
    // Windows-1251 bytes and converted to UTF-8.
    static ArgumentList FromMain(int argc, const char* const* argv);

    // Windows: the command line split by the Windows rule; its first element is the program.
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
