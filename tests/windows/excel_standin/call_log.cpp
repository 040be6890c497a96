#include "tests/windows/excel_standin/call_log.h"

#include <stdexcept>
#include <string>

#include "tests/windows/excel_standin/environment_value.h"
#include "tests/windows/excel_standin/standin_clsid.h"
#include "winapi/wide_text.h"

namespace excel_standin {

namespace {

// A local server started by COM on Windows does not inherit its client's environment; tests can
// name the log in the registration instead.
std::wstring RegisteredLogPath() {
    std::wstring key = L"CLSID\\" + platform::win32::WideFromUtf8(kClsidText);
    DWORD bytes = 0;
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"LogFile", RRF_RT_REG_SZ, nullptr, nullptr,
                       &bytes) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"LogFile", RRF_RT_REG_SZ, nullptr,
                       value.data(), &bytes) != ERROR_SUCCESS) {
        return {};
    }
    value.resize(bytes / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

}  // namespace

std::shared_ptr<CallLog> CallLog::Open() {
    std::wstring path = EnvironmentValue(L"LEDGRA_STANDIN_LOG");
    if (path.empty()) path = RegisteredLogPath();
    if (path.empty()) return std::make_shared<CallLog>(INVALID_HANDLE_VALUE);
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("the stand-in's log '" + platform::win32::Utf8FromWide(path) +
                                 "' cannot be opened (error " + std::to_string(::GetLastError()) +
                                 ")");
    }
    return std::make_shared<CallLog>(file);
}

CallLog::~CallLog() {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
}

// Several processes may share one log (a client with an in-process server, local servers side by
// side). Append access alone does not keep their lines apart under Wine (two lines written at
// once can land at the same offset), so each line is written at the end of the file under an
// exclusive lock on a byte far beyond any log's size.
void CallLog::Write(std::string_view line) {
    if (file_ == INVALID_HANDLE_VALUE) return;
    std::string record(line);
    record += '\n';
    OVERLAPPED lockRange{};
    lockRange.OffsetHigh = 0x40000000;
    if (!::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockRange)) return;
    DWORD written = 0;
    if (::SetFilePointerEx(file_, LARGE_INTEGER{}, nullptr, FILE_END)) {
        ::WriteFile(file_, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    }
    ::UnlockFileEx(file_, 0, 1, 0, &lockRange);
}

}  // namespace excel_standin
