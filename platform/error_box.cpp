#include "platform/error_box.h"

namespace platform {

std::string ErrorBoxText(const std::string& text) {
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + '.';
    return text;
}

std::string ErrorBoxLine(const std::string& programName, const std::string& text) {
    return programName + ": " + ErrorBoxText(text);
}

}  // namespace platform
