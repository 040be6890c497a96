/*
 * Ends the process with status 0, skipping exit handlers, static destructors and stdio flushing.
 */
#include <unistd.h>

#include "platform/watchdog.h"

namespace platform {

void EndProcessNow() noexcept { ::_exit(0); }

}  // namespace platform
