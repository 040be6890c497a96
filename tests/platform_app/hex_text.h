#pragma once

#include <string>

// A text's bytes as lower-case hexadecimal: how the child process prints each argument it was
// given, so that the test compares bytes that no console or pipe has altered.
inline std::string Hex(const std::string& text) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        hex += Digits[byte >> 4];
        hex += Digits[byte & 15];
    }
    return hex;
}
