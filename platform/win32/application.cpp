// The message loop: one wait for the thread's messages, woken in time for the next timer tick.
// The timers are the application's own (platform/application.cpp), not the system's WM_TIMER:
// they fire only here, between messages, so a tick never runs inside another tick's error box
// (a message box runs a loop of its own, which knows nothing of them).
#include "platform/application.h"

#include "platform/win32/window_loop.h"
#include "winapi/system_error.h"
#include "winapi/windows_api.h"

namespace platform {

void Application::Run() {
    while (!terminated_) {
        const int timeout = WaitTimeoutMs();
        const DWORD woken = ::MsgWaitForMultipleObjectsEx(
            0, nullptr, timeout < 0 ? INFINITE : static_cast<DWORD>(timeout), QS_ALLINPUT,
            MWMO_INPUTAVAILABLE);
        if (woken == WAIT_FAILED) throw win32::SystemError(::GetLastError(), "wait for messages");
        if (woken == WAIT_OBJECT_0) {
            RunHandler([this] { window_->ServeOne(procedure_); });
            if (win32::CloseRequested(*window_)) Terminate();
            if (terminated_) break;
        }
        FireDueTimer();
    }
}

}  // namespace platform
