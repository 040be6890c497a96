/*
 * Turns main's argc and argv into an ArgumentList, keeping the program's own name apart from what
 * follows it. Unless the text is wanted as given, elements that aren't valid UTF-8 are converted
 * from one fixed code page.
 */
#include "platform/process_arguments.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/code_page.h"

namespace platform {

namespace {

constexpr int HostsCodePage = 1251;

std::string Read(std::string_view raw, ArgumentText text) {
    // UTF-8 is tested first, so plain ASCII passes through unchanged.
    if (text == ArgumentText::AsGiven || common::IsValidUtf8(raw)) return std::string(raw);
    return CodePageToUtf8(raw, HostsCodePage);
}

}  // namespace

common::ArgumentList ProcessArguments(int argc, const char* const* argv, ArgumentText text) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(Read(argv[i], text));
    // The list drops the empty elements.
    return common::ArgumentList(argc > 0 ? Read(argv[0], text) : std::string(),
                                std::move(arguments));
}

}  // namespace platform
