#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_replacement.h"
#include "workbook/format_error.h"

namespace workbook {

enum class Format { Biff5, Biff8 };

// Whether a save waits for the disk; the file layer's choice.
using platform::Durability;

enum class HorizontalAlignment { General, Left, Center, Right, Fill, Justify, CenterAcross };
enum class VerticalAlignment { Top, Center, Bottom, Justify };

class Worksheet;

// A legacy Excel workbook (BIFF5 or BIFF8 in a compound file), edited the way Excel edits it.
// All texts are UTF-8. Rows and columns count from 1, as in Excel.
class Workbook {
  public:
    // A new workbook with one empty worksheet, as Excel's Workbooks.Add makes it.
    static Workbook New();
    // Opens the file at `path`. Throws FormatError (corrupt, truncated, not a workbook) or Error.
    static Workbook Open(const std::string& path);
    // Reads a workbook from memory; `path` becomes the file that Save() writes.
    static Workbook FromBytes(std::span<const std::byte> bytes, const std::string& path = {});

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    Format FileFormat() const;
    int CodePage() const;  // 1251 for a new journal; 1200 for BIFF8
    int SheetCount() const;
    std::string SheetName(int n) const;

    // Worksheet n (from 1). Throws Error when there is none. The reference stays valid while
    // the workbook lives.
    Worksheet& Sheet(int n);
    const Worksheet& Sheet(int n) const;

    // Writes the workbook back to the file it was opened from, in its own format (BIFF5 stays
    // BIFF5, BIFF8 stays BIFF8), keeping every record the edits did not touch. Atomic: a new
    // file in the same folder, flushed, renamed over the old one. Throws Error.
    void Save(Durability durability = Durability::FlushToDisk);
    // Writes the workbook to `path` as Excel's file format 39 (BIFF5, code page 1251), atomically,
    // and makes `path` the file Save() writes from now on. Throws Error.
    void SaveAs(const std::string& path, Durability durability = Durability::FlushToDisk);
    // The bytes Save() would write.
    std::vector<std::byte> Serialize() const;

  private:
    struct Impl;
    explicit Workbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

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

// The legacy 16-bit sheet-protection hash of a password given in UTF-8, computed over its bytes
// in `codePage` (1251 for Cyrillic journals).
std::uint16_t PasswordHash(std::string_view password, int codePage = 1251);

}  // namespace workbook
