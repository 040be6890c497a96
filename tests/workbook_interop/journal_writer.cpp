/*
 * Creates a results journal and appends rows to it through the workbook engine. A new journal goes
 * from header row to protection to saving. An append opens the file, lifts the protection, finds
 * the free row, writes texts and fonts, fits the columns, then protects and saves. Saving comes
 * last, so a wrong number of values throws before the file is written. Sheet rows and columns
 * count from 1, the value and header arrays from 0.
 */
#include "journal_writer.h"

#include <array>
#include <stdexcept>

#include "tests/support/journal_headers.h"

namespace journal_writer {
namespace {

constexpr int kFirstResultRow = 2;
constexpr int kStudentColumn = 3;
// AutoFit skips this column, so its width stays as it was. ResultRowExplains repeats the number
// and must change with it.
constexpr int kUnfittedColumn = 11;
constexpr std::string_view kFontName = "Arial Cyr";
constexpr double kFontPoints = 8;

void SetFont(workbook::Worksheet& sheet, int row, int column, bool bold) {
    sheet.SetCellFontName(row, column, kFontName);
    sheet.SetCellFontSize(row, column, kFontPoints);
    sheet.SetCellFontBold(row, column, bold);
}

}  // namespace

void WriteHeaderRow(workbook::Worksheet& sheet) {
    for (int column = 1; column <= kColumns; ++column) {
        sheet.SetColumnTextFormat(column);
    }
    for (int column = 1; column <= kColumns; ++column) {
        sheet.SetCellText(1, column, testing_support::JournalHeaderTexts[column - 1]);
    }
    for (int column = 1; column <= kColumns; ++column) {
        SetFont(sheet, 1, column, true);
    }
    for (int column = 1; column <= kColumns; ++column) {
        sheet.SetColumnVerticalAlignment(column, workbook::VerticalAlignment::Center);
    }
    sheet.SetRowHorizontalAlignment(1, workbook::HorizontalAlignment::Center);
}

int FindFreeRow(const workbook::Worksheet& sheet) {
    int row = kFirstResultRow;
    // Stops at the first gap, not after the last used row: with column 3 filled in rows 2, 3 and
    // 5, the result is 4, whatever the other cells of row 4 hold.
    while (!sheet.CellText(row, kStudentColumn).empty()) {
        ++row;
    }
    return row;
}

void WriteResultCells(workbook::Worksheet& sheet, int row, const std::vector<std::string>& values) {
    // Checked before any cell changes, because the indexing below has no bounds check of its own.
    if (values.size() != kColumns) {
        throw std::invalid_argument("a result has " + std::to_string(kColumns) + " values");
    }
    for (int column = 1; column <= kColumns; ++column) {
        const std::string& value = values[column - 1];
        if (value != kNoValue) {
            sheet.SetCellText(row, column, value);
        }
    }
    for (int column = 1; column <= kColumns; ++column) {
        SetFont(sheet, row, column, false);
    }
}

void FitColumns(workbook::Worksheet& sheet) {
    for (int column = 1; column <= kColumns; ++column) {
        if (column != kUnfittedColumn) {
            sheet.AutoFitColumn(column);
        }
    }
}

void WriteResultRow(workbook::Worksheet& sheet, int row, const std::vector<std::string>& values) {
    WriteResultCells(sheet, row, values);
    // Comes after the texts and fonts, since AutoFit measures the cells as they then stand.
    FitColumns(sheet);
}

void NewJournal(const std::string& path, const std::string& password) {
    workbook::Workbook book = workbook::Workbook::New();
    workbook::Worksheet& sheet = book.Sheet(1);
    WriteHeaderRow(sheet);
    sheet.Protect(password);
    book.SaveAs(path);
}

void AppendResult(const std::string& path, const std::string& password,
                  const std::vector<std::string>& values) {
    workbook::Workbook book = workbook::Workbook::Open(path);
    workbook::Worksheet& sheet = book.Sheet(1);
    sheet.Unprotect(password);
    WriteResultRow(sheet, FindFreeRow(sheet), values);
    // Has to precede Save, or the file on disk would be left unprotected.
    sheet.Protect(password);
    book.Save();
}

}  // namespace journal_writer
