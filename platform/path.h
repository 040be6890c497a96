#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The path up to and including its last folder separator; empty when it has none.
std::string ExtractDirPart(const std::string& path);

// The text after the path's last folder separator; the whole path when it has none.
std::string ExtractNamePart(const std::string& path);

// The length of a path in characters (the code points of its UTF-8 text), as the length limit
// MaxPathLength counts it: every byte but a UTF-8 continuation byte starts one.
std::size_t PathLength(const std::string& path);

}  // namespace platform
