#pragma once

#include <cstddef>
#include <string>

#include "platform/posix/unique_fd.h"

namespace platform::posix {

// A file this process has just created, open for reading and writing.
struct CreatedFile {
    UniqueFd fd;
    std::string path;
};

// Creates a new empty file with owner-only permissions, named `start` (its folder and the start
// of its name) followed by six random characters and `suffix`; names already taken are skipped.
// Throws OsError, ErrorFilenameTooLong when the path would exceed `maxLength` characters
// (PathLength).
CreatedFile CreateUniqueFileNamed(const std::string& start, const std::string& suffix,
                                  std::size_t maxLength);

}  // namespace platform::posix
