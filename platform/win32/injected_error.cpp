#include "platform/file_backend.h"
#include "winapi/system_error.h"
#include "winapi/windows_api.h"

namespace platform {

// A full disk or a failing device, as the system reports it.
OsError backend::InjectedFileError(const char* operation, const std::string& path) {
    return win32::FileError(Fault() == InjectedFault::DiskFull ? ERROR_DISK_FULL : ERROR_IO_DEVICE,
                            operation, path);
}

}  // namespace platform
