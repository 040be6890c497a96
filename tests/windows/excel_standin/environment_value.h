#pragma once

#include <string>

#include "tests/windows/excel_standin/com_api.h"

namespace excel_standin {

// The value of the environment variable `name`; empty when it is not set. A test chooses how the
// stand-in behaves through its own environment, which Wine passes on to both kinds of server.
inline std::wstring EnvironmentValue(const wchar_t* name) {
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

}  // namespace excel_standin
