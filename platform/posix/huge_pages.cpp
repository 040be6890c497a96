#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

void AdviseHugePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (size < kHugePage) return;  // small buffers: not worth a system call
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = begin & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + size + kHugePage - 1) & ~(kHugePage - 1);
    // Parts of the range that are not mapped make madvise fail for them alone: ignored.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace platform
