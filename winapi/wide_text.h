#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// The programs' text is UTF-8; the system's wide functions take UTF-16. A path that is not valid
// UTF-8 names no file: it is refused with OsError rather than turned into another name.
std::wstring WidePath(std::string_view utf8Path);

// UTF-16 from the system (a command line, a message) as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

// Any UTF-8 text (a message for the user) as UTF-16; malformed sequences become U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);

}  // namespace platform::win32
