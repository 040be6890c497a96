// Writing a sheet back: the items in their order, records kept as they were, the rebuilt ones
// (protection, column settings, dimensions) and the cells in blocks of 32 rows, each block its
// ROW records, its cells and a DBCELL, with the INDEX filled in at the end. Cells that stayed as
// they were in the source are taken from it in runs.
//
//   UsedRows, Write                  the rows to write, the items in order, the INDEX
//   WriteProtection ... Dimensions   the rebuilt sheet settings
//   WriteRawCells, WriteCell         cells, kept or rebuilt
//   WriteCells                       the row blocks

#include <algorithm>
#include <array>
#include <span>

#include "workbook/model/sheet_model.h"
#include "workbook/records/record_writers.h"

namespace workbook {

using namespace biff;

std::vector<int> SheetModel::UsedRows() const {
    // The rows with a ROW record or with cells, in order: both come sorted already.
    std::vector<int> rows;
    rows.reserve(rows_.size() + 1);
    std::size_t next = 0;  // the first row whose ROW record is still to be looked at
    auto addRecordRowsBefore = [&](std::size_t limit) {
        for (limit = std::min(limit, rows_.size()); next < limit; ++next) {
            if (rows_[next].present) rows.push_back(static_cast<int>(next));
        }
    };
    for (std::size_t i = 0; i < cells_.size();) {
        const int row = cells_[i].Row();
        addRecordRowsBefore(static_cast<std::size_t>(row));
        rows.push_back(row);
        next = std::max(next, static_cast<std::size_t>(row) + 1);
        while (i < cells_.size() && cells_[i].Row() == row) ++i;
    }
    addRecordRowsBefore(rows_.size());
    return rows;
}

void SheetModel::Write(StreamOutput& output) const {
    RecordWriter writer(output, book_.format);
    const std::vector<int> rows = UsedRows();
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || rows[i] / 32 != rows[i - 1] / 32) ++blocks;
    }
    IndexPlaceholder index;
    std::size_t defColWidthAt = 0;
    std::vector<std::uint32_t> dbCells;
    for (const Item& item : items_) {
        switch (item.kind) {
            case ItemKind::Raw:
                if (GetU16(book_.stream, item.offset) == kDefColWidth) {
                    defColWidthAt = writer.Position();
                }
                writer.WriteRaw(book_.stream.subspan(item.offset, item.length));
                break;
            case ItemKind::Index:
                index = WriteIndexPlaceholder(writer, blocks);
                break;
            case ItemKind::Protection:
                WriteProtection(writer);
                break;
            case ItemKind::ColumnInfo:
                if (defColWidthAt == 0) defColWidthAt = writer.Position();
                WriteColumnInfo(writer);
                break;
            case ItemKind::Dimensions:
                WriteDimensions(writer);
                break;
            case ItemKind::Cells:
                WriteCells(writer, rows, dbCells);
                break;
        }
    }
    const std::uint32_t firstRow = rows.empty() ? 0 : rows.front();
    const std::uint32_t rowEnd = rows.empty() ? 0 : rows.back() + 1;
    FillIndex(output.Owned(), index, book_.format, firstRow, rowEnd,
              static_cast<std::uint32_t>(defColWidthAt), dbCells);
}

void SheetModel::WriteProtection(RecordWriter& writer) const {
    if (!protected_) return;
    WriteProtect(writer, true);
    WriteScenProtect(writer, true);
    WriteObjProtect(writer, true);
    if (passwordHash_ != 0) WritePassword(writer, passwordHash_);
}

void SheetModel::WriteColumnInfo(RecordWriter& writer) const {
    for (int first = 0; first < 256;) {
        int last = first;
        while (last + 1 < 256 && columns_[last + 1] == columns_[first]) ++last;
        const Column& info = columns_[first];
        if (info.present) {
            WriteColInfo(
                writer, ColInfo{static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last),
                                info.width, info.xf, info.options, info.reserved});
        }
        first = last + 1;
    }
}

void SheetModel::WriteDimensions(RecordWriter& writer) const {
    std::uint32_t firstRow = 0, lastRow = 0;
    std::uint16_t firstColumn = 0, lastColumn = 0;
    if (!cells_.empty()) {
        firstRow = cells_.front().Row();
        lastRow = cells_.back().Row() + 1;
        firstColumn = 0xFFFF;
        for (const Cell& cell : cells_) {
            firstColumn = std::min<std::uint16_t>(firstColumn, cell.Column());
            lastColumn = std::max<std::uint16_t>(lastColumn, cell.Column() + 1);
        }
    }
    biff::WriteDimensions(writer, firstRow, lastRow, firstColumn, lastColumn);
}

void SheetModel::WriteRawCells(RecordWriter& writer, std::size_t& i, std::size_t end) const {
    // Cells that lie back to back in the source are written in one piece: as they lie, when
    // every one of them still has the XF it was read with, otherwise copied and given their XFs.
    std::size_t last = i;
    bool sameXfs = GetU16(book_.stream, cells_[i].a + kHeaderSize + kCellXfAt) == cells_[i].xf;
    while (last + 1 < end && cells_[last + 1].kind == CellKind::Raw &&
           cells_[last + 1].a == cells_[last].a + cells_[last].b) {
        ++last;
        sameXfs = sameXfs &&
                  GetU16(book_.stream, cells_[last].a + kHeaderSize + kCellXfAt) == cells_[last].xf;
    }
    const std::size_t from = cells_[i].a;
    const Bytes run = book_.stream.subspan(from, cells_[last].a + cells_[last].b - from);
    if (sameXfs) {
        writer.WriteSource(run);
    } else {
        const std::size_t at = writer.BufferPosition();
        writer.WriteRaw(run);
        std::byte* copy = writer.Buffer().data() + at;
        for (std::size_t k = i; k <= last; ++k) {
            PutU16(copy + (cells_[k].a - from) + kHeaderSize + kCellXfAt, cells_[k].xf);
        }
    }
    i = last + 1;
}

void SheetModel::WriteCell(RecordWriter& writer, std::size_t& i, std::size_t rowEnd) const {
    const Cell& cell = cells_[i];
    if (cell.kind == CellKind::Raw) {
        WriteRawCells(writer, i, rowEnd);
        return;
    }
    const auto row = static_cast<std::uint16_t>(cell.Row());
    const auto column = static_cast<std::uint16_t>(cell.Column());
    switch (cell.kind) {
        case CellKind::Raw:
            break;
        case CellKind::MulRk:
        case CellKind::MulBlank: {
            // Cells that came from one MULRK/MULBLANK and are still side by side go back into one.
            std::size_t end = i + 1;
            while (end < cells_.size() && cells_[end].kind == cell.kind &&
                   cells_[end].b == cell.b && cells_[end].key == cells_[end - 1].key + 1) {
                ++end;
            }
            const bool numbers = cell.kind == CellKind::MulRk;
            if (end - i == 1) {
                if (numbers) {
                    WriteRk(writer, row, column, cell.xf, cell.a);
                } else {
                    WriteBlank(writer, row, column, cell.xf);
                }
            } else if (numbers) {
                std::array<RkCell, 256> run;  // side by side cells of one row: 256 at most
                for (std::size_t k = i; k < end; ++k) run[k - i] = {cells_[k].xf, cells_[k].a};
                WriteMulRk(writer, row, column, std::span(run).first(end - i));
            } else {
                std::array<std::uint16_t, 256> run;
                for (std::size_t k = i; k < end; ++k) run[k - i] = cells_[k].xf;
                WriteMulBlank(writer, row, column, std::span(run).first(end - i));
            }
            i = end;
            return;
        }
        case CellKind::Text:
            WriteLabel(writer, row, column, cell.xf, texts_[cell.a]);
            break;
        case CellKind::Shared:
            WriteLabelSst(writer, row, column, cell.xf, cell.a);
            break;
        case CellKind::Blank:
            WriteBlank(writer, row, column, cell.xf);
            break;
    }
    ++i;
}

void SheetModel::WriteCells(RecordWriter& writer, const std::vector<int>& rows,
                            std::vector<std::uint32_t>& dbCells) const {
    std::size_t cell = 0;
    std::vector<std::size_t> rowStarts;
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last < rows.size() && rows[last] / 32 == rows[first] / 32) ++last;
        const std::size_t blockStart = writer.Position();
        // The block's ROW records; each row's column span comes from its cells.
        std::size_t spanCell = cell;
        for (std::size_t r = first; r < last; ++r) {
            const int row = rows[r];
            RowBody body = DefaultRowBody(kDefaultXf);
            if (static_cast<std::size_t>(row) < rows_.size() && rows_[row].present) {
                body = rows_[row].body;
            }
            while (spanCell < cells_.size() && cells_[spanCell].Row() < row) ++spanCell;
            int minColumn = 0, maxColumn = 0;
            if (spanCell < cells_.size() && cells_[spanCell].Row() == row) {
                minColumn = cells_[spanCell].Column();
                while (spanCell + 1 < cells_.size() && cells_[spanCell + 1].Row() == row) {
                    ++spanCell;
                }
                maxColumn = cells_[spanCell].Column() + 1;
            }
            WriteRow(writer, body, row, minColumn, maxColumn);
        }
        // Then the cells, row by row.
        rowStarts.clear();
        for (std::size_t r = first; r < last; ++r) {
            rowStarts.push_back(writer.Position());
            while (cell < cells_.size() && cells_[cell].Row() < rows[r]) ++cell;
            std::size_t rowEnd = cell;
            while (rowEnd < cells_.size() && cells_[rowEnd].Row() == rows[r]) ++rowEnd;
            while (cell < rowEnd) WriteCell(writer, cell, rowEnd);
        }
        dbCells.push_back(WriteDbCell(writer, blockStart, rowStarts));
        first = last;
    }
}

}  // namespace workbook
