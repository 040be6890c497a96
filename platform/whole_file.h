#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "platform/file_replacement.h"

namespace platform {

// Frees a FileBuffer, which is aligned to `alignment` bytes.
struct FileBufferDelete {
    std::size_t alignment = alignof(std::max_align_t);
    void operator()(std::byte* data) const;
};
using FileBuffer = std::unique_ptr<std::byte[], FileBufferDelete>;

// A buffer of at least `size` bytes, which becomes its size, never filled with zeros first. From
// 2 MiB on it is rounded up to and aligned on whole 2 MiB pages and advised to use huge pages.
FileBuffer AllocateFileBuffer(std::size_t& size);

// The bytes of a whole file, in a buffer from AllocateFileBuffer.
struct FileContents {
    FileBuffer data;
    std::size_t size = 0;

    std::span<const std::byte> Bytes() const { return {data.get(), size}; }
};

// Which files ReadWholeFile reads.
enum class FileOrigin {
    Anywhere,  // whatever the path leads to
    // Only a regular file that has no other name, not reached through a symbolic link: a
    // temporary file the program made itself, read back by name (see OpenMode::TempRead).
    OwnTemporary
};

// The whole contents of the file at `path`, read into one buffer sized from the file's length
// (or grown while reading one whose length is not known in advance, such as a pipe). Throws
// OsError when the file cannot be opened or read, or is a folder, or, for OwnTemporary, is not
// such a file (ErrorAccessDenied).
FileContents ReadWholeFile(const std::string& path, FileOrigin origin = FileOrigin::Anywhere);

// Replaces (or creates) the file at `path` with `pieces`, one after another, through a
// FileReplacement: a temporary beside it named "." + its name + "." + six random characters,
// which gets the permissions of the file it replaces (or of a new file), written from the pieces
// without copying them into one buffer, and renamed into place. With FlushToDisk the disk is
// asked to start writing every half mebibyte while the rest is still being written. Throws
// OsError.
void ReplaceFileAtomically(const std::string& path,
                           std::span<const std::span<const std::byte>> pieces,
                           Durability durability = Durability::FlushToDisk);

}  // namespace platform
