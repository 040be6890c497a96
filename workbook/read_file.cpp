#include "workbook/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "workbook/file_descriptor.h"
#include "workbook/format_error.h"
#include "workbook/huge_pages.h"

namespace workbook {

namespace {

// An uninitialised buffer of at least `size` bytes, which becomes its size; from 2 MiB on,
// rounded up to and aligned on whole 2 MiB pages and advised to use huge pages.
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

}  // namespace

void FileBufferDelete::operator()(std::byte* data) const {
    if (alignment > alignof(std::max_align_t)) {
        ::operator delete[](data, std::align_val_t{alignment});
    } else {
        ::operator delete[](data);
    }
}

FileContents ReadWholeFile(const std::string& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) FailFileOperation("open", path, errno);
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) FailFileOperation("read", path, errno);
    if (S_ISDIR(status.st_mode)) FailFileOperation("read", path, EISDIR);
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
        const ssize_t got =
            ::read(file.Get(), contents.data.get() + contents.size, capacity - contents.size);
        if (got < 0) {
            if (errno == EINTR) continue;
            FailFileOperation("read", path, errno);
        }
        if (got == 0) break;
        contents.size += static_cast<std::size_t>(got);
    }
    return contents;
}

}  // namespace workbook
