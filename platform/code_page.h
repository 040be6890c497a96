#pragma once

#include <string>
#include <string_view>

namespace platform {

// Conversion between UTF-8, the programs' own text, and the Windows code pages that legacy
// workbooks and hosts use, each named by its Windows number (1251, 1252, 1258, 932 ...).
// Code pages that keep a state between characters (1258 composes a base letter with the mark
// after it) are converted to the end: nothing is held back.

// UTF-8 to the code page `codePage`. A character the code page cannot hold, and malformed UTF-8,
// becomes '?'. Throws std::invalid_argument for a code page this system cannot convert.
std::string Utf8ToCodePage(std::string_view utf8, int codePage);

// Bytes in the code page `codePage` to UTF-8; bytes without a meaning there become U+FFFD.
// Throws std::invalid_argument for a code page this system cannot convert.
std::string CodePageToUtf8(std::string_view bytes, int codePage);

}  // namespace platform
