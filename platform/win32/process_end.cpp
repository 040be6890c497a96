#include "platform/watchdog.h"
#include "winapi/windows_api.h"

namespace platform {

// Not ExitProcess: that would run every DLL's detach code while the main thread may be inside a
// COM call, and could wait for it.
void EndProcessNow() noexcept {
    ::TerminateProcess(::GetCurrentProcess(), 0);
    for (;;) ::Sleep(INFINITE);
}

}  // namespace platform
