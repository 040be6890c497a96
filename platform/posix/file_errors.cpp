#include "platform/posix/file_errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file_backend.h"
#include "platform/path.h"
#include "platform/posix/errno_mapping.h"

namespace platform::posix {

namespace {

// True when the folder that holds `path` (the current one when the path names none) exists.
bool FolderExists(const std::string& path) {
    const std::string folder = ExtractDirPart(path);
    struct stat status {};
    return ::stat(folder.empty() ? "." : folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

OsError FileError(int errnoValue, const std::string& operation, const std::string& path) {
    OsError error = OsErrorFromErrno(errnoValue, operation + " \"" + path + "\"");
    if (errnoValue == ENOENT && !FolderExists(path)) {
        return OsError(ErrorPathNotFound, operation + " \"" + path + "\": folder not found");
    }
    return error;
}

}  // namespace platform::posix

namespace platform {

// A full disk or a failing device, as the system reports it.
OsError backend::InjectedFileError(const char* operation, const std::string& path) {
    const int errnoValue = Fault() == InjectedFault::DiskFull ? ENOSPC : EIO;
    return posix::FileError(errnoValue, operation, path);
}

}  // namespace platform
