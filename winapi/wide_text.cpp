/*
 * Converts between UTF-8 and the UTF-16 of the Windows wide functions: paths go straight to the
 * system call and fail on malformed input, while other text goes through the common converters.
 */
#include "winapi/wide_text.h"

#include <climits>

#include "common/text.h"
#include "platform/os_error.h"
#include "winapi/windows_api.h"

namespace platform::win32 {

// wchar_t is 16 bits wide on Windows: the wide functions' strings are UTF-16 code units.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring WidePath(std::string_view utf8Path) {
    // MultiByteToWideChar fails on a length of zero, so without this an empty path would be
    // reported as invalid UTF-8.
    if (utf8Path.empty()) return {};
    if (utf8Path.size() > INT_MAX) {
        throw OsError(ERROR_FILENAME_EXCED_RANGE,
                      "path of " + std::to_string(utf8Path.size()) + " bytes");
    }
    const int length = static_cast<int>(utf8Path.size());
    // With no output buffer the call only measures: the 6 bytes of "é.txt" give 5. The explicit
    // length means no terminator is counted.
    const int needed =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), length, nullptr, 0);
    if (needed <= 0) {
        throw OsError(ERROR_INVALID_NAME,
                      "path \"" + std::string(utf8Path) + "\": not valid UTF-8 text");
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), length, wide.data(),
                          needed);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
    return common::Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::wstring WideFromUtf8(std::string_view utf8) {
    const std::u16string utf16 = common::Utf8ToUtf16(utf8);
    return std::wstring(reinterpret_cast<const wchar_t*>(utf16.data()), utf16.size());
}

}  // namespace platform::win32
