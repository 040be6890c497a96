// Code pages through the system's own converters, MultiByteToWideChar and WideCharToMultiByte,
// with UTF-16 in between.
#include "platform/code_page.h"

#include <climits>
#include <stdexcept>

#include "common/text.h"
#include "winapi/wide_text.h"
#include "winapi/windows_api.h"

namespace platform {

namespace {

constexpr std::string_view ReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// The system's number for a code page as workbooks name it: a few have numbers of their own there.
UINT SystemCodePage(int codePage) {
    switch (codePage) {
        case 367:
            return 20127;  // US-ASCII
        case 32768:
            return 10000;  // Mac Roman
        case 32769:
            return 1252;  // Windows Latin 1, as BIFF names it
        default:
            if (codePage <= 0) {
                throw std::invalid_argument("code page " + std::to_string(codePage) +
                                            " is not supported");
            }
            return static_cast<UINT>(codePage);
    }
}

UINT CheckedCodePage(int codePage) {
    const UINT system = SystemCodePage(codePage);
    if (system != CP_UTF8 && !::IsValidCodePage(system)) {
        throw std::invalid_argument("code page " + std::to_string(codePage) + " is not supported");
    }
    return system;
}

int CheckedLength(std::size_t size) {
    if (size > INT_MAX / 2) throw std::length_error("text too long to convert");
    return static_cast<int>(size);
}

// UTF-8 with every malformed sequence replaced by '?'.
std::string CleanUtf8(std::string_view utf8) {
    std::string clean;
    clean.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        const char32_t code = common::DecodeUtf8(utf8, pos);
        const std::string_view sequence = utf8.substr(start, pos - start);
        if (code == 0xFFFD && sequence != ReplacementUtf8) {
            clean += '?';
        } else {
            clean += sequence;
        }
    }
    return clean;
}

// The wide text in the code page; a character it cannot hold becomes '?', never a look-alike.
std::string WideToCodePage(std::wstring_view wide, UINT codePage) {
    if (wide.empty()) return {};
    const int length = CheckedLength(wide.size());
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    const char* defaultChar = "?";
    int needed = ::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0,
                                       defaultChar, nullptr);
    if (needed <= 0 &&
        (::GetLastError() == ERROR_INVALID_FLAGS || ::GetLastError() == ERROR_INVALID_PARAMETER)) {
        // Some code pages (the stateful and the symbol ones) take neither flags nor a default.
        flags = 0;
        defaultChar = nullptr;
        needed = ::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr,
                                       nullptr);
    }
    if (needed <= 0) {
        throw std::invalid_argument("code page " + std::to_string(codePage) +
                                    " cannot convert this text");
    }
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), needed, defaultChar,
                          nullptr);
    return bytes;
}

// Converts `bytes` from the code page to UTF-16 when every byte has a meaning there.
bool TryCodePageToWide(std::string_view bytes, UINT codePage, std::wstring& wide) {
    const int length = CheckedLength(bytes.size());
    const int needed =
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (needed <= 0) return false;
    wide.assign(static_cast<std::size_t>(needed), L'\0');
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(),
                                 needed) == needed;
}

}  // namespace

std::string Utf8ToCodePage(std::string_view utf8, int codePage) {
    const UINT system = CheckedCodePage(codePage);
    const std::string clean = CleanUtf8(utf8);
    if (system == CP_UTF8) return clean;
    return WideToCodePage(win32::WideFromUtf8(clean), system);
}

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
    const UINT system = CheckedCodePage(codePage);
    if (bytes.empty()) return {};
    std::wstring wide;
    if (TryCodePageToWide(bytes, system, wide)) return win32::Utf8FromWide(wide);

    // Some bytes have no meaning here: convert character by character (one byte, or two for a
    // lead byte of a double-byte code page), and put U+FFFD for each byte that fails.
    std::string out;
    out.reserve(bytes.size() * 2);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t width =
            pos + 1 < bytes.size() && ::IsDBCSLeadByteEx(system, static_cast<BYTE>(bytes[pos])) ? 2
                                                                                                : 1;
        if (TryCodePageToWide(bytes.substr(pos, width), system, wide)) {
            out += win32::Utf8FromWide(wide);
            pos += width;
        } else {
            out += ReplacementUtf8;
            pos += 1;
        }
    }
    return out;
}

}  // namespace platform
