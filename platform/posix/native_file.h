#pragma once

#include <sys/stat.h>

#include "platform/file.h"
#include "platform/file_backend.h"
#include "platform/posix/unique_fd.h"

namespace platform {

// What a File holds on Linux: its descriptor.
struct NativeFile {
    posix::UniqueFd fd;
};

namespace posix {

// The descriptor of an open file; -1 for a closed one, whose calls then fail with EBADF.
inline int Descriptor(const File& file) {
    const NativeFile* native = NativeFileAccess::Native(file);
    return native != nullptr ? native->fd.Get() : -1;
}

// The identity of the file `status` describes.
inline FileIdentity IdentityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace posix

}  // namespace platform
