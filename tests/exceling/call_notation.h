#pragma once

// How the call log writes an argument's value (see excel_calls.h). The test's Excel stand-in
// writes it from the VARIANTs it receives, the Linux model of Excel's objects from the recorder's
// own arguments; both must write the same line for the same call.
#include <cstdio>
#include <string>
#include <string_view>

namespace call_notation {

// A text in double quotes, UTF-8 as it is, except that '%', '"' and the control characters are
// written as '%' and two hexadecimal digits: a logged text never spans lines, and a quote in the
// log always opens or closes a text.
inline std::string QuotedText(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '%' || c == '"' || byte < 0x20 || byte == 0x7F) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

// A boolean as Basic writes it.
inline std::string BooleanWord(bool value) { return value ? "True" : "False"; }

}  // namespace call_notation
