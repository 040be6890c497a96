/*
 * Splits a Windows command line into elements and joins elements back into one. Both directions
 * share IsSeparator, so joining quotes exactly the elements that splitting would otherwise break
 * apart.
 */
#include "common/command_line.h"

#include <algorithm>
#include <stdexcept>

namespace common {

namespace {

bool IsSeparator(char c) {
    const auto code = static_cast<unsigned char>(c);
    // NUL is excluded because it ends the line instead of separating elements.
    return code >= 1 && code <= 32;
}

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine) {
    std::vector<std::string> elements;
    std::size_t pos = 0;
    const std::size_t end = commandLine.size();
    while (true) {
        while (pos < end && IsSeparator(commandLine[pos])) ++pos;
        if (pos >= end || commandLine[pos] == '\0') break;
        std::string element;
        bool inQuotes = false;
        while (pos < end && commandLine[pos] != '\0') {
            const char c = commandLine[pos];
            if (c == '"') {
                // A quote only toggles the state and is not copied, so a"b c"d becomes the single
                // element ab cd.
                inQuotes = !inQuotes;
            } else if (!inQuotes && IsSeparator(c)) {
                break;
            } else {
                element += c;
            }
            ++pos;
        }
        // A bare "" reaches here with nothing collected and is dropped.
        if (!element.empty()) elements.push_back(std::move(element));
    }
    return elements;
}

std::string JoinWindowsCommandLine(const std::vector<std::string>& elements) {
    std::string line;
    for (const std::string& element : elements) {
        if (element.empty()) {
            throw std::invalid_argument("a Windows command line cannot carry an empty argument");
        }
        // The explicit length 2 keeps the NUL in the search set; without it the set would end at
        // the quote.
        if (element.find_first_of(std::string_view("\"\0", 2)) != std::string::npos) {
            throw std::invalid_argument(
                "a Windows command line cannot carry a double quote or a "
                "NUL character: " +
                element);
        }
        if (!line.empty()) line += ' ';
        const bool quoted = std::any_of(element.begin(), element.end(), IsSeparator);
        if (quoted) line += '"';
        line += element;
        if (quoted) line += '"';
    }
    return line;
}

}  // namespace common
