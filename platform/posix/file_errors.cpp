#include "platform/posix/file_errors.h"

#include <sys/stat.h>

#include "platform/posix/errno_mapping.h"

namespace platform::posix {

namespace {

// The folder part of `path`: everything before its last separator, "." when it has none.
std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    if (separator == std::string::npos) return ".";
    if (separator == 0) return "/";
    return path.substr(0, separator);
}

bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

OsError FileError(int errnoValue, const std::string& operation, const std::string& path) {
    OsError error = OsErrorFromErrno(errnoValue, operation + " \"" + path + "\"");
    if (errnoValue == ENOENT && !IsFolder(FolderOf(path))) {
        return OsError(ErrorPathNotFound, operation + " \"" + path + "\": folder not found");
    }
    return error;
}

}  // namespace platform::posix
