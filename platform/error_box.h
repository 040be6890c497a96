#pragma once

#include <string>

namespace platform {

// The error box's text: `text` with a full stop added when its last character's code is above
// that of the full stop.
std::string ErrorBoxText(const std::string& text);

// The error box as one line of text: "<program>: <text>", the text as ErrorBoxText gives it.
std::string ErrorBoxLine(const std::string& programName, const std::string& text);

// Shows an error to the user and returns when it has been seen (backend): on Linux ErrorBoxLine
// on standard error; on Windows a modal message box titled `programName` showing ErrorBoxText.
void ShowErrorBox(const std::string& programName, const std::string& text);

}  // namespace platform
