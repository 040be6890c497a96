#include "platform/whole_file.h"

#include <cstring>
#include <limits>

#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/system_error.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

using Piece = std::span<const std::byte>;

// The most one ReadFile call is asked to read.
constexpr std::size_t kMaxRead = std::size_t{1} << 30;

}  // namespace

FileContents ReadWholeFile(const std::string& path, FileOrigin origin) {
    win32::CheckInjectedFault("open", path);
    const bool ownTemporary = origin == FileOrigin::OwnTemporary;
    // Read with every kind of sharing, as a program that takes no locks would on Linux; only an
    // opener that shares nothing keeps it out. A folder is refused by the system (access denied).
    // A temporary's link is opened as itself, to be refused.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                        (ownTemporary ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const win32::UniqueHandle file(
        ::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, flags, nullptr));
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

    // Room for one byte more than the size says, so that the read that finds the end of a
    // regular file needs no second buffer; anything else (a pipe) grows as it is read.
    std::size_t capacity = 65536 + 1;
    LARGE_INTEGER size{};
    if (::GetFileType(file.Get()) == FILE_TYPE_DISK && ::GetFileSizeEx(file.Get(), &size) &&
        size.QuadPart > 0) {
        capacity = static_cast<std::size_t>(size.QuadPart) + 1;
    }
    FileContents contents{AllocateFileBuffer(capacity), 0};
    for (;;) {
        if (contents.size == capacity) {
            capacity *= 2;
            FileBuffer larger = AllocateFileBuffer(capacity);
            std::memcpy(larger.get(), contents.data.get(), contents.size);
            contents.data = std::move(larger);
        }
        win32::CheckInjectedFault("read", path);
        const auto ask = static_cast<DWORD>(std::min(capacity - contents.size, kMaxRead));
        DWORD got = 0;
        if (!::ReadFile(file.Get(), contents.data.get() + contents.size, ask, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            // A pipe whose writer has closed ends this way.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
            throw win32::FileError(error, "read", path);
        }
        if (got == 0) break;
        contents.size += got;
    }
    return contents;
}

void ReplaceFileAtomically(const std::string& path, std::span<const Piece> pieces,
                           Durability durability) {
    if (path.empty()) throw OsError(ErrorPathNotFound, "replace a file: no file name given");
    FileReplacement replacement(path, "." + ExtractNamePart(path) + ".", "");
    replacement.TakePermissionsOfTarget();
    std::int64_t offset = 0;
    for (const Piece piece : pieces) {
        replacement.Temporary().WriteExactAt(offset, piece);
        offset += static_cast<std::int64_t>(piece.size());
    }
    replacement.Commit(durability);
}

}  // namespace platform
