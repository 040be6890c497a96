#include "platform/path.h"

#include "platform/file_system.h"

namespace platform {

std::string ExtractDirPart(const std::string& path) {
    const std::size_t last = path.rfind(PathSeparator);
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string ExtractNamePart(const std::string& path) {
    const std::size_t last = path.rfind(PathSeparator);
    return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace platform
