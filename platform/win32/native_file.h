#pragma once

#include "platform/file.h"
#include "platform/file_backend.h"
#include "winapi/unique_handle.h"

namespace platform {

// What a File holds on Windows: its handle.
struct NativeFile {
    win32::UniqueHandle handle;
};

namespace win32 {

// The handle of an open file; INVALID_HANDLE_VALUE for a closed one, whose calls then fail.
inline HANDLE HandleOf(const File& file) {
    const NativeFile* native = NativeFileAccess::Native(file);
    return native != nullptr ? native->handle.Get() : INVALID_HANDLE_VALUE;
}

}  // namespace win32

}  // namespace platform
