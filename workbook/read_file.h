#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace workbook {

// Frees a FileContents buffer, which is aligned to `alignment` bytes.
struct FileBufferDelete {
    std::size_t alignment = alignof(std::max_align_t);
    void operator()(std::byte* data) const;
};
using FileBuffer = std::unique_ptr<std::byte[], FileBufferDelete>;

// The bytes of a whole file, in a buffer that was never filled with zeros first. A buffer of
// megabytes lies in whole 2 MiB pages, so that the kernel can back it with huge pages.
struct FileContents {
    FileBuffer data;
    std::size_t size = 0;

    std::span<const std::byte> Bytes() const { return {data.get(), size}; }
};

// The whole contents of the file at `path`, read into one buffer sized from the file's length.
// Throws Error when the file cannot be opened or read.
FileContents ReadWholeFile(const std::string& path);

}  // namespace workbook
