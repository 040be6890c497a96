#pragma once

#include <cstddef>
#include <string>

#include "platform/win32/unique_handle.h"

namespace platform::win32 {

// A file this process has just created, open for reading and writing with the sharing of a
// TempWrite open (which lets it be renamed or deleted while open).
struct CreatedFile {
    UniqueHandle handle;
    std::string path;
};

// Creates a new empty file named `start` (its folder and the start of its name) followed by six
// random characters and `suffix`; names already taken are skipped. Throws OsError,
// ErrorFilenameTooLong when the path would exceed `maxLength` characters.
CreatedFile CreateUniqueFileNamed(const std::string& start, const std::string& suffix,
                                  std::size_t maxLength);

}  // namespace platform::win32
