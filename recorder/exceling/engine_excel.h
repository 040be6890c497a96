#pragma once

#include <memory>

#include "recorder/exceling/exceling.h"

namespace exceling {

// The Excel operations performed by the embedded workbook engine (the Linux stand-in for Excel).
std::unique_ptr<ExcelAutomation> CreateEngineExcel();

}  // namespace exceling
