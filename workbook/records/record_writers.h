#pragma once

// One writer for each record the engine composes, so that the layout of every record it writes
// lies in the record layer. Each appends one record (or, for long bodies, a record and its
// CONTINUE records) to a RecordWriter, in the writer's format.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "workbook/records/byte_io.h"
#include "workbook/records/code_page.h"
#include "workbook/records/font_record.h"
#include "workbook/records/record_builder.h"
#include "workbook/records/record_writer.h"

namespace workbook::biff {

// ---- Sheet settings ----

// PROTECT, SCENPROTECT and OBJPROTECT: whether the sheet, its scenarios, its objects are
// protected.
void WriteProtect(RecordWriter& writer, bool on);
void WriteScenProtect(RecordWriter& writer, bool on);
void WriteObjProtect(RecordWriter& writer, bool on);
// PASSWORD: the hash of the protection password.
void WritePassword(RecordWriter& writer, std::uint16_t hash);

// COLINFO: width, XF and options of the columns `first` to `last`.
struct ColInfo {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t width = 0;
    std::uint16_t xf = 0;
    std::uint16_t options = 0;
    std::uint16_t reserved = 0;
};
void WriteColInfo(RecordWriter& writer, const ColInfo& info);

// DIMENSIONS: the used range, each end one past the last used row and column.
void WriteDimensions(RecordWriter& writer, std::uint32_t firstRow, std::uint32_t rowEnd,
                     std::uint16_t firstColumn, std::uint16_t columnEnd);

// ---- The row index ----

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

// A ROW record's body: the row, its first used column and one past its last, height, options
// and XF.
using RowBody = std::array<std::uint8_t, 16>;
// The body of a row of default height and format `xf`.
RowBody DefaultRowBody(int xf);
// ROW: `body` with the row and its span of used columns set.
void WriteRow(RecordWriter& writer, RowBody body, int row, int firstColumn, int columnEnd);

// DBCELL of a row block whose first ROW record starts at `blockStart` and ends at `firstRowEnd`
// and whose rows' cells start at `rowStarts` (stream positions). Returns the DBCELL's stream
// position.
std::uint32_t WriteDbCell(RecordWriter& writer, std::size_t blockStart, std::size_t firstRowEnd,
                          std::span<const std::size_t> rowStarts);

// ---- Cells ----

void WriteBlank(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf);
void WriteRk(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf,
             std::uint32_t rk);
// BIFF5 LABEL: text in code-page bytes, at most 255 of them.
void WriteLabel(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf,
                std::string_view bytes);
// BIFF8 LABELSST: the index of the cell's string in the shared string table.
void WriteLabelSst(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf,
                   std::uint32_t index);

// MULRK and MULBLANK: side by side cells of one row from `firstColumn` on (at most 256).
struct RkCell {
    std::uint16_t xf = 0;
    std::uint32_t rk = 0;
};
void WriteMulRk(RecordWriter& writer, std::uint16_t row, std::uint16_t firstColumn,
                std::span<const RkCell> cells);
void WriteMulBlank(RecordWriter& writer, std::uint16_t row, std::uint16_t firstColumn,
                   std::span<const std::uint16_t> xfs);

// ---- Workbook globals ----

// FONT, its name in `codePage` (BIFF5) or UTF-16 (BIFF8), cut to 255 characters.
void WriteFont(RecordWriter& writer, const Font& font, const CodePage& codePage);
// XF: a cell format's body, 16 bytes in BIFF5 and 20 in BIFF8.
void WriteXf(RecordWriter& writer, Bytes body);

// SST's header: the number of references to shared strings and the number of strings. The
// strings follow in the same record and its CONTINUE records.
void BeginSst(RecordBuilder& builder, std::uint32_t references, std::uint32_t strings);
// EXTSST: where every `bucketSize`-th string of the table starts.
struct ExtSstBucket {
    std::uint32_t position = 0;  // in the stream
    std::uint16_t inRecord = 0;  // from the start of the record holding it
};
void WriteExtSst(RecordWriter& writer, std::uint16_t bucketSize,
                 std::span<const ExtSstBucket> buckets);

}  // namespace workbook::biff
