#pragma once

#include <string>

#include "platform/file.h"
#include "platform/posix/unique_fd.h"

namespace platform {

// What a File holds on Linux: its descriptor.
struct NativeFile {
    posix::UniqueFd fd;
};

// The Linux backend's access to the descriptor behind a File; tests of the backend may use it too.
struct NativeFileAccess {
    // The descriptor of an open file; -1 for a closed one, whose calls then fail with EBADF.
    static int Descriptor(const File& file) { return file.native_ ? file.native_->fd.Get() : -1; }

    // A File that owns `fd`, already opened (and locked, where needed) by the backend.
    static File Adopt(posix::UniqueFd fd, std::string path) {
        File file;
        file.native_ = std::make_unique<NativeFile>(NativeFile{std::move(fd)});
        file.path_ = std::move(path);
        return file;
    }
};

namespace posix {

// A File for the file at `path` that the backend has just created with O_EXCL as `fd`, taking
// the same share lock as a TempWrite open would. Throws OsError.
File AdoptCreatedFile(UniqueFd fd, const std::string& path);

}  // namespace posix

}  // namespace platform
