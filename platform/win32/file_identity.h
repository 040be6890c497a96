#pragma once

#include <string>

#include "platform/file_backend.h"
#include "platform/os_error.h"
#include "winapi/unique_handle.h"
#include "winapi/wide_text.h"
#include "winapi/windows_api.h"

namespace platform::win32 {

// How ReadNamedInformation examines a link: the file layer's own choice.
using platform::Links;

// A file's identity on Windows is its volume's serial number and its index on that volume, which
// a rename keeps; two names lead to the same file when both agree.
inline bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The same as the file layer's identity.
inline FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// The same for a file examined by its name and a file examined through a handle opened earlier.
// Wine reports the volume serial number 0 through a handle whose file has been renamed since it
// was opened (the recorder renames its temporary while it holds it); the file index alone then
// decides. The names compared this way are in the folder where the handle's file was created,
// and a link there is examined as itself (Links::Own), so both are on one volume.
inline bool NamedIsOpenFile(const BY_HANDLE_FILE_INFORMATION& named,
                            const BY_HANDLE_FILE_INFORMATION& opened) {
    if (opened.dwVolumeSerialNumber != 0) return SameFile(named, opened);
    return named.nFileIndexHigh == opened.nFileIndexHigh &&
           named.nFileIndexLow == opened.nFileIndexLow;
}

// Reads the information of the file at `path` into `information` and returns ERROR_SUCCESS, or
// returns the system's error (ERROR_INVALID_NAME for a path that is not valid UTF-8). Only the
// attributes are read, with every kind of sharing: no other opener is disturbed, and a file that
// an opener shares with nobody can still be examined. Folders are examined too.
inline DWORD ReadNamedInformation(const std::string& path, Links links,
                                  BY_HANDLE_FILE_INFORMATION& information) noexcept {
    std::wstring wide;
    try {
        wide = WidePath(path);
    } catch (...) {
        return ERROR_INVALID_NAME;
    }
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (links == Links::Own ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const UniqueHandle handle(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle.IsOpen()) return ::GetLastError();
    if (!::GetFileInformationByHandle(handle.Get(), &information)) return ::GetLastError();
    return ERROR_SUCCESS;
}

// True for the errors that say there is no file at a path (rather than that it cannot be
// examined).
inline bool NoSuchFile(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

// Refuses (ErrorAccessDenied) what a temporary file of ours never is: a link (a symbolic link,
// a junction or any other reparse point, opened as itself) or a file that has another name too,
// which someone who may write the folder could have linked in its place.
inline void ExpectOwnFile(const BY_HANDLE_FILE_INFORMATION& information, const std::string& path) {
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        throw OsError(ErrorAccessDenied, "open \"" + path + "\": a symbolic link");
    }
    if (information.nNumberOfLinks != 1) {
        throw OsError(ErrorAccessDenied, "open \"" + path + "\": not a temporary file of ours");
    }
}

}  // namespace platform::win32
