#pragma once

#include <functional>
#include <memory>

#include "recorder/exceling/exceling.h"

namespace exceling {

using ExcelFactory = std::function<std::unique_ptr<ExcelAutomation>()>;

// Excel where it is installed, the embedded engine where it is not. Decided once per run, by the
// first application object the run creates (ahead of the claim, by ExcelStartApplication, when
// that succeeds): when "Excel.Application" is not registered on this
// machine (on Linux it never is), that creation and every operation after it go to the engine.
// Any other failure, that first creation's included, is the operation's error.
std::unique_ptr<ExcelAutomation> CreateExcelOrEngine(ExcelFactory excel, ExcelFactory engine);

// The same with the system's Excel through automation and the embedded engine.
std::unique_ptr<ExcelAutomation> CreateExcelOrEngine();

}  // namespace exceling
