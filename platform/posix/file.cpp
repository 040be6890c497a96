#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/os_error.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/native_file.h"
#include "platform/posix/unique_fd.h"
#include "platform/power_cut.h"

namespace platform {

namespace {

using posix::CheckInjectedFault;
using posix::FileError;
using posix::UniqueFd;

int DescriptorOf(const File& file) { return NativeFileAccess::Descriptor(file); }

// The byte that carries the run lock: far beyond any size a file of ours can reach.
constexpr off_t kRunLockOffset = off_t{1} << 62;

struct ModeTraits {
    int accessFlags;           // O_RDONLY or O_RDWR
    bool creates;              // created when missing, truncated once the lock is granted
    int lock;                  // LOCK_SH or LOCK_EX
    bool ownFileOnly;          // only a file with one name, not reached through a symbolic link
    bool createsOnly = false;  // an existing file is refused, never opened
};

ModeTraits TraitsOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::ExclusiveRead:
            return {O_RDONLY, false, LOCK_EX, false};
        case OpenMode::ClaimCreate:
        case OpenMode::MoverDestination:
            return {O_RDWR, true, LOCK_SH, false};
        case OpenMode::TempWrite:
            return {O_RDWR, true, LOCK_SH, true};
        case OpenMode::TempCreateNew:
            return {O_RDWR, true, LOCK_SH, true, true};
        case OpenMode::TempRead:
            return {O_RDONLY, false, LOCK_SH, true};
        case OpenMode::MoverSource:
            return {O_RDWR, false, LOCK_SH, false};
    }
    return {O_RDONLY, false, LOCK_EX, false};
}

struct OpenedFd {
    UniqueFd fd;
    bool created;
};

// Opens `path`; for the creating modes creates it when missing and tells whether it did, so that
// the read-only test applies only to a file that was there before.
OpenedFd OpenDescriptor(const std::string& path, const ModeTraits& traits) {
    const int flags =
        traits.accessFlags | O_CLOEXEC | O_NOCTTY | (traits.ownFileOnly ? O_NOFOLLOW : 0);
    if (traits.createsOnly) {
        UniqueFd created(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
        if (!created.IsOpen()) throw FileError(errno, "create", path);
        return {std::move(created), true};
    }
    UniqueFd fd(::open(path.c_str(), flags));
    if (fd.IsOpen()) return {std::move(fd), false};
    if (traits.ownFileOnly && errno == ELOOP) {
        throw OsError(ErrorAccessDenied, "open \"" + path + "\": a symbolic link");
    }
    if (errno != ENOENT || !traits.creates) throw FileError(errno, "open", path);
    UniqueFd created(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
    if (created.IsOpen()) return {std::move(created), true};
    if (errno != EEXIST) throw FileError(errno, "create", path);
    // Something appeared meanwhile, or the name is a link to a missing file: open it as it is,
    // creating the link's target.
    UniqueFd existing(::open(path.c_str(), flags | O_CREAT, 0666));
    if (existing.IsOpen()) return {std::move(existing), false};
    throw FileError(errno, "create", path);
}

OsError SharingViolation(const std::string& path, const std::string& why) {
    return OsError(ErrorSharingViolation, "open \"" + path + "\": " + why);
}

void TakeShareLock(int fd, int lock, const std::string& path) {
    while (::flock(fd, lock | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) throw SharingViolation(path, "the file is in use");
        throw FileError(errno, "lock", path);
    }
}

// True when another open file description has the file open, as far as the kernel can tell us:
// a write lease is granted only while ours is the file's only open. It is released at once.
// Where leases are refused for other reasons (file system, ownership) the answer is false.
bool OpenedElsewhere(int fd) {
    // A lease break would signal us with SIGIO, whose default action ends the process; SIGWINCH
    // is ignored by default and no program of ours handles it.
    if (::fcntl(fd, F_SETSIG, SIGWINCH) != 0) return false;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return errno == EAGAIN || errno == EBUSY;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
}

// True when any POSIX or OFD record lock is held on the file by another owner. The range from 0
// to the end of all offsets includes the run lock's byte at 2^62.
bool RecordLockedElsewhere(int fd, const std::string& path) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) throw FileError(errno, "test locks of", path);
    return probe.l_type != F_UNLCK;
}

}  // namespace

File::File(const std::string& path, OpenMode mode, Truncation truncation) : path_(path) {
    CheckInjectedFault("open", path);
    const ModeTraits traits = TraitsOf(mode);
    OpenedFd opened = OpenDescriptor(path, traits);
    const UniqueFd& fd = opened.fd;
    RecordOpen(path, fd.Get(), opened.created);

    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) throw FileError(errno, "examine", path);
    if (!S_ISREG(status.st_mode)) {
        throw OsError(ErrorAccessDenied, "open \"" + path + "\": not a regular file");
    }
    // A temporary file was created and named once; a file with another name too is another file
    // someone who may write the folder linked there. (Its owner is not compared: on a share the
    // owner shown may not be the user who created it.)
    if (traits.ownFileOnly && status.st_nlink != 1) {
        throw OsError(ErrorAccessDenied, "open \"" + path + "\": not a temporary file of ours");
    }
    const bool writes = traits.accessFlags == O_RDWR;
    if (writes && !opened.created && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        throw OsError(ErrorAccessDenied, "open \"" + path + "\": the file is read-only");
    }

    TakeShareLock(fd.Get(), traits.lock, path);
    if (mode == OpenMode::ExclusiveRead) {
        if (OpenedElsewhere(fd.Get())) throw SharingViolation(path, "open in another program");
        if (RecordLockedElsewhere(fd.Get(), path)) {
            throw SharingViolation(path, "locked by another program");
        }
    }
    // Only now, with the lock granted, may the previous contents go.
    if (traits.creates && truncation == Truncation::Immediate) {
        CheckInjectedFault("truncate", path);
        if (::ftruncate(fd.Get(), 0) != 0) throw FileError(errno, "truncate", path);
        RecordTruncate(fd.Get(), 0);
    }
    native_ = std::make_unique<NativeFile>(NativeFile{std::move(opened.fd)});
}

File::File() = default;

File::~File() = default;

File::File(File&& other) noexcept = default;

File& File::operator=(File&& other) noexcept = default;

std::int64_t File::Size() const {
    CheckInjectedFault("size of", path_);
    struct stat status {};
    if (::fstat(DescriptorOf(*this), &status) != 0) throw FileError(errno, "size of", path_);
    return status.st_size;
}

void File::ReadExactAt(std::int64_t offset, std::span<std::byte> into) const {
    CheckInjectedFault("read", path_);
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t count = ::pread(DescriptorOf(*this), into.data() + done, into.size() - done,
                                      static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, "read", path_);
        }
        if (count == 0) {
            throw OsError(ErrorHandleEof, "read \"" + path_ + "\": end of file after " +
                                              std::to_string(done) + " of " +
                                              std::to_string(into.size()) + " bytes");
        }
        done += static_cast<std::size_t>(count);
    }
}

void File::WriteExactAt(std::int64_t offset, std::span<const std::byte> from) {
    bool shortWrite = CheckInjectedFault("write", path_);
    std::size_t done = 0;
    while (done < from.size()) {
        const std::size_t ask = from.size() - done;
        const ssize_t count =
            ::pwrite(DescriptorOf(*this), from.data() + done,
                     std::exchange(shortWrite, false) ? posix::ShortenedWrite(ask) : ask,
                     static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, "write", path_);
        }
        if (count == 0) {
            throw OsError(ErrorDiskFull, "write \"" + path_ + "\": only " + std::to_string(done) +
                                             " of " + std::to_string(from.size()) +
                                             " bytes written");
        }
        RecordWrite(DescriptorOf(*this), offset + static_cast<std::int64_t>(done),
                    from.subspan(done, static_cast<std::size_t>(count)));
        done += static_cast<std::size_t>(count);
    }
}

void File::Truncate(std::int64_t size) {
    CheckInjectedFault("truncate", path_);
    while (::ftruncate(DescriptorOf(*this), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) throw FileError(errno, "truncate", path_);
    }
    RecordTruncate(DescriptorOf(*this), size);
}

void File::FlushToDisk() {
    CheckInjectedFault("flush", path_);
    if (RecordFileFlushInstead(DescriptorOf(*this))) return;
    if (::fsync(DescriptorOf(*this)) != 0) throw FileError(errno, "flush", path_);
}

void File::StartFlushToDisk(std::int64_t offset, std::int64_t length) noexcept {
    ::sync_file_range(DescriptorOf(*this), static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

void File::CopyPermissionsFrom(const File& other) {
    CheckInjectedFault("set access of", path_);
    struct stat status {};
    if (::fstat(DescriptorOf(other), &status) != 0) throw FileError(errno, "examine", other.path_);
    if (::fchmod(DescriptorOf(*this), status.st_mode & 0777) != 0)
        throw FileError(errno, "set access of", path_);
}

File posix::AdoptCreatedFile(UniqueFd fd, const std::string& path) {
    TakeShareLock(fd.Get(), TraitsOf(OpenMode::TempWrite).lock, path);
    return NativeFileAccess::Adopt(std::move(fd), path);
}

bool File::TryTakeRunLock() {
    CheckInjectedFault("take the run lock of", path_);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kRunLockOffset;
    lock.l_len = 1;
    while (::fcntl(DescriptorOf(*this), F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return false;
        throw FileError(errno, "take the run lock of", path_);
    }
    return true;
}

void File::Close() {
    if (!native_) return;
    // A failed close releases the descriptor all the same, so an injected failure does too.
    const bool fails = FileFaultDue("close", path_);
    const int fd = native_->fd.Release();
    native_.reset();
    // After EINTR the descriptor is gone on Linux; only a real failure is reported.
    if (::close(fd) != 0 && errno != EINTR) throw FileError(errno, "close", path_);
    if (fails) throw FileError(posix::InjectedErrno(), "close", path_);
}

}  // namespace platform
