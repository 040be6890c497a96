// Files with Windows' own share modes: what the Linux backend imitates with flock, CreateFileW
// does itself.
#include "platform/file.h"

#include <algorithm>
#include <utility>

#include "platform/os_error.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/native_file.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

using win32::CheckInjectedFault;
using win32::FileError;
using win32::UniqueHandle;

HANDLE HandleOf(const File& file) { return NativeFileAccess::Handle(file); }

// The byte that carries the run lock: far beyond any size a file of ours can reach (2^62).
constexpr DWORD kRunLockOffsetLow = 0;
constexpr DWORD kRunLockOffsetHigh = DWORD{1} << 30;

// The most one ReadFile or WriteFile call is asked to move.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

struct ModeTraits {
    DWORD access;       // GENERIC_READ, or GENERIC_READ | GENERIC_WRITE
    DWORD sharing;      // what other openers may do meanwhile
    DWORD disposition;  // OPEN_EXISTING, or OPEN_ALWAYS / CREATE_NEW for the modes that create
    bool ownFileOnly;   // only a file with one name, not reached through a link
};

constexpr DWORD kReadWriteSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A temporary may also be renamed, replaced or deleted while it is open, as on Linux: a run
// keeps the temporary it created open while the workbook is saved over it or it is set aside.
constexpr DWORD kTemporarySharing = kReadWriteSharing | FILE_SHARE_DELETE;

ModeTraits TraitsOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::ExclusiveRead:
            return {GENERIC_READ, 0, OPEN_EXISTING, false};
        case OpenMode::ClaimCreate:
        case OpenMode::MoverDestination:
            // Never CREATE_ALWAYS: the contents go only once the caller may let them go.
            return {GENERIC_READ | GENERIC_WRITE, kReadWriteSharing, OPEN_ALWAYS, false};
        case OpenMode::TempWrite:
            return {GENERIC_READ | GENERIC_WRITE, kTemporarySharing, OPEN_ALWAYS, true};
        case OpenMode::TempCreateNew:
            return {GENERIC_READ | GENERIC_WRITE, kTemporarySharing, CREATE_NEW, true};
        case OpenMode::TempRead:
            return {GENERIC_READ, kTemporarySharing, OPEN_EXISTING, true};
        case OpenMode::MoverSource:
            return {GENERIC_READ | GENERIC_WRITE, kReadWriteSharing, OPEN_EXISTING, false};
    }
    return {GENERIC_READ, 0, OPEN_EXISTING, false};
}

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return position;
}

void SetSize(HANDLE handle, std::int64_t size, const std::string& path) {
    LARGE_INTEGER end{};
    end.QuadPart = size;
    if (!::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
        throw FileError(::GetLastError(), "truncate", path);
    }
}

// The information of an open file; throws OsError.
BY_HANDLE_FILE_INFORMATION InformationOf(HANDLE handle, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) {
        throw FileError(::GetLastError(), "examine", path);
    }
    return information;
}

}  // namespace

File::File(const std::string& path, OpenMode mode, Truncation truncation) : path_(path) {
    CheckInjectedFault("open", path);
    const ModeTraits traits = TraitsOf(mode);
    // The temporary modes open a link as itself, so that it can be refused rather than followed.
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (traits.ownFileOnly ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    UniqueHandle handle(::CreateFileW(win32::WidePath(path).c_str(), traits.access, traits.sharing,
                                      nullptr, traits.disposition, flags, nullptr));
    if (!handle.IsOpen()) {
        throw FileError(::GetLastError(), traits.disposition == OPEN_EXISTING ? "open" : "create",
                        path);
    }
    // OPEN_ALWAYS reports a file that was already there this way.
    const bool existed =
        traits.disposition != OPEN_ALWAYS || ::GetLastError() == ERROR_ALREADY_EXISTS;

    if (::GetFileType(handle.Get()) != FILE_TYPE_DISK) {
        throw OsError(ErrorAccessDenied, "open \"" + path + "\": not a regular file");
    }
    const bool writes = (traits.access & GENERIC_WRITE) != 0;
    if (traits.ownFileOnly || (writes && existed)) {
        const BY_HANDLE_FILE_INFORMATION information = InformationOf(handle.Get(), path);
        if (traits.ownFileOnly) win32::ExpectOwnFile(information, path);
        // The system refuses to write to a read-only file, but not every system that runs
        // Windows programs does so for every user: the attribute is tested here too.
        if (writes && existed && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            throw OsError(ErrorAccessDenied, "open \"" + path + "\": the file is read-only");
        }
    }
    // The sharing was granted with the open: only now may the previous contents go.
    if (traits.disposition == OPEN_ALWAYS && truncation == Truncation::Immediate) {
        CheckInjectedFault("truncate", path);
        SetSize(handle.Get(), 0, path);
    }
    native_ = std::make_unique<NativeFile>(NativeFile{std::move(handle)});
}

File::File() = default;

File::~File() = default;

File::File(File&& other) noexcept = default;

File& File::operator=(File&& other) noexcept = default;

std::int64_t File::Size() const {
    CheckInjectedFault("size of", path_);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(HandleOf(*this), &size)) {
        throw FileError(::GetLastError(), "size of", path_);
    }
    return size.QuadPart;
}

void File::ReadExactAt(std::int64_t offset, std::span<std::byte> into) const {
    CheckInjectedFault("read", path_);
    std::size_t done = 0;
    while (done < into.size()) {
        const auto ask = static_cast<DWORD>(std::min(into.size() - done, kMaxTransfer));
        OVERLAPPED position = At(offset + static_cast<std::int64_t>(done));
        DWORD count = 0;
        if (!::ReadFile(HandleOf(*this), into.data() + done, ask, &count, &position)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_HANDLE_EOF) throw FileError(error, "read", path_);
            count = 0;
        }
        if (count == 0) {
            throw OsError(ErrorHandleEof, "read \"" + path_ + "\": end of file after " +
                                              std::to_string(done) + " of " +
                                              std::to_string(into.size()) + " bytes");
        }
        done += count;
    }
}

void File::WriteExactAt(std::int64_t offset, std::span<const std::byte> from) {
    bool shortWrite = CheckInjectedFault("write", path_);
    std::size_t done = 0;
    while (done < from.size()) {
        DWORD ask = static_cast<DWORD>(std::min(from.size() - done, kMaxTransfer));
        if (std::exchange(shortWrite, false)) ask = win32::ShortenedWrite(ask);
        OVERLAPPED position = At(offset + static_cast<std::int64_t>(done));
        DWORD count = 0;
        if (!::WriteFile(HandleOf(*this), from.data() + done, ask, &count, &position)) {
            throw FileError(::GetLastError(), "write", path_);
        }
        if (count == 0) {
            throw OsError(ErrorDiskFull, "write \"" + path_ + "\": only " + std::to_string(done) +
                                             " of " + std::to_string(from.size()) +
                                             " bytes written");
        }
        done += count;
    }
}

void File::Truncate(std::int64_t size) {
    CheckInjectedFault("truncate", path_);
    SetSize(HandleOf(*this), size, path_);
}

void File::FlushToDisk() {
    CheckInjectedFault("flush", path_);
    if (!::FlushFileBuffers(HandleOf(*this))) throw FileError(::GetLastError(), "flush", path_);
}

// The system has no call to start writing a range without waiting for it.
void File::StartFlushToDisk(std::int64_t, std::int64_t) noexcept {}

// A file's access rights come from its folder; there are no permission bits to copy.
void File::CopyPermissionsFrom(const File&) { CheckInjectedFault("set access of", path_); }

bool File::TryTakeRunLock() {
    CheckInjectedFault("take the run lock of", path_);
    OVERLAPPED position{};
    position.Offset = kRunLockOffsetLow;
    position.OffsetHigh = kRunLockOffsetHigh;
    if (::LockFileEx(HandleOf(*this), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &position)) {
        return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
    throw FileError(error, "take the run lock of", path_);
}

void File::Close() {
    if (!native_) return;
    // A failed close releases the handle all the same, so an injected failure does too.
    const bool fails = FileFaultDue("close", path_);
    const HANDLE handle = native_->handle.Release();
    native_.reset();
    // Closing the handle also releases the run lock it holds.
    if (!::CloseHandle(handle)) throw FileError(::GetLastError(), "close", path_);
    if (fails) throw FileError(win32::InjectedSystemError(), "close", path_);
}

}  // namespace platform
