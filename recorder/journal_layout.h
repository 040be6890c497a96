#pragma once

#include <array>
#include <string>

#include "recorder/exceling/exceling.h"
#include "recorder/journal_arguments.h"

namespace recorder {

inline constexpr int JournalColumns = 15;

// The header row's texts, columns 1 to 15 (index 0 is column 1); "\n" breaks a header into two
// lines in its cell.
extern const std::array<std::string, JournalColumns> JournalHeaders;

// A journal has the current layout when cell (1, 11) holds exactly this header.
const std::string& LayoutMarker();

// The font of every journal cell.
inline constexpr const char* JournalFontName = "Arial Cyr";
inline constexpr int JournalFontSize = 8;

// Builds the header row of a new journal on the current worksheet.
void WriteHeaderRow(exceling::ExcelAutomation& excel);

// The first row from row 2 down whose student cell (column 3) is empty.
int FindFreeRow(exceling::ExcelAutomation& excel);

// Writes one result from the arguments into `row`, gives the row its font and fits the widths.
void WriteResultRow(exceling::ExcelAutomation& excel, const JournalArguments& args, int row);

}  // namespace recorder
