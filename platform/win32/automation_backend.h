#pragma once

// What the automation backend's files share: the class a name is registered under, a creation's
// failure as the platform's errors, and an IDispatch reference as an AutomationObject.
#include <memory>
#include <string>

#include "platform/automation.h"
#include "winapi/automation_api.h"

namespace platform::automation_backend {

// The class registered under `progId`; throws as a failed creation of it does.
CLSID RegisteredClass(const std::string& progId);

// AutomationClassNotRegistered for a class or a server kind that is not registered,
// AutomationError with the system's text for any other failure.
[[noreturn]] void ThrowCreationFailed(const std::string& progId, HRESULT result);

// Takes over the caller's reference.
std::unique_ptr<AutomationObject> AdoptDispatch(IDispatch* dispatch);

}  // namespace platform::automation_backend
