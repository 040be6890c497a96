#pragma once

#include <memory>
#include <string>

#include "tests/windows/excel_standin/call_log.h"
#include "tests/windows/excel_standin/com_api.h"
#include "tests/windows/excel_standin/dispatch_object.h"
#include "tests/windows/excel_standin/engine_state.h"

namespace excel_standin {

// A new Application with no workbook, logging to the log of this run (CallLog::Open), which
// records its creation. The caller owns the one reference. Throws when the log cannot be opened.
IDispatch* NewApplication();

// The objects a client reaches from it. Each holds the engine state it works on.
class Application final : public DispatchObject {
  public:
    Application(std::shared_ptr<CallLog> log, std::shared_ptr<ApplicationState> state);

  protected:
    void Perform(DISPID id, Access access, const Arguments& arguments, VARIANT* result) override;

  private:
    std::shared_ptr<ApplicationState> state_;
};

class Workbooks final : public DispatchObject {
  public:
    Workbooks(std::shared_ptr<CallLog> log, std::shared_ptr<ApplicationState> state);

  protected:
    void Perform(DISPID id, Access access, const Arguments& arguments, VARIANT* result) override;

  private:
    std::shared_ptr<ApplicationState> state_;
};

class Workbook final : public DispatchObject {
  public:
    Workbook(std::shared_ptr<CallLog> log, std::shared_ptr<ApplicationState> application,
             std::shared_ptr<OpenBook> book);

  protected:
    void Perform(DISPID id, Access access, const Arguments& arguments, VARIANT* result) override;

  private:
    // The name prompts show: the workbook's file, if it has one.
    std::string Name() const;
    void Save();
    void SaveAs(const Arguments& arguments);

    std::shared_ptr<ApplicationState> application_;
    std::shared_ptr<OpenBook> book_;
};

class Worksheet final : public DispatchObject {
  public:
    Worksheet(std::shared_ptr<CallLog> log, SheetRef sheet);

  protected:
    void Perform(DISPID id, Access access, const Arguments& arguments, VARIANT* result) override;

  private:
    SheetRef sheet_;
};

class Range final : public DispatchObject {
  public:
    Range(std::shared_ptr<CallLog> log, SheetRef sheet, CellRange cells);

  protected:
    void Perform(DISPID id, Access access, const Arguments& arguments, VARIANT* result) override;

  private:
    SheetRef sheet_;
    CellRange cells_;
};

// The font of one cell.
class Font final : public DispatchObject {
  public:
    Font(std::shared_ptr<CallLog> log, SheetRef sheet, int row, int column);

  protected:
    void Perform(DISPID id, Access access, const Arguments& arguments, VARIANT* result) override;

  private:
    SheetRef sheet_;
    int row_;
    int column_;
};

}  // namespace excel_standin
