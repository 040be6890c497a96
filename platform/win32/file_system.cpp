#include "platform/file_system.h"

#include <array>
#include <utility>

#include "platform/os_error.h"
#include "platform/win32/system_error.h"
#include "platform/win32/unique_file.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

using win32::FileError;
using win32::UniqueHandle;
using win32::WidePath;

std::string FolderPrefix(const std::string& folder) {
    if (folder.empty()) return {};
    if (folder.back() == PathSeparator || folder.back() == '/') return folder;
    return folder + PathSeparator;
}

// Six characters for a unique name, from the system's random source.
std::string RandomNameCharacters() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> bytes{};
    const NTSTATUS status = ::BCryptGenRandom(
        nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        throw OsError(static_cast<int>(status), "random name for a temporary file: no randomness");
    }
    std::string characters;
    for (unsigned char byte : bytes) characters += kAlphabet[byte % (sizeof kAlphabet - 1)];
    return characters;
}

// Identity of the file at `path`: volume serial number and file index. False when it cannot be
// opened for its attributes (it does not exist, or the system refuses).
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
    std::wstring wide;
    try {
        wide = WidePath(path);
    } catch (const OsError&) {
        return false;
    }
    // Only the attributes are read, with every kind of sharing: no other opener is disturbed.
    const UniqueHandle handle(::CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.IsOpen() && ::GetFileInformationByHandle(handle.Get(), &information);
}

}  // namespace

bool FileExists(const std::string& path) {
    try {
        const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    } catch (const OsError&) {
        return false;
    }
}

void DeleteFile(const std::string& path) {
    if (!::DeleteFileW(WidePath(path).c_str())) throw FileError(::GetLastError(), "delete", path);
}

bool TryDeleteFile(const std::string& path) noexcept {
    try {
        return ::DeleteFileW(WidePath(path).c_str()) != 0;
    } catch (...) {
        return false;
    }
}

void RenameNoReplace(const std::string& from, const std::string& to) {
    // MoveFileW never replaces an existing target.
    if (!::MoveFileW(WidePath(from).c_str(), WidePath(to).c_str())) {
        throw FileError(::GetLastError(), "rename to \"" + to + "\"", from);
    }
}

void RenameReplacing(const std::string& from, const std::string& to) {
    if (!::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw FileError(::GetLastError(), "rename to \"" + to + "\"", from);
    }
}

bool IsSameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (!FileIdentity(a, first) || !FileIdentity(b, second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// A rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns; folders have nothing
// further to flush.
void FlushFolder(const std::string&) {}

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             const std::string& suffix) {
    return win32::CreateUniqueFileNamed(FolderPrefix(folder) + prefix, suffix, MaxPathLength).path;
}

win32::CreatedFile win32::CreateUniqueFileNamed(const std::string& start, const std::string& suffix,
                                                std::size_t maxLength) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string path = start + RandomNameCharacters() + suffix;
        const std::wstring wide = WidePath(path);
        // The limit counts characters as the system does: UTF-16 code units.
        if (wide.size() > maxLength) {
            throw OsError(ErrorFilenameTooLong, "create \"" + path + "\": path too long");
        }
        UniqueHandle handle(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle.IsOpen()) return {std::move(handle), std::move(path)};
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            throw FileError(error, "create", path);
        }
    }
    throw OsError(ErrorFileExists, "create a unique name beginning \"" + start + "\": all taken");
}

}  // namespace platform
