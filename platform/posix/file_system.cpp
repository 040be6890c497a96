#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/os_error.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/native_file.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/unique_file.h"
#include "platform/power_cut.h"

namespace platform {

namespace {

using posix::CheckInjectedFault;
using posix::FileError;
using posix::UniqueFd;

#ifndef RENAME_NOREPLACE
constexpr unsigned kRenameNoReplace = 1;
#else
constexpr unsigned kRenameNoReplace = RENAME_NOREPLACE;
#endif

// renameat2 refusing an existing target, through the system call itself where the C library
// has no wrapper for it.
int RenameAt2NoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
    return static_cast<int>(
        ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kRenameNoReplace));
#else
    errno = ENOSYS;
    return -1;
#endif
}

std::string FolderPrefix(const std::string& folder) {
    if (folder.empty()) return {};
    if (folder.back() == PathSeparator) return folder;
    return folder + PathSeparator;
}

// The characters of a unique name, from the kernel's random source.
std::string RandomNameCharacters() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, UniqueNameCharacters> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, "random name for", "temporary file");
        }
        filled += static_cast<std::size_t>(count);
    }
    std::string characters;
    for (unsigned char byte : bytes) characters += kAlphabet[byte % (sizeof kAlphabet - 1)];
    return characters;
}

}  // namespace

bool FileExists(const std::string& path) {
    CheckInjectedFault("examine", path);
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return S_ISREG(status.st_mode);
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw FileError(errno, "examine", path);
}

void DeleteFile(const std::string& path) {
    CheckInjectedFault("delete", path);
    if (::unlink(path.c_str()) != 0) throw FileError(errno, "delete", path);
    RecordDelete(path);
}

bool TryDeleteFile(const std::string& path) noexcept {
    if (FileFaultDue("delete", path)) return false;
    if (::unlink(path.c_str()) != 0) return false;
    RecordDelete(path);
    return true;
}

void RenameNoReplace(const std::string& from, const std::string& to) {
    CheckInjectedFault("rename", from);
    if (RenameAt2NoReplace(from, to) == 0) {
        RecordRename(from, to);
        return;
    }
    if (errno != EINVAL && errno != ENOSYS)
        throw FileError(errno, "rename to \"" + to + "\"", from);
    // The file system cannot rename without replacing: a hard link refuses an existing target
    // just as well, and the old name is removed once the new one stands.
    if (::link(from.c_str(), to.c_str()) != 0) {
        throw FileError(errno, "rename to \"" + to + "\"", from);
    }
    if (::unlink(from.c_str()) != 0) throw FileError(errno, "remove after renaming", from);
    RecordRename(from, to);
}

void RenameReplacing(const std::string& from, const std::string& to) {
    CheckInjectedFault("rename", from);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw FileError(errno, "rename to \"" + to + "\"", from);
    }
    RecordRename(from, to);
}

namespace {

// The status of the file at `path`; false when there is none. Throws OsError when it cannot be
// examined for another reason.
bool StatusIfPresent(const std::string& path, struct stat& status) {
    CheckInjectedFault("examine", path);
    if (::stat(path.c_str(), &status) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw FileError(errno, "examine", path);
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (!StatusIfPresent(a, first) || !StatusIfPresent(b, second)) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void FlushFolder(const std::string& folder) {
    CheckInjectedFault("flush folder", folder);
    if (RecordFolderFlushInstead(folder)) return;
    const char* const name = folder.empty() ? "." : folder.c_str();
    const UniqueFd fd(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen()) throw FileError(errno, "open folder", folder);
    if (::fsync(fd.Get()) != 0) throw FileError(errno, "flush folder", folder);
}

File CreateUniqueFile(const std::string& folder, const std::string& prefix,
                      const std::string& suffix) {
    posix::CreatedFile created =
        posix::CreateUniqueFileNamed(FolderPrefix(folder) + prefix, suffix, MaxPathLength);
    try {
        return posix::AdoptCreatedFile(std::move(created.fd), created.path);
    } catch (...) {
        TryDeleteFile(created.path);
        throw;
    }
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    const char* const name = folder.empty() ? "." : folder.c_str();
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(name), &::closedir);
    if (!directory) throw FileError(errno, "list folder", folder);
    std::vector<std::string> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) {
            if (errno != 0) throw FileError(errno, "list folder", folder);
            return entries;
        }
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..") entries.push_back(entryName);
    }
}

bool NamesFile(const std::string& path, const File& file) {
    struct stat named {};
    struct stat opened {};
    return ::lstat(path.c_str(), &named) == 0 &&
           ::fstat(NativeFileAccess::Descriptor(file), &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool TryDeleteUnusedFile(const std::string& path) noexcept {
    const UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsOpen()) return false;
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
    // Every open of our programs holds a shared or an exclusive lock: an exclusive one of ours
    // is granted only when no such open is left.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
    // The name must still lead to the file that was found unused.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        return false;
    }
    if (::unlink(path.c_str()) != 0) return false;
    RecordDelete(path);
    return true;
}

posix::CreatedFile posix::CreateUniqueFileNamed(const std::string& start, const std::string& suffix,
                                                std::size_t maxLength) {
    CheckInjectedFault("create", start + "*" + suffix);
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string path = start + RandomNameCharacters() + suffix;
        if (PathLength(path) > maxLength) {
            throw OsError(ErrorFilenameTooLong, "create \"" + path + "\": path too long");
        }
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.IsOpen()) {
            RecordOpen(path, fd.Get(), true);
            return {std::move(fd), std::move(path)};
        }
        if (errno != EEXIST && errno != EINTR) throw FileError(errno, "create", path);
    }
    throw OsError(ErrorFileExists, "create a unique name beginning \"" + start + "\": all taken");
}

}  // namespace platform
