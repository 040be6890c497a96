#pragma once

#include "platform/window.h"

namespace platform::posix {

// The window's listening socket: readable while a sender is waiting. For the message loop and for
// tests that wait on a window without running one.
int WindowSocket(const Window& window);

}  // namespace platform::posix
