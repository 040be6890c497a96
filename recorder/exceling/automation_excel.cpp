#include "recorder/exceling/automation_excel.h"

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace exceling {

namespace {

using platform::AutomationArgument;
using platform::AutomationObject;
using platform::ByReference;
using platform::ByValue;
using platform::InvokeKind;
using platform::NamedArgument;
using platform::ResultUse;

using Object = std::unique_ptr<AutomationObject>;
using Arguments = std::initializer_list<AutomationArgument>;

Object GetObject(AutomationObject& object, std::string_view member, Arguments indices = {}) {
    return object.Invoke(member, InvokeKind::PropertyGet, indices, {}, ResultUse::Object).object;
}

void Put(AutomationObject& object, std::string_view member, Arguments indicesAndValue) {
    object.Invoke(member, InvokeKind::PropertyPut, indicesAndValue, {}, ResultUse::Nothing);
}

void Call(AutomationObject& object, std::string_view member, Arguments arguments = {},
          std::initializer_list<NamedArgument> named = {}) {
    object.Invoke(member, InvokeKind::Method, arguments, named, ResultUse::Nothing);
}

// Every operation is a short sequence of calls on `ExcelApp` or `ExcelSheet`. Values the recorder
// holds in variables (rows, columns, indices, alignments, sizes, texts, paths, passwords) are
// passed by reference, constants (workbook 1, file format 39, the text format "@", the bold flag,
// the false of Close) by value. Every object met on the way is released when its operation ends:
// each is held by a local that goes out of scope.
class AutomationExcel final : public ExcelAutomation {
  public:
    AutomationExcel(ApplicationFactory create, ApplicationFactory startAhead)
        : create_(std::move(create)), startAhead_(std::move(startAhead)) {
        if (!startAhead_) startAhead_ = create_;
    }

    // The worksheet's reference first, then the application's. Excel is never told to quit.
    ~AutomationExcel() override {
        ExcelSheet.reset();
        ExcelApp.reset();
        started_.reset();
    }

    void ExcelStartApplication() override { started_ = startAhead_(); }

    void ExcelNewWorkbook() override {
        ExcelApp = NewApplication();
        const Object workbooks = GetObject(*ExcelApp, "Workbooks");
        Call(*workbooks, "Add");
    }

    void ExcelOpenWorkbook(const std::string& path) override {
        ExcelApp = NewApplication();
        const Object workbooks = GetObject(*ExcelApp, "Workbooks");
        Call(*workbooks, "Open", {ByReference(path)});
    }

    void ExcelSelectSheet(int n) override {
        const Object workbook = Workbook1();
        ExcelSheet = GetObject(*workbook, "WorkSheets", {ByReference(n)});
    }

    void ExcelColumnAsText(int column) override {
        const Object range = GetObject(Sheet(), "Columns", {ByReference(column)});
        Put(*range, "NumberFormat", {ByValue(std::string("@"))});
    }

    void ExcelRowAlignH(int row, int value) override {
        const Object range = GetObject(Sheet(), "Rows", {ByReference(row)});
        Put(*range, "HorizontalAlignment", {ByReference(value)});
    }

    void ExcelColumnAlignV(int column, int value) override {
        const Object range = GetObject(Sheet(), "Columns", {ByReference(column)});
        Put(*range, "VerticalAlignment", {ByReference(value)});
    }

    // Three separate look-ups of the cell's font, one for each property put.
    void ExcelCellFont(int row, int column, const std::string& name, int size, bool bold) override {
        PutCellFont(row, column, "Name", ByReference(name));
        PutCellFont(row, column, "Size", ByReference(size));
        PutCellFont(row, column, "Bold", ByValue(bold));
    }

    void ExcelAutoFitColumn(int column) override {
        const Object range = GetObject(Sheet(), "Columns", {ByReference(column)});
        Call(*range, "AutoFit");
    }

    std::string ExcelGetCell(int row, int column) override {
        const Arguments indices{ByReference(row), ByReference(column)};
        return Sheet().Invoke("Cells", InvokeKind::PropertyGet, indices, {}, ResultUse::Text).text;
    }

    void ExcelSetCell(int row, int column, const std::string& text) override {
        Put(Sheet(), "Cells", {ByReference(row), ByReference(column), ByReference(text)});
    }

    void ExcelSaveWorkbook() override { Call(*Workbook1(), "Save"); }

    void ExcelSaveWorkbookAs(const std::string& path) override {
        Call(*Workbook1(), "SaveAs", {},
             {NamedArgument{"FileName", ByReference(path)},
              NamedArgument{"FileFormat", ByValue(xlExcel7)}});
    }

    void ExcelCloseWorkbook() override { Call(*Workbook1(), "Close", {ByValue(false)}); }

    void ExcelProtectSheet(const std::string& password) override {
        Call(Sheet(), "Protect", {ByReference(password)});
    }

    void ExcelUnprotectSheet(const std::string& password) override {
        Call(Sheet(), "Unprotect", {ByReference(password)});
    }

  private:
    // The application started ahead, the first time; a new one after that.
    Object NewApplication() { return started_ ? std::move(started_) : create_(); }

    Object Workbook1() { return GetObject(App(), "Workbooks", {ByValue(1)}); }

    void PutCellFont(int row, int column, std::string_view property, AutomationArgument value) {
        const Object cell = GetObject(Sheet(), "Cells", {ByReference(row), ByReference(column)});
        const Object font = GetObject(*cell, "Font");
        Put(*font, property, {std::move(value)});
    }

    AutomationObject& App() {
        if (!ExcelApp) throw std::logic_error("Excel has not been started");
        return *ExcelApp;
    }

    AutomationObject& Sheet() {
        if (!ExcelSheet) throw std::logic_error("no worksheet has been selected");
        return *ExcelSheet;
    }

    ApplicationFactory create_;
    ApplicationFactory startAhead_;
    Object started_;  // created ahead, not yet taken by a workbook
    Object ExcelApp;
    Object ExcelSheet;
};

}  // namespace

std::unique_ptr<ExcelAutomation> CreateAutomationExcel(ApplicationFactory create,
                                                       ApplicationFactory startAhead) {
    return std::make_unique<AutomationExcel>(std::move(create), std::move(startAhead));
}

namespace {
constexpr const char* ExcelProgId = "Excel.Application";
}

std::unique_ptr<ExcelAutomation> CreateAutomationExcel() {
    return CreateAutomationExcel([] { return platform::CreateAutomationObject(ExcelProgId); });
}

std::unique_ptr<ExcelAutomation> CreateAutomationExcel(std::chrono::milliseconds startLimit) {
    return CreateAutomationExcel(
        [] { return platform::CreateAutomationObject(ExcelProgId); },
        [startLimit] { return platform::CreateAutomationObjectWithin(ExcelProgId, startLimit); });
}

}  // namespace exceling
