#pragma once

#include <stdexcept>
#include <string>

#include "tests/windows/excel_standin/com_api.h"

namespace excel_standin {

// A call the stand-in refuses the way OLE Automation does: Invoke returns `result` itself
// (DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH ...) without an exception description. Failures of
// the work itself are any other std::exception and become DISP_E_EXCEPTION, as in Excel.
class AutomationError : public std::runtime_error {
  public:
    AutomationError(HRESULT result, const std::string& what)
        : std::runtime_error(what), result_(result) {}
    HRESULT Result() const { return result_; }

  private:
    HRESULT result_;
};

}  // namespace excel_standin
