#pragma once

#include <string>

namespace platform {

// The path up to and including its last folder separator; empty when it has none.
std::string ExtractDirPart(const std::string& path);

// The text after the path's last folder separator; the whole path when it has none.
std::string ExtractNamePart(const std::string& path);

}  // namespace platform
