#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workbook/workbook.h"

// The results journal written the way the recorder writes it, straight through the workbook
// engine: for checking the files with other programs and for timing the engine.
namespace journal_writer {

inline constexpr int kColumns = 15;
// A value equal to this leaves its cell as it is; the cell still gets the row's font.
inline constexpr std::string_view kNoValue = "&_metka_no";

// Header row of a new journal: texts, fonts, number format "@" and alignment.
void WriteHeaderRow(workbook::Worksheet& sheet);
// The first row from 2 whose student column (3) is empty.
int FindFreeRow(const workbook::Worksheet& sheet);
// One result (kColumns values) into `row`: texts, the row's fonts, AutoFit of the columns.
void WriteResultRow(workbook::Worksheet& sheet, int row, const std::vector<std::string>& values);
// The parts of WriteResultRow: the texts and fonts of the row, then the column widths.
void WriteResultCells(workbook::Worksheet& sheet, int row, const std::vector<std::string>& values);
void FitColumns(workbook::Worksheet& sheet);

// A new journal with its header row, protected with `password`, saved as BIFF5 at `path`.
void NewJournal(const std::string& path, const std::string& password);
// Opens the journal at `path`, unprotects it, writes one result into its first free row,
// protects it again and saves it in place in its own format.
void AppendResult(const std::string& path, const std::string& password,
                  const std::vector<std::string>& values);

}  // namespace journal_writer
