#include "platform/huge_pages.h"

namespace platform {

// Windows gives large pages only to allocations made for them, with a privilege ordinary users
// lack: there is nothing to advise.
void AdviseHugePages(void*, std::size_t) {}

}  // namespace platform
