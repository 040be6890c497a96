#pragma once

#include <string>
#include <string_view>

namespace common {

// Text inside both programs is UTF-8. These convert at the edges: arguments, and the code pages
// and UTF-16 that legacy workbooks store.

bool IsValidUtf8(std::string_view bytes);

// An argument as the operating system passed it: valid UTF-8 stays as it is; anything else is
// taken for Windows-1251 bytes, the encoding the hosts have always used.
std::string ArgumentToUtf8(std::string_view raw);

// UTF-8 to the single- or double-byte Windows code page `codePage` (1251, 1252, 932 ...).
// A character the code page cannot hold becomes '?'. Throws std::invalid_argument for a code
// page this system cannot convert.
std::string Utf8ToCodePage(std::string_view utf8, int codePage);

// Bytes in the Windows code page `codePage` to UTF-8; bytes without a meaning there become
// U+FFFD. Throws std::invalid_argument for a code page this system cannot convert.
std::string CodePageToUtf8(std::string_view bytes, int codePage);

// UTF-8 <-> UTF-16. Malformed input (bad UTF-8, unpaired surrogates) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace common
