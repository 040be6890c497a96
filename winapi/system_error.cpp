/*
 * Turns Windows error codes into OsError objects with readable text. FileError adds the quoted
 * path and passes on to SystemError, which joins the operation, the system's message and the
 * translated code.
 */
#include "winapi/system_error.h"

#include <string_view>

#include "winapi/wide_text.h"
#include "winapi/windows_api.h"

namespace platform::win32 {

std::string SystemText(unsigned long systemError) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer; LocalFree must release it.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, systemError, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return "system error " + std::to_string(systemError);
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.remove_suffix(1);
    }
    // The view points into the system's buffer, so the text is converted before that is freed.
    std::string utf8 = Utf8FromWide(text);
    ::LocalFree(buffer);
    return utf8;
}

int ErrorCodeFromSystem(unsigned long systemError) {
    switch (systemError) {
        case ERROR_ALREADY_EXISTS:
            return ErrorFileExists;
        default:
            return static_cast<int>(systemError);
    }
}

OsError SystemError(unsigned long systemError, const std::string& operation) {
    return OsError(ErrorCodeFromSystem(systemError), operation + ": " + SystemText(systemError));
}

OsError FileError(unsigned long systemError, const std::string& operation,
                  const std::string& path) {
    return SystemError(systemError, operation + " \"" + path + "\"");
}

}  // namespace platform::win32
