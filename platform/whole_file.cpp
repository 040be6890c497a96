#include "platform/whole_file.h"

#include <new>

#include "platform/huge_pages.h"

namespace platform {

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

}  // namespace platform
