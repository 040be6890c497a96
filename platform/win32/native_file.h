#pragma once

#include <string>

#include "platform/file.h"
#include "platform/win32/unique_handle.h"

namespace platform {

// What a File holds on Windows: its handle.
struct NativeFile {
    win32::UniqueHandle handle;
};

// The Windows backend's access to the handle behind a File.
struct NativeFileAccess {
    // The handle of an open file; INVALID_HANDLE_VALUE for a closed one, whose calls then fail.
    static HANDLE Handle(const File& file) {
        return file.native_ ? file.native_->handle.Get() : INVALID_HANDLE_VALUE;
    }

    // A File that owns `handle`, already opened with its sharing by the backend.
    static File Adopt(win32::UniqueHandle handle, std::string path) {
        File file;
        file.native_ = std::make_unique<NativeFile>(NativeFile{std::move(handle)});
        file.path_ = std::move(path);
        return file;
    }
};

}  // namespace platform
