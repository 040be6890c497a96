#pragma once

// What each Excel operation must do as automation calls, one table row per operation, in the
// call log's notation:
//   <Object> get|put|call <Member>(<arguments>)[ = <value>]   one Invoke
//   <Object> release                                          the last reference is gone
//   Application create                                        a new application object
// Each argument is written as its automation type (I4, BSTR, BOOL), with & when passed by
// reference, then = and its value: a number in decimal, a text in double quotes (see
// call_notation.h), a boolean as True or False (any other VARIANT_BOOL as its number). Name:=
// comes before a named argument. [value] is an object's default member, which the system's
// conversion of an object to text reads. The log of a real automation server also shows each
// call's name look-up ("<Object> names <Member>[,<Name>...]") just before the call.
// In the table, {openPath} and {saveAsPath} stand for the case's files, quoted as the log quotes
// a text.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call_notation.h"
#include "recorder/exceling/exceling.h"

namespace exceling::testing {

// The files an operation works on: a journal to open and the name a workbook is saved as.
struct CallCaseFiles {
    std::string openPath;
    std::string saveAsPath;
};

// What has been done before the operation runs.
enum class CallCaseStart {
    Nothing,      // no application object yet
    NewSheet,     // a new workbook, worksheet 1 selected
    OpenedSheet,  // the journal at openPath opened, worksheet 1 selected
};

struct ExcelCallCase {
    const char* name;
    CallCaseStart start;
    std::function<void(ExcelAutomation&, const CallCaseFiles&)> operation;
    std::vector<std::string> expected;
};

// A failed case names its operation in the test's report.
inline void PrintTo(const ExcelCallCase& callCase, std::ostream* out) { *out << callCase.name; }

inline void StartCase(ExcelAutomation& excel, CallCaseStart start, const CallCaseFiles& files) {
    if (start == CallCaseStart::NewSheet) excel.ExcelNewWorkbook();
    if (start == CallCaseStart::OpenedSheet) excel.ExcelOpenWorkbook(files.openPath);
    if (start != CallCaseStart::Nothing) excel.ExcelSelectSheet(1);
}

inline const std::vector<ExcelCallCase>& ExcelCallCases() {
    using S = CallCaseStart;
    using F = CallCaseFiles;
    static const std::vector<ExcelCallCase> cases = {
        {"NewWorkbook",
         S::Nothing,
         [](ExcelAutomation& x, const F&) { x.ExcelNewWorkbook(); },
         {"Application create", "Application get Workbooks()", "Workbooks call Add()",
          "Workbook release", "Workbooks release"}},
        {"OpenWorkbook",
         S::Nothing,
         [](ExcelAutomation& x, const F& f) { x.ExcelOpenWorkbook(f.openPath); },
         {"Application create", "Application get Workbooks()",
          "Workbooks call Open(BSTR&={openPath})", "Workbook release", "Workbooks release"}},
        // The application started ahead of the claim serves the first workbook; the next
        // workbook creates its own, and the first application is released when it is replaced.
        {"StartedApplicationServesTheFirstWorkbookOnly",
         S::Nothing,
         [](ExcelAutomation& x, const F& f) {
             x.ExcelStartApplication();
             x.ExcelOpenWorkbook(f.openPath);
             x.ExcelCloseWorkbook();
             x.ExcelNewWorkbook();
         },
         {"Application create", "Application get Workbooks()",
          "Workbooks call Open(BSTR&={openPath})", "Workbook release", "Workbooks release",
          "Application get Workbooks(I4=1)", "Workbook call Close(BOOL=False)", "Workbook release",
          "Application create", "Application release", "Application get Workbooks()",
          "Workbooks call Add()", "Workbook release", "Workbooks release"}},
        {"SelectSheet",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelSelectSheet(1); },
         {"Application get Workbooks(I4=1)", "Workbook get Worksheets(I4&=1)", "Worksheet release",
          "Workbook release"}},
        // A second application replaces the first, and its worksheet the first one's worksheet.
        {"SecondWorkbookReplacesTheFirst",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) {
             x.ExcelNewWorkbook();
             x.ExcelSelectSheet(1);
         },
         {"Application create", "Application release", "Application get Workbooks()",
          "Workbooks call Add()", "Workbook release", "Workbooks release",
          "Application get Workbooks(I4=1)", "Workbook get Worksheets(I4&=1)", "Worksheet release",
          "Workbook release"}},
        {"ColumnAsText",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelColumnAsText(3); },
         {"Worksheet get Columns(I4&=3)", "Range put NumberFormat() = BSTR=\"@\"",
          "Range release"}},
        {"RowAlignH",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelRowAlignH(1, xlCenter); },
         {"Worksheet get Rows(I4&=1)", "Range put HorizontalAlignment() = I4&=-4108",
          "Range release"}},
        {"ColumnAlignV",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelColumnAlignV(2, xlCenter); },
         {"Worksheet get Columns(I4&=2)", "Range put VerticalAlignment() = I4&=-4108",
          "Range release"}},
        {"CellFont",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelCellFont(2, 3, "Arial", 12, true); },
         {"Worksheet get Cells(I4&=2, I4&=3)", "Range get Font()",
          "Font put Name() = BSTR&=\"Arial\"", "Font release", "Range release",
          "Worksheet get Cells(I4&=2, I4&=3)", "Range get Font()", "Font put Size() = I4&=12",
          "Font release", "Range release", "Worksheet get Cells(I4&=2, I4&=3)", "Range get Font()",
          "Font put Bold() = BOOL=True", "Font release", "Range release"}},
        {"AutoFitColumn",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelAutoFitColumn(2); },
         {"Worksheet get Columns(I4&=2)", "Range call AutoFit()", "Range release"}},
        {"GetCell",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelGetCell(1, 2); },
         {"Worksheet get Cells(I4&=1, I4&=2)", "Range get [value]()", "Range release"}},
        {"SetCell",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelSetCell(1, 2, "x"); },
         {"Worksheet put Cells(I4&=1, I4&=2) = BSTR&=\"x\""}},
        {"SaveWorkbook",
         S::OpenedSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelSaveWorkbook(); },
         {"Application get Workbooks(I4=1)", "Workbook call Save()", "Workbook release"}},
        {"SaveWorkbookAs",
         S::NewSheet,
         [](ExcelAutomation& x, const F& f) { x.ExcelSaveWorkbookAs(f.saveAsPath); },
         {"Application get Workbooks(I4=1)",
          "Workbook call SaveAs(FileName:=BSTR&={saveAsPath}, FileFormat:=I4=39)",
          "Workbook release"}},
        {"CloseWorkbook",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelCloseWorkbook(); },
         {"Application get Workbooks(I4=1)", "Workbook call Close(BOOL=False)",
          "Workbook release"}},
        {"ProtectSheet",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelProtectSheet("secret"); },
         {"Worksheet call Protect(BSTR&=\"secret\")"}},
        {"UnprotectSheet",
         S::NewSheet,
         [](ExcelAutomation& x, const F&) { x.ExcelUnprotectSheet(""); },
         {"Worksheet call Unprotect(BSTR&=\"\")"}},
    };
    return cases;
}

// The calls a case expects with its files in place of {openPath} and {saveAsPath}.
inline std::vector<std::string> ExpectedCalls(const ExcelCallCase& callCase,
                                              const CallCaseFiles& files) {
    const std::pair<std::string_view, std::string> placeholders[] = {
        {"{openPath}", call_notation::QuotedText(files.openPath)},
        {"{saveAsPath}", call_notation::QuotedText(files.saveAsPath)},
    };
    std::vector<std::string> lines = callCase.expected;
    for (std::string& line : lines) {
        for (const auto& [placeholder, text] : placeholders) {
            for (std::size_t at = line.find(placeholder); at != std::string::npos;
                 at = line.find(placeholder, at + text.size())) {
                line.replace(at, placeholder.size(), text);
            }
        }
    }
    return lines;
}

// At the end of a run: the worksheet's reference goes first, then the application's.
inline const std::vector<std::string> EndOfRunCalls = {"Worksheet release", "Application release"};

}  // namespace exceling::testing
