/*
 * Makes a uniquely named folder on construction and deletes the whole tree on destruction,
 * ignoring deletion errors.
 */
#include "temporary_folder.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace recorder_program {

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    // mkdtemp overwrites the X's in place, so it gets a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = name.data();
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace recorder_program
