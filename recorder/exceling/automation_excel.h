#pragma once

#include <functional>
#include <memory>

#include "platform/automation.h"
#include "recorder/exceling/exceling.h"

namespace exceling {

// Creates one new application object ("Excel.Application").
using ApplicationFactory = std::function<std::unique_ptr<platform::AutomationObject>()>;

// The Excel operations as late-bound automation calls on the application objects `create` makes.
std::unique_ptr<ExcelAutomation> CreateAutomationExcel(ApplicationFactory create);

// The same on the system's registered "Excel.Application".
std::unique_ptr<ExcelAutomation> CreateAutomationExcel();

}  // namespace exceling
