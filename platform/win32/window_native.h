#pragma once

#include <exception>

#include "platform/window.h"
#include "winapi/windows_api.h"

namespace platform {

// What the backend keeps for a window: the hidden top-level window of class "TForm1" and what
// its window procedure needs while Window::ServeOne lets it serve.
struct Window::Native {
    HWND window = nullptr;
    // The window itself, for its own procedure (Window::OwnProcedure).
    const Window* owner = nullptr;
    // The procedure for the messages that arrive during ServeOne; none at other times (messages
    // that arrive while the program shows an error box are answered with 0).
    const WindowProcedure* serving = nullptr;
    // Messages handed to the procedure during the current ServeOne.
    int served = 0;
    // The first exception a procedure threw during the current ServeOne; it cannot pass through
    // the system's frames, so ServeOne throws it once the system has returned.
    std::exception_ptr failure;
    // Set when someone asked the window to close (WM_CLOSE): the message loop then ends.
    bool closeRequested = false;
};

}  // namespace platform
