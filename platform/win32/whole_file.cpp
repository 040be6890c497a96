// Whole files on Windows: the open for reading one from start to end, and its reads.
#include "platform/whole_file.h"

#include <algorithm>

#include "platform/file_backend.h"
#include "platform/os_error.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/native_file.h"
#include "winapi/system_error.h"
#include "winapi/unique_handle.h"
#include "winapi/wide_text.h"
#include "winapi/windows_api.h"

namespace platform {

namespace {

// The most one ReadFile call is asked to read.
constexpr std::size_t kMaxRead = std::size_t{1} << 30;

}  // namespace

File backend::OpenWhole(const std::string& path, FileOrigin origin, std::size_t& knownSize) {
    const bool ownTemporary = origin == FileOrigin::OwnTemporary;
    // Read with every kind of sharing, as a program that takes no locks would on Linux; only an
    // opener that shares nothing keeps it out. A folder is refused by the system (access denied).
    // A temporary's link is opened as itself, to be refused.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                        (ownTemporary ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    win32::UniqueHandle file(::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file.IsOpen()) throw win32::FileError(::GetLastError(), "open", path);
    if (ownTemporary) {
        if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
            throw OsError(ErrorAccessDenied, "open \"" + path + "\": not a temporary file of ours");
        }
        BY_HANDLE_FILE_INFORMATION information{};
        if (!::GetFileInformationByHandle(file.Get(), &information)) {
            throw win32::FileError(::GetLastError(), "read", path);
        }
        win32::ExpectOwnFile(information, path);
    }
    knownSize = 0;
    LARGE_INTEGER size{};
    if (::GetFileType(file.Get()) == FILE_TYPE_DISK && ::GetFileSizeEx(file.Get(), &size) &&
        size.QuadPart > 0) {
        knownSize = static_cast<std::size_t>(size.QuadPart);
    }
    return AdoptFile(std::move(file), path);
}

std::size_t backend::ReadNext(File& file, std::span<std::byte> into) {
    const auto ask = static_cast<DWORD>(std::min(into.size(), kMaxRead));
    DWORD got = 0;
    if (!::ReadFile(win32::HandleOf(file), into.data(), ask, &got, nullptr)) {
        const DWORD error = ::GetLastError();
        // A pipe whose writer has closed ends this way.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        throw win32::FileError(error, "read", file.Path());
    }
    return got;
}

}  // namespace platform
