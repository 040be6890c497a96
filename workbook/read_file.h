#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace workbook {

// The whole contents of the file at `path`, read with one buffer sized from the file's length.
// Throws Error when the file cannot be opened or read.
std::vector<std::byte> ReadWholeFile(const std::string& path);

}  // namespace workbook
