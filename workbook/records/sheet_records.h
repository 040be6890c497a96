#pragma once

// The worksheet settings records the engine reads and writes back (protection, PASSWORD,
// DEFCOLWIDTH, COLINFO, DIMENSIONS, ROW) and its row index (INDEX, DBCELL): each record's layout
// once, with its reading and writing side by side.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "workbook/records/byte_io.h"
#include "workbook/records/format.h"
#include "workbook/records/record_reader.h"
#include "workbook/records/record_writer.h"

namespace workbook::biff {

// ---- Records of one 16-bit value ----

// The value of PROTECT, SCENPROTECT, OBJPROTECT (whether the sheet, its scenarios, its objects
// are protected), PASSWORD (the hash of the protection password), DEFCOLWIDTH, STANDARDWIDTH or
// CODEPAGE; none when the body is too short to hold it.
std::optional<std::uint16_t> ReadValue16(Bytes stream, const RecordRef& record);

void WriteProtect(RecordWriter& writer, bool on);
void WriteScenProtect(RecordWriter& writer, bool on);
void WriteObjProtect(RecordWriter& writer, bool on);
void WritePassword(RecordWriter& writer, std::uint16_t hash);
// DEFCOLWIDTH: the default column width in characters.
void WriteDefColWidth(RecordWriter& writer, std::uint16_t characters);

// ---- COLINFO ----

// Width, XF and options of the columns `first` to `last`. Some writers leave out the reserved
// field, which then reads as 0.
struct ColInfo {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t width = 0;
    std::uint16_t xf = 0;
    std::uint16_t options = 0;
    std::uint16_t reserved = 0;
};
inline constexpr std::size_t kColInfoFirstAt = 0;
inline constexpr std::size_t kColInfoLastAt = 2;

// FormatError when the body is shorter than 10 bytes.
ColInfo ReadColInfo(Bytes stream, const RecordRef& record);
void WriteColInfo(RecordWriter& writer, const ColInfo& info);
// Gives the COLINFO record whose header starts at `record` another first and last column.
void SetColInfoColumns(std::byte* record, std::uint16_t first, std::uint16_t last);

// ---- DIMENSIONS ----

// The used range, each end one past the last used row and column. BIFF8 counts rows in 32 bits.
struct Dimensions {
    std::uint32_t firstRow = 0;
    std::uint32_t rowEnd = 0;
    std::uint16_t firstColumn = 0;
    std::uint16_t columnEnd = 0;
};
// None when the body is too short for `format`.
std::optional<Dimensions> ReadDimensions(Bytes stream, const RecordRef& record, Format format);
void WriteDimensions(RecordWriter& writer, const Dimensions& range);

// ---- ROW ----

// A ROW record's body: the row, its first used column and one past its last, height, options
// and XF.
using RowBody = std::array<std::uint8_t, 16>;
inline constexpr std::size_t kRowNumberAt = 0;
inline constexpr std::size_t kRowFirstColumnAt = 2;
inline constexpr std::size_t kRowColumnEndAt = 4;

// FormatError when the body is shorter than 16 bytes.
RowBody ReadRow(Bytes stream, const RecordRef& record);
inline int RowNumber(const RowBody& body) {
    return body[kRowNumberAt] | (body[kRowNumberAt + 1] << 8);
}
// The body of a row of default height and format `xf`.
RowBody DefaultRowBody(int xf);
// ROW: `body` with the row and its span of used columns set.
void WriteRow(RecordWriter& writer, RowBody body, int row, int firstColumn, int columnEnd);

// ---- The row index ----

// Where INDEX's stream positions start (DEFCOLWIDTH's, then each DBCELL's, 32 bits each): after
// 4 reserved bytes and the first used row and one past the last.
constexpr std::size_t IndexPositionsAt(Format format) { return format == Format::Biff8 ? 12 : 8; }

// An INDEX record written before the positions it lists are known: its body is filled in by
// FillIndex once the sheet's rows are written.
struct IndexPlaceholder {
    std::size_t bodyAt = 0;  // in the writer's Buffer()
    std::size_t blocks = 0;  // DBCELL positions it has room for
};
IndexPlaceholder WriteIndexPlaceholder(RecordWriter& writer, std::size_t blocks);
// The first used row, one past the last, DEFCOLWIDTH's stream position and every DBCELL's.
void FillIndex(std::vector<std::byte>& buffer, const IndexPlaceholder& index, Format format,
               std::uint32_t firstRow, std::uint32_t rowEnd, std::uint32_t defColWidthAt,
               std::span<const std::uint32_t> dbCells);

// DBCELL of a row block whose first ROW record starts at `blockStart` and ends at `firstRowEnd`
// and whose rows' cells start at `rowStarts` (stream positions). Returns the DBCELL's stream
// position.
std::uint32_t WriteDbCell(RecordWriter& writer, std::size_t blockStart, std::size_t firstRowEnd,
                          std::span<const std::size_t> rowStarts);

}  // namespace workbook::biff
