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

std::size_t PathLength(const std::string& path) {
    std::size_t count = 0;
    for (const char c : path) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace platform
