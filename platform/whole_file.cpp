// Whole files, the same on every system: the buffer a file is read into, the read that grows it,
// and the replacement of a file from pieces with the writes that carry on after a short one.
#include "platform/whole_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/file_backend.h"
#include "platform/huge_pages.h"
#include "platform/path.h"

namespace platform {

namespace {

using Piece = std::span<const std::byte>;

// What a whole file's buffer holds at first when the system does not know its size in advance
// (a pipe).
constexpr std::size_t kUnknownSizeStart = 65536;

// How much is written before the disk is asked to start on it, when the file is to be flushed:
// the disk then writes the first part while the rest is still being written, and the final
// flush waits only for the last part.
constexpr std::size_t kFlushStep = std::size_t{512} << 10;

std::size_t TotalSize(std::span<const Piece> pieces) {
    std::size_t total = 0;
    for (const Piece piece : pieces) total += piece.size();
    return total;
}

// Writes all of `pieces` to `file` at `offset`, where the previous write ended, continuing after
// short writes.
void WritePieces(File& file, std::int64_t offset, std::vector<Piece>& pieces) {
    std::size_t next = 0;          // the first piece not yet written in full
    std::vector<Piece> shortened;  // what a write told to be short by a test asks for
    while (next < pieces.size()) {
        const bool shortWrite = CheckFileFault("write", file.Path());
        std::span<const Piece> asked = std::span<const Piece>(pieces).subspan(next);
        if (shortWrite) {
            std::size_t left = ShortenedWrite(TotalSize(asked));
            shortened.clear();
            for (std::size_t i = 0; i < asked.size() && left > 0; ++i) {
                shortened.push_back(asked[i].first(std::min(left, asked[i].size())));
                left -= shortened.back().size();
            }
            asked = shortened;
        }
        std::size_t n = backend::WriteGathered(file, offset, asked);
        if (n == 0 && TotalSize(asked) > 0) {
            throw OsError(ErrorDiskFull, "write \"" + file.Path() + "\": nothing written");
        }
        offset += static_cast<std::int64_t>(n);
        // Skip what was written: whole pieces, then the start of a partly written one.
        while (next < pieces.size() && n >= pieces[next].size()) {
            n -= pieces[next].size();
            ++next;
        }
        if (n > 0) pieces[next] = pieces[next].subspan(n);
    }
}

// Writes all of `pieces` to `file`. With `startFlushing`, every kFlushStep bytes written are
// handed to the disk at once, except the last part, which the final flush takes anyway.
void WriteAll(File& file, std::span<const Piece> pieces, bool startFlushing) {
    const std::size_t total = TotalSize(pieces);
    std::vector<Piece> batch;
    std::size_t batchBytes = 0;
    std::size_t written = 0;
    const auto writeBatch = [&] {
        WritePieces(file, static_cast<std::int64_t>(written), batch);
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
            batch.push_back(piece.first(take));
            batchBytes += take;
            piece = piece.subspan(take);
            if (batchBytes == step) writeBatch();
        }
    }
    if (!batch.empty()) writeBatch();
}

}  // namespace

void FileBufferDelete::operator()(std::byte* data) const {
    if (alignment > alignof(std::max_align_t)) {
        ::operator delete[](data, std::align_val_t{alignment});
    } else {
        ::operator delete[](data);
    }
}

FileBuffer AllocateFileBuffer(std::size_t& size) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size < kHugePage) {
        return FileBuffer(static_cast<std::byte*>(::operator new[](size)), FileBufferDelete{});
    }
    size = (size + kHugePage - 1) / kHugePage * kHugePage;
    FileBuffer buffer(static_cast<std::byte*>(::operator new[](size, std::align_val_t{kHugePage})),
                      FileBufferDelete{kHugePage});
    AdviseHugePages(buffer.get(), size);
    return buffer;
}

FileContents ReadWholeFile(const std::string& path, FileOrigin origin) {
    CheckFileFault("open", path);
    std::size_t knownSize = 0;
    File file = backend::OpenWhole(path, origin, knownSize);
    // Room for one byte more than the size says, so that the read that finds the end of a
    // regular file needs no second buffer; anything else (a pipe) grows as it is read.
    std::size_t capacity = (knownSize > 0 ? knownSize : kUnknownSizeStart) + 1;
    FileContents contents{AllocateFileBuffer(capacity), 0};
    for (;;) {
        if (contents.size == capacity) {
            capacity *= 2;
            FileBuffer larger = AllocateFileBuffer(capacity);
            std::memcpy(larger.get(), contents.data.get(), contents.size);
            contents.data = std::move(larger);
        }
        CheckFileFault("read", path);
        const std::size_t got = backend::ReadNext(
            file, {contents.data.get() + contents.size, capacity - contents.size});
        if (got == 0) break;
        contents.size += got;
    }
    return contents;
}

void ReplaceFileAtomically(const std::string& path, std::span<const Piece> pieces,
                           Durability durability) {
    if (path.empty()) throw OsError(ErrorPathNotFound, "replace a file: no file name given");
    FileReplacement replacement(path, HiddenNamePrefix(ExtractNamePart(path)), "");
    replacement.TakePermissionsOfTarget();
    WriteAll(replacement.Temporary(), pieces, durability == Durability::FlushToDisk);
    replacement.Commit(durability);
}

}  // namespace platform
