/*
 * Keeps the program path apart from the arguments and serves both by position. Empty arguments are
 * dropped at construction, whichever way the list is built.
 */
#include "common/argument_list.h"

#include "common/command_line.h"

namespace common {

namespace {
// At returns a reference, so its empty result must outlive the call.
const std::string kEmpty;
}

ArgumentList::ArgumentList(std::string programPath, std::vector<std::string> arguments)
    : programPath_(std::move(programPath)), arguments_(std::move(arguments)) {
    // Removal renumbers what follows: "a", "", "b" gives Count() 2 and At(2) "b".
    std::erase_if(arguments_, [](const std::string& a) { return a.empty(); });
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
