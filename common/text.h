#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Text inside both programs is UTF-8. These are the conversions that need no code page: UTF-16,
// which BIFF8 workbooks and Windows' wide functions use, and UTF-8 itself. Code pages are the
// platform's (platform/code_page.h).

bool IsValidUtf8(std::string_view bytes);

// The code point of the UTF-8 sequence at `pos`, advancing `pos` past it. A malformed sequence
// reads as U+FFFD and counts one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// UTF-8 <-> UTF-16. Malformed input (bad UTF-8, unpaired surrogates) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace common
