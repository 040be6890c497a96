#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace workbook {

// The bytes of a whole file, in a buffer that was never filled with zeros first.
struct FileContents {
    std::unique_ptr<std::byte[]> data;
    std::size_t size = 0;

    std::span<const std::byte> Bytes() const { return {data.get(), size}; }
};

// The whole contents of the file at `path`, read into one buffer sized from the file's length.
// Throws Error when the file cannot be opened or read.
FileContents ReadWholeFile(const std::string& path);

}  // namespace workbook
