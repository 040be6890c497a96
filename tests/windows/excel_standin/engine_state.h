#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "workbook/workbook.h"

namespace excel_standin {

// One open workbook; empty once it has been closed (objects that still refer to it fail then).
struct OpenBook {
    std::optional<workbook::Workbook> book;

    workbook::Workbook& Get() {
        if (!book) throw std::runtime_error("the workbook has been closed");
        return *book;
    }
};

// What an Application holds: its open workbooks, Workbooks(1) first.
struct ApplicationState {
    std::vector<std::shared_ptr<OpenBook>> books;
};

// Which cells a Range stands for: a whole column, a whole row, or one cell (from 1).
struct CellRange {
    enum class Kind { Column, Row, Cell };
    Kind kind;
    int row = 0;
    int column = 0;
};

// Worksheet `index` (from 1) of an open workbook.
struct SheetRef {
    std::shared_ptr<OpenBook> book;
    int index = 1;

    workbook::Worksheet& Get() const { return book->Get().Sheet(index); }
};

}  // namespace excel_standin
