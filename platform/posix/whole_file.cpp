#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/os_error.h"
#include "platform/path.h"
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
    if (!RecordingDisk()) [[likely]]
        return;
    for (const iovec& vector : vectors) {
        if (count == 0) return;
        const std::size_t take = std::min(count, vector.iov_len);
        RecordWrite(fd, offset, {static_cast<const std::byte*>(vector.iov_base), take});
        offset += static_cast<std::int64_t>(take);
        count -= take;
    }
}

// Writes all of `vectors` to `fd` at its position, `offset`, continuing after short writes and
// interruptions.
void WriteVectors(int fd, std::int64_t offset, std::span<iovec> vectors, const std::string& path) {
    std::size_t next = 0;          // the first vector not yet written in full
    std::vector<iovec> shortened;  // what a write told to be short by a test asks for
    while (next < vectors.size()) {
        const bool shortWrite = posix::CheckInjectedFault("write", path);
        int count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        const iovec* asked = vectors.data() + next;
        if (shortWrite) {
            std::size_t total = 0;
            for (int i = 0; i < count; ++i) total += asked[i].iov_len;
            std::size_t left = posix::ShortenedWrite(total);
            shortened.clear();
            for (int i = 0; i < count && left > 0; ++i) {
                shortened.push_back({asked[i].iov_base, std::min(left, asked[i].iov_len)});
                left -= shortened.back().iov_len;
            }
            asked = shortened.data();
            count = static_cast<int>(shortened.size());
        }
        ssize_t n = ::writev(fd, asked, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, "write", path);
        }
        RecordVectorsWritten(fd, offset, vectors.subspan(next), static_cast<std::size_t>(n));
        offset += n;
        // Skip what was written: whole vectors, then the start of a partly written one.
        while (next < vectors.size() && static_cast<std::size_t>(n) >= vectors[next].iov_len) {
            n -= static_cast<ssize_t>(vectors[next].iov_len);
            ++next;
        }
        if (n > 0) {
            vectors[next].iov_base = static_cast<std::byte*>(vectors[next].iov_base) + n;
            vectors[next].iov_len -= static_cast<std::size_t>(n);
        }
    }
}

// How much is written before the disk is asked to start on it, when the file is to be flushed:
// the disk then writes the first part while the rest is still being written, and the final
// flush waits only for the last part.
constexpr std::size_t kFlushStep = std::size_t{512} << 10;

// Writes all of `pieces` to `file`. With `startFlushing`, every kFlushStep bytes written are
// handed to the disk at once, except the last part, which the final flush takes anyway.
void WriteAll(File& file, std::span<const Piece> pieces, bool startFlushing) {
    const int fd = NativeFileAccess::Descriptor(file);
    std::size_t total = 0;
    for (const Piece piece : pieces) total += piece.size();
    std::vector<iovec> batch;
    std::size_t batchBytes = 0;
    std::size_t written = 0;
    const auto writeBatch = [&] {
        WriteVectors(fd, static_cast<std::int64_t>(written), batch, file.Path());
        if (startFlushing && written + batchBytes < total) {
            file.StartFlushToDisk(static_cast<std::int64_t>(written),
                                  static_cast<std::int64_t>(batchBytes));
        }
        written += batchBytes;
        batch.clear();
        batchBytes = 0;
    };
    const std::size_t step = startFlushing ? kFlushStep : SIZE_MAX;
    for (Piece piece : pieces) {
        while (!piece.empty()) {
            const std::size_t take = std::min(piece.size(), step - batchBytes);
            batch.push_back({const_cast<std::byte*>(piece.data()), take});
            batchBytes += take;
            piece = piece.subspan(take);
            if (batchBytes == step) writeBatch();
        }
    }
    if (!batch.empty()) writeBatch();
}

}  // namespace

FileContents ReadWholeFile(const std::string& path, FileOrigin origin) {
    posix::CheckInjectedFault("open", path);
    const bool ownTemporary = origin == FileOrigin::OwnTemporary;
    const posix::UniqueFd file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (ownTemporary ? O_NOFOLLOW | O_NONBLOCK : 0)));
    if (!file.IsOpen()) {
        if (ownTemporary && errno == ELOOP) {
            throw OsError(ErrorAccessDenied, "open \"" + path + "\": a symbolic link");
        }
        throw FileError(errno, "open", path);
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) throw FileError(errno, "read", path);
    if (S_ISDIR(status.st_mode)) throw FileError(EISDIR, "read", path);
    if (ownTemporary && (!S_ISREG(status.st_mode) || status.st_nlink != 1)) {
        throw OsError(ErrorAccessDenied, "open \"" + path + "\": not a temporary file of ours");
    }
    // Room for one byte more than the size says, so that the read that finds the end of a
    // regular file needs no second buffer; anything else (a pipe) grows as it is read.
    std::size_t capacity =
        (status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 65536) + 1;
    FileContents contents{AllocateFileBuffer(capacity), 0};
    for (;;) {
        if (contents.size == capacity) {
            capacity *= 2;
            FileBuffer larger = AllocateFileBuffer(capacity);
            std::memcpy(larger.get(), contents.data.get(), contents.size);
            contents.data = std::move(larger);
        }
        posix::CheckInjectedFault("read", path);
        const ssize_t got =
            ::read(file.Get(), contents.data.get() + contents.size, capacity - contents.size);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, "read", path);
        }
        if (got == 0) break;
        contents.size += static_cast<std::size_t>(got);
    }
    return contents;
}

void ReplaceFileAtomically(const std::string& path, std::span<const Piece> pieces,
                           Durability durability) {
    if (path.empty()) throw OsError(ErrorPathNotFound, "replace a file: no file name given");
    FileReplacement replacement(path, "." + ExtractNamePart(path) + ".", "");
    replacement.TakePermissionsOfTarget();
    WriteAll(replacement.Temporary(), pieces, durability == Durability::FlushToDisk);
    replacement.Commit(durability);
}

}  // namespace platform
