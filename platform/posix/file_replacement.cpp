#include "platform/file_replacement.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <limits>

#include "platform/file_system.h"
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

void FileReplacement::Commit(Durability durability) {
    const bool flush = durability == Durability::FlushToDisk;
    if (flush) temporary_.FlushToDisk();
    temporary_.Close();
    RenameReplacing(temporaryPath_, target_);
    committed_ = true;
    if (flush) FlushFolder(ExtractDirPart(target_));
}

}  // namespace platform
