#pragma once

#include <cstddef>

namespace platform {

// Asks the kernel to back the 2 MiB pages that [data, data + size) touches with huge pages when
// they are first written: one fault and one clear per 2 MiB instead of 512, which is most of
// the cost of filling a fresh buffer of megabytes. The range is widened to whole 2 MiB pages,
// since a large allocation starts just past the 2 MiB boundary its mapping is aligned to; a
// neighbour in the widened range only gets the same hint. Only a hint: contents never change,
// and nothing changes for the caller when the kernel declines it.
void AdviseHugePages(void* data, std::size_t size);

}  // namespace platform
