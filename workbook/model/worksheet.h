#pragma once

#include <string>
#include <string_view>

#include "workbook/model/alignment.h"

namespace workbook {

// One worksheet of a workbook, edited the way Excel edits it. All texts are UTF-8. Rows and
// columns count from 1, as in Excel.
class Worksheet {
  public:
    virtual ~Worksheet() = default;

    // The cell's value as text: empty for an empty cell; a number in its shortest round-trip
    // decimal form ("72.5", "12345"); a formula as its cached result; booleans as "TRUE"/"FALSE"
    // and errors as Excel shows them ("#DIV/0!").
    virtual std::string CellText(int row, int column) const = 0;
    // Stores `text` as a text cell (in BIFF5 cut to 255 characters, as Excel does).
    virtual void SetCellText(int row, int column, std::string_view text) = 0;

    // Number format "@" for the column and for its existing cells.
    virtual void SetColumnTextFormat(int column) = 0;
    virtual void SetRowHorizontalAlignment(int row, HorizontalAlignment alignment) = 0;
    virtual void SetColumnVerticalAlignment(int column, VerticalAlignment alignment) = 0;
    // The font of one cell: name, size in points, bold.
    virtual void SetCellFontName(int row, int column, std::string_view name) = 0;
    virtual void SetCellFontSize(int row, int column, double points) = 0;
    virtual void SetCellFontBold(int row, int column, bool bold) = 0;
    // Width of the column fitted to its widest cell text (multi-line cells by their widest line).
    virtual void AutoFitColumn(int column) = 0;

    virtual bool IsProtected() const = 0;
    // Protects the sheet with `password` (empty: protected without a password).
    virtual void Protect(std::string_view password) = 0;
    // Succeeds on an unprotected sheet and with the right password (or any with the same hash);
    // throws WrongPasswordError otherwise.
    virtual void Unprotect(std::string_view password) = 0;

    // The last row and column (from 1) holding a non-empty value; 0 when the sheet has none.
    virtual int LastUsedRow() const = 0;
    virtual int LastUsedColumn() const = 0;

    // For inspection and tests: the cell's font and format as stored.
    struct CellStyle {
        std::string fontName;
        double fontPoints = 10;
        bool bold = false;
        std::string numberFormat;  // "General", "@", ...
        HorizontalAlignment horizontal = HorizontalAlignment::General;
        VerticalAlignment vertical = VerticalAlignment::Bottom;
    };
    virtual CellStyle StyleOf(int row, int column) const = 0;
    // Column width in 1/256 of the digit-zero width of the default font.
    virtual int ColumnWidth(int column) const = 0;
};

}  // namespace workbook
