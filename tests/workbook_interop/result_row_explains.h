#pragma once

#include "journal_writer.h"
#include "tests/workbook/record_diff.h"

namespace journal_writer {

// What appending one result to `row` (from 1) may change in a journal, as a record-level
// comparison checks it: the row's cells and ROW record, the widths of the fitted columns, the
// protection set again, added fonts and XFs, and in BIFF8 the shared strings.
inline workbook_test::EditExplains ResultRowExplains(int row, bool biff8) {
    constexpr int kUnfittedColumn = 11;
    workbook_test::EditExplains explains;
    for (int column = 1; column <= kColumns; ++column) {
        explains.cells.insert({row - 1, column - 1});
        if (column != kUnfittedColumn) explains.columns.insert(column - 1);
    }
    explains.rows = {row - 1};
    explains.protection = true;
    explains.styles = true;
    explains.strings = biff8;
    return explains;
}

}  // namespace journal_writer
