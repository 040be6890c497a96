#pragma once

#include <string>
#include <vector>

#include "recorder/journal_layout.h"
#include "workbook/workbook.h"

namespace recorder {

// The cells of a journal's first sheet: the header row, then the rows below it up to the first
// without a student, each with every journal column (the layout marker's included).
using Cells = std::vector<std::vector<std::string>>;

inline Cells JournalCells(const std::string& path) {
    const workbook::Workbook book = workbook::Workbook::Open(path);
    const workbook::Worksheet& sheet = book.Sheet(1);
    Cells cells;
    for (int row = 1; row == 1 || !sheet.CellText(row, 3).empty(); ++row) {
        std::vector<std::string> line;
        for (int column = 1; column <= JournalColumns; ++column) {
            line.push_back(sheet.CellText(row, column));
        }
        cells.push_back(std::move(line));
    }
    return cells;
}

}  // namespace recorder
