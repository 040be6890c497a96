#include "platform/error_box.h"

#include <cstdio>

#include "winapi/wide_text.h"
#include "winapi/windows_api.h"

namespace platform {

// A modal message box with the stop sign and one OK button, titled with the program's name. Where
// no box can be shown (no desktop to show it on), the error goes to standard error instead, as
// on Linux, so that it is not lost.
void ShowErrorBox(const std::string& programName, const std::string& text) {
    const std::wstring caption = win32::WideFromUtf8(programName);
    const std::wstring message = win32::WideFromUtf8(ErrorBoxText(text));
    const int answer = ::MessageBoxW(nullptr, message.c_str(), caption.c_str(),
                                     MB_ICONSTOP | MB_OK | MB_TASKMODAL);
    if (answer > 0) return;
    const std::string line = ErrorBoxLine(programName, text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
