#include "platform/file_replacement.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <limits>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/native_file.h"
#include "platform/posix/unique_file.h"

namespace platform {

namespace {

// The permission bits a newly created file gets under the current umask.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A temporary file's path needs no room below the limit on the names the programs are given.
constexpr std::size_t kNoLengthLimit = std::numeric_limits<std::size_t>::max();

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Throws unless `path` itself (not a link's target) is the file `expected` describes.
void ExpectNamed(const std::string& path, const struct stat& expected, const std::string& what) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) throw posix::FileError(errno, what, path);
    if (!SameFile(named, expected)) {
        throw OsError(ErrorAccessDenied,
                      what + " \"" + path + "\": another file has taken the written file's name");
    }
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target, const std::string& temporaryPrefix,
                                 const std::string& temporarySuffix)
    : target_(target) {
    posix::CreatedFile created = posix::CreateUniqueFileNamed(
        ExtractDirPart(target) + temporaryPrefix, temporarySuffix, kNoLengthLimit);
    temporaryPath_ = created.path;
    try {
        temporary_ = posix::AdoptCreatedFile(std::move(created.fd), created.path);
    } catch (...) {
        TryDeleteFile(temporaryPath_);
        throw;
    }
}

FileReplacement::~FileReplacement() {
    if (committed_) return;
    temporary_ = File();  // closed before it is deleted
    TryDeleteFile(temporaryPath_);
}

void FileReplacement::TakePermissionsOfTarget() {
    posix::CheckInjectedFault("set the permissions of", temporaryPath_);
    struct stat existing {};
    const mode_t mode =
        ::stat(target_.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
    if (::fchmod(NativeFileAccess::Descriptor(temporary_), mode) != 0) {
        throw posix::FileError(errno, "set the permissions of", temporaryPath_);
    }
}

// The temporary is renamed by its name, which anyone who may write the folder could give to
// another file (a symbolic link above all) meanwhile: the name is checked against the file written
// before the rename, and the target after it, so that a swap is never taken for a replacement.
void FileReplacement::Commit(Durability durability) {
    const bool flush = durability == Durability::FlushToDisk;
    if (flush) temporary_.FlushToDisk();
    struct stat written {};
    if (::fstat(NativeFileAccess::Descriptor(temporary_), &written) != 0) {
        throw posix::FileError(errno, "examine", temporaryPath_);
    }
    temporary_.Close();
    ExpectNamed(temporaryPath_, written, "rename");
    RenameReplacing(temporaryPath_, target_);
    committed_ = true;
    ExpectNamed(target_, written, "replace");
    if (flush) FlushFolder(ExtractDirPart(target_));
}

}  // namespace platform
