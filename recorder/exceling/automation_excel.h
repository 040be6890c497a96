#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/automation.h"
#include "recorder/exceling/exceling.h"

namespace exceling {

// Creates one new application object ("Excel.Application").
using ApplicationFactory = std::function<std::unique_ptr<platform::AutomationObject>()>;

// The Excel operations as late-bound automation calls on the application objects `create` makes;
// ExcelStartApplication takes its object from `startAhead`, or from `create` when none is given.
std::unique_ptr<ExcelAutomation> CreateAutomationExcel(ApplicationFactory create,
                                                       ApplicationFactory startAhead = {});

// The same on the system's registered "Excel.Application".
std::unique_ptr<ExcelAutomation> CreateAutomationExcel();

// The same, with an application started ahead only if Excel hands it over within `startLimit`
// (platform::AutomationStartTimedOut otherwise): an Excel that waits at its start for an answer
// nobody gives then holds up nothing.
std::unique_ptr<ExcelAutomation> CreateAutomationExcel(std::chrono::milliseconds startLimit);

}  // namespace exceling
