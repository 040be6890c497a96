// Whole files on Linux: the open for reading one from start to end, its reads, and the gathered
// write a replacement is written with.
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/file_backend.h"
#include "platform/os_error.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/native_file.h"
#include "platform/posix/unique_fd.h"
#include "platform/power_cut.h"

namespace platform {

namespace {

using posix::FileError;
using Piece = std::span<const std::byte>;

// Tells a power-cut recording the first `count` bytes of `vectors`, written at `offset`.
void RecordVectorsWritten(int fd, std::int64_t offset, std::span<const iovec> vectors,
                          std::size_t count) {
    // Spares ordinary runs the walk over the pieces.
    if (!RecordingDisk()) [[likely]]
        return;
    for (const iovec& vector : vectors) {
        if (count == 0) return;
        // A short write can end inside a piece: with pieces of 10 and 20 bytes and a count of 15,
        // this records 10 bytes at `offset` and 5 at `offset` + 10.
        const std::size_t take = std::min(count, vector.iov_len);
        RecordWrite(fd, offset, {static_cast<const std::byte*>(vector.iov_base), take});
        offset += static_cast<std::int64_t>(take);
        count -= take;
    }
}

}  // namespace

// Passes on at most IOV_MAX pieces, and the system may write only part of those; the caller goes
// on from the returned count. writev writes at the descriptor's current position, while `offset`
// serves the recording alone, so the two have to agree.
std::size_t backend::WriteGathered(File& file, std::int64_t offset, std::span<const Piece> pieces) {
    const int fd = posix::Descriptor(file);
    std::vector<iovec> vectors;
    vectors.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
    for (const Piece piece : pieces.first(std::min<std::size_t>(pieces.size(), IOV_MAX))) {
        // iovec has no const form; writev only reads through the pointer.
        vectors.push_back({const_cast<std::byte*>(piece.data()), piece.size()});
    }
    for (;;) {
        const ssize_t n = ::writev(fd, vectors.data(), static_cast<int>(vectors.size()));
        if (n >= 0) {
            RecordVectorsWritten(fd, offset, vectors, static_cast<std::size_t>(n));
            return static_cast<std::size_t>(n);
        }
        // EINTR means that nothing was written yet, so the same vectors can be sent again.
        if (errno != EINTR) throw FileError(errno, "write", file.Path());
    }
}

File backend::OpenWhole(const std::string& path, FileOrigin origin, std::size_t& knownSize) {
    const bool ownTemporary = origin == FileOrigin::OwnTemporary;
    // For a temporary of our own, a symbolic link fails with ELOOP, and a pipe put under the name
    // can't block the open.
    posix::UniqueFd file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (ownTemporary ? O_NOFOLLOW | O_NONBLOCK : 0)));
    if (!file.IsOpen()) {
        if (ownTemporary && errno == ELOOP) {
            throw OsError(ErrorAccessDenied, "open \"" + path + "\": a symbolic link");
        }
        throw FileError(errno, "open", path);
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) throw FileError(errno, "read", path);
    // Opening a folder read-only succeeds, so it is turned away here and not at the first read.
    if (S_ISDIR(status.st_mode)) throw FileError(EISDIR, "read", path);
    // A link count other than 1 means the file has a further name or has lost its only one.
    if (ownTemporary && (!S_ISREG(status.st_mode) || status.st_nlink != 1)) {
        throw OsError(ErrorAccessDenied, "open \"" + path + "\": not a temporary file of ours");
    }
    // The size at this moment only: the file may still grow or shrink before it is read, and some
    // special files report 0 although they have content.
    knownSize = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
    return AdoptFile(std::move(file), path);
}

// May return less than `into` holds; 0 means the end of the file, or that `into` was empty.
std::size_t backend::ReadNext(File& file, std::span<std::byte> into) {
    for (;;) {
        const ssize_t got = ::read(posix::Descriptor(file), into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw FileError(errno, "read", file.Path());
    }
}

}  // namespace platform
