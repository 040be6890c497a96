#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// Splits a Windows command line into its elements, the program's own path first:
// - every character with a code from 1 to 32 separates elements;
// - a double-quoted stretch may open and close anywhere inside an element; it belongs to that
//   element and its quotes are dropped; an unclosed quote runs to the end of the line;
// - an element that consists only of empty quotes is skipped, so no empty element exists;
// - there is no way to pass a literal double quote.
std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine);

// The command line that SplitWindowsCommandLine splits back into exactly `elements`: an element
// holding a separator is enclosed in double quotes, any other stands as it is, and one blank
// separates elements. Throws std::invalid_argument for what the rule cannot carry: an empty
// element, a double quote or a NUL character.
std::string JoinWindowsCommandLine(const std::vector<std::string>& elements);

}  // namespace common
