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

}  // namespace common
