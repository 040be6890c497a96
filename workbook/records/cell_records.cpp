#include "workbook/records/cell_records.h"

namespace workbook::biff {

void WriteBlank(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf) {
    PutCellHead(writer.Append(kBlank, kCellValueAt), {row, column, xf});
}

void WriteRk(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf,
             std::uint32_t rk) {
    std::byte* body = writer.Append(kRk, kCellValueAt + 4);
    PutCellHead(body, {row, column, xf});
    PutU32(body + kCellValueAt, rk);
}

void WriteLabel(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf,
                std::string_view bytes) {
    std::byte* body = writer.Append(kLabel, kByteTextAt + bytes.size());
    PutCellHead(body, {row, column, xf});
    PutU16(body + kTextAt, static_cast<std::uint16_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(body + kByteTextAt, bytes.data(), bytes.size());
}

void WriteLabelSst(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf,
                   std::uint32_t index) {
    std::byte* body = writer.Append(kLabelSst, kSharedStringAt + 4);
    PutCellHead(body, {row, column, xf});
    PutU32(body + kSharedStringAt, index);
}

void WriteMulRk(RecordWriter& writer, std::uint16_t row, std::uint16_t firstColumn,
                std::span<const RkCell> cells) {
    constexpr std::size_t entry = RunEntrySize(kMulRk);
    std::byte* body = writer.Append(kMulRk, kRunFixedSize + entry * cells.size());
    PutU16(body + kCellRowAt, row);
    PutU16(body + kCellColumnAt, firstColumn);
    for (std::size_t k = 0; k < cells.size(); ++k) {
        PutU16(body + kRunEntriesAt + entry * k, cells[k].xf);
        PutU32(body + kRunEntriesAt + entry * k + 2, cells[k].rk);
    }
    PutU16(body + kRunEntriesAt + entry * cells.size(),
           static_cast<std::uint16_t>(firstColumn + cells.size() - 1));
}

void WriteMulBlank(RecordWriter& writer, std::uint16_t row, std::uint16_t firstColumn,
                   std::span<const std::uint16_t> xfs) {
    constexpr std::size_t entry = RunEntrySize(kMulBlank);
    std::byte* body = writer.Append(kMulBlank, kRunFixedSize + entry * xfs.size());
    PutU16(body + kCellRowAt, row);
    PutU16(body + kCellColumnAt, firstColumn);
    for (std::size_t k = 0; k < xfs.size(); ++k) PutU16(body + kRunEntriesAt + entry * k, xfs[k]);
    PutU16(body + kRunEntriesAt + entry * xfs.size(),
           static_cast<std::uint16_t>(firstColumn + xfs.size() - 1));
}

}  // namespace workbook::biff
