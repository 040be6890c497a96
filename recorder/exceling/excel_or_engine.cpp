/*
 * Passes spreadsheet operations on to one of two backends and settles which one during the first
 * creating call. ExcelStartApplication, ExcelNewWorkbook and ExcelOpenWorkbook go through Create,
 * which tries Excel and turns to the engine when the class is not registered; the sheet and cell
 * operations go straight to Chosen. The choice is held in decided_ and engine_, and those later
 * operations need a workbook created or opened first.
 */
#include "recorder/exceling/excel_or_engine.h"

#include <utility>

#include "platform/automation.h"
#include "recorder/exceling/automation_excel.h"
#include "recorder/exceling/engine_excel.h"

namespace exceling {

namespace {

class ExcelOrEngine final : public ExcelAutomation {
  public:
    // The Excel backend is built at once, but the engine's factory is only kept, so no engine
    // exists unless the fallback needs one.
    ExcelOrEngine(ExcelFactory excel, ExcelFactory engine)
        : excel_(excel()), makeEngine_(std::move(engine)) {}

    // Decides ahead when it can. Any failure other than "not registered" leaves the decision to
    // the first workbook, whose own creation then reports it as that operation's error.
    void ExcelStartApplication() override {
        if (decided_) return;
        try {
            Create([](ExcelAutomation& chosen) { chosen.ExcelStartApplication(); });
        } catch (const std::exception&) {
            // Undoes the mark set by Create, so the next ExcelNewWorkbook or ExcelOpenWorkbook
            // tries Excel afresh and can still fall back.
            decided_ = false;
        }
    }

    // Gives nullptr until the decision is made, since the answer depends on the backend.
    InMemoryWorkbooks* InMemory() override { return decided_ ? Chosen().InMemory() : nullptr; }

    void ExcelNewWorkbook() override {
        Create([](ExcelAutomation& chosen) { chosen.ExcelNewWorkbook(); });
    }

    void ExcelOpenWorkbook(const std::string& path) override {
        Create([&path](ExcelAutomation& chosen) { chosen.ExcelOpenWorkbook(path); });
    }

    void ExcelSelectSheet(int n) override { Chosen().ExcelSelectSheet(n); }
    void ExcelColumnAsText(int column) override { Chosen().ExcelColumnAsText(column); }
    void ExcelRowAlignH(int row, int value) override { Chosen().ExcelRowAlignH(row, value); }
    void ExcelColumnAlignV(int column, int value) override {
        Chosen().ExcelColumnAlignV(column, value);
    }
    void ExcelCellFont(int row, int column, const std::string& name, int size, bool bold) override {
        Chosen().ExcelCellFont(row, column, name, size, bold);
    }
    void ExcelAutoFitColumn(int column) override { Chosen().ExcelAutoFitColumn(column); }
    std::string ExcelGetCell(int row, int column) override {
        return Chosen().ExcelGetCell(row, column);
    }
    void ExcelSetCell(int row, int column, const std::string& text) override {
        Chosen().ExcelSetCell(row, column, text);
    }
    void ExcelSaveWorkbook() override { Chosen().ExcelSaveWorkbook(); }
    void ExcelSaveWorkbookAs(const std::string& path) override {
        Chosen().ExcelSaveWorkbookAs(path);
    }
    void ExcelCloseWorkbook() override { Chosen().ExcelCloseWorkbook(); }
    void ExcelProtectSheet(const std::string& password) override {
        Chosen().ExcelProtectSheet(password);
    }
    void ExcelUnprotectSheet(const std::string& password) override {
        Chosen().ExcelUnprotectSheet(password);
    }

  private:
    // The first creation decides: Excel, unless it said that it is not registered.
    template <typename Operation>
    void Create(Operation operation) {
        // Once decided, errors go straight to the caller and no fallback is tried.
        if (decided_) {
            operation(Chosen());
            return;
        }
        // Set before the attempt, so an error other than the missing registration leaves Excel
        // chosen for later calls.
        decided_ = true;
        try {
            operation(*excel_);
        } catch (const platform::AutomationClassNotRegistered&) {
            // The same operation is repeated on the new engine, so the switch itself is invisible
            // to the caller.
            engine_ = makeEngine_();
            operation(*engine_);
        }
    }

    // A non-null engine_ is the record that the engine was chosen.
    ExcelAutomation& Chosen() { return engine_ ? *engine_ : *excel_; }

    std::unique_ptr<ExcelAutomation> excel_;
    ExcelFactory makeEngine_;
    std::unique_ptr<ExcelAutomation> engine_;
    bool decided_ = false;
};

}  // namespace

std::unique_ptr<ExcelAutomation> CreateExcelOrEngine(ExcelFactory excel, ExcelFactory engine) {
    return std::make_unique<ExcelOrEngine>(std::move(excel), std::move(engine));
}

std::unique_ptr<ExcelAutomation> CreateExcelOrEngine() {
    return CreateExcelOrEngine([] { return CreateAutomationExcel(); }, CreateEngineExcel);
}

}  // namespace exceling
