#pragma once

#include "platform/window.h"

namespace platform::win32 {

// True once someone has asked the window to close (WM_CLOSE): the program's message loop ends.
bool CloseRequested(const Window& window);

}  // namespace platform::win32
