#include "workbook/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "workbook/file_descriptor.h"
#include "workbook/format_error.h"

namespace workbook {

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permission bits a newly created file gets under the current umask.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes all of `vectors` to `fd`, continuing after short writes and interruptions.
void WriteVectors(int fd, std::span<iovec> vectors, const std::string& path) {
    std::size_t next = 0;  // the first vector not yet written in full
    while (next < vectors.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        ssize_t n = ::writev(fd, vectors.data() + next, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailFileOperation("write", path, errno);
        }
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

// Writes all of `pieces` to `fd`. With `startFlushing`, every kFlushStep bytes written are
// handed to the disk at once, except the last part, which the final flush takes anyway.
void WriteAll(int fd, std::span<const Bytes> pieces, const std::string& path, bool startFlushing) {
    std::size_t total = 0;
    for (const Bytes piece : pieces) total += piece.size();
    std::vector<iovec> batch;
    std::size_t batchBytes = 0;
    std::size_t written = 0;
    const auto writeBatch = [&] {
        WriteVectors(fd, batch, path);
        if (startFlushing && written + batchBytes < total) {
            ::sync_file_range(fd, static_cast<off_t>(written), static_cast<off_t>(batchBytes),
                              SYNC_FILE_RANGE_WRITE);
        }
        written += batchBytes;
        batch.clear();
        batchBytes = 0;
    };
    const std::size_t step = startFlushing ? kFlushStep : SIZE_MAX;
    for (Bytes piece : pieces) {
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

void WriteFileAtomically(const std::string& path, Bytes bytes, Durability durability) {
    WriteFileAtomically(path, std::span<const Bytes>(&bytes, 1), durability);
}

void WriteFileAtomically(const std::string& path, std::span<const Bytes> pieces,
                         Durability durability) {
    const bool flush = durability == Durability::FlushToDisk;
    if (path.empty()) throw Error("no file name to save the workbook to");
    const std::string folder = FolderOf(path);
    std::string pattern = folder + "/." + NameOf(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor file(::mkstemp(name.data()));
    if (file.Get() < 0) FailFileOperation("create a temporary file next to", path, errno);
    const std::string temporary(name.data());
    try {
        struct stat existing {};
        const mode_t mode =
            ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
        if (::fchmod(file.Get(), mode) != 0) {
            FailFileOperation("set the permissions of", temporary, errno);
        }
        WriteAll(file.Get(), pieces, temporary, flush);
        if (flush && ::fsync(file.Get()) != 0) FailFileOperation("flush", temporary, errno);
        if (::close(file.Release()) != 0) FailFileOperation("close", temporary, errno);
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            FailFileOperation("replace", path, errno);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (!flush) return;
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) ::fsync(directory.Get());
}

}  // namespace workbook
