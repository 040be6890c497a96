#pragma once

// The class identifier of the test-only "Excel.Application" stand-in. CMakeLists.txt reads the
// text below to write the registration files, so it stays the one place the identifier is kept.
#include <string_view>

#include "tests/windows/excel_standin/com_api.h"

namespace excel_standin {

inline constexpr std::string_view kClsidText = "{9B380788-31EE-4393-B51A-D817211F6962}";
inline constexpr std::string_view kProgId = "Excel.Application";

namespace detail {

constexpr unsigned long HexValue(std::string_view digits) {
    unsigned long value = 0;
    for (char digit : digits) {
        value *= 16;
        if (digit >= '0' && digit <= '9') {
            value += static_cast<unsigned long>(digit - '0');
        } else if (digit >= 'A' && digit <= 'F') {
            value += static_cast<unsigned long>(digit - 'A' + 10);
        } else {
            throw "a class identifier holds upper-case hexadecimal digits only";
        }
    }
    return value;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as a GUID, at compile time.
constexpr GUID GuidFromText(std::string_view text) {
    GUID guid{};
    guid.Data1 = HexValue(text.substr(1, 8));
    guid.Data2 = static_cast<unsigned short>(HexValue(text.substr(10, 4)));
    guid.Data3 = static_cast<unsigned short>(HexValue(text.substr(15, 4)));
    guid.Data4[0] = static_cast<unsigned char>(HexValue(text.substr(20, 2)));
    guid.Data4[1] = static_cast<unsigned char>(HexValue(text.substr(22, 2)));
    for (int i = 0; i < 6; ++i) {
        guid.Data4[2 + i] = static_cast<unsigned char>(HexValue(text.substr(25 + 2 * i, 2)));
    }
    return guid;
}

}  // namespace detail

inline constexpr CLSID kClsid = detail::GuidFromText(kClsidText);

}  // namespace excel_standin
