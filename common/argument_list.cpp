#include "common/argument_list.h"

#include "common/command_line.h"
#include "common/text.h"

namespace common {

namespace {
const std::string kEmpty;
}

ArgumentList::ArgumentList(std::string programPath, std::vector<std::string> arguments)
    : programPath_(std::move(programPath)), arguments_(std::move(arguments)) {
    std::erase_if(arguments_, [](const std::string& a) { return a.empty(); });
}

ArgumentList ArgumentList::FromMain(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(ArgumentToUtf8(argv[i]));
    return ArgumentList(argc > 0 ? ArgumentToUtf8(argv[0]) : std::string(), std::move(arguments));
}

ArgumentList ArgumentList::FromWindowsCommandLine(std::string_view commandLine) {
    std::vector<std::string> elements = SplitWindowsCommandLine(commandLine);
    if (elements.empty()) return ArgumentList({}, {});
    std::string program = std::move(elements.front());
    elements.erase(elements.begin());
    return ArgumentList(std::move(program), std::move(elements));
}

const std::string& ArgumentList::At(int position) const {
    if (position == 0) return programPath_;
    if (position < 0 || position > Count()) return kEmpty;
    return arguments_[static_cast<std::size_t>(position - 1)];
}

}  // namespace common
