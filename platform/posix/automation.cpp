#include "platform/automation.h"

namespace platform {

// Linux has no system-wide registry of automation servers: no class is ever registered.
std::unique_ptr<AutomationObject> CreateAutomationObject(const std::string& progId) {
    throw AutomationClassNotRegistered(
        "Invalid class string: no automation server is registered as \"" + progId +
        "\" on this system");
}

std::unique_ptr<AutomationObject> CreateAutomationObjectWithin(const std::string& progId,
                                                               std::chrono::milliseconds) {
    return CreateAutomationObject(progId);
}

AutomationApartment::AutomationApartment() = default;
AutomationApartment::~AutomationApartment() = default;

}  // namespace platform
