#include "workbook/records/sheet_records.h"

#include <cstring>

#include "workbook/records/record_ids.h"

namespace workbook::biff {

namespace {

void WriteValue16(RecordWriter& writer, std::uint16_t id, std::uint16_t value) {
    PutU16(writer.Append(id, 2), value);
}

}  // namespace

std::optional<std::uint16_t> ReadValue16(Bytes stream, const RecordRef& record) {
    if (record.size < 2) return std::nullopt;
    return GetU16(stream, record.DataOffset());
}

void WriteProtect(RecordWriter& writer, bool on) { WriteValue16(writer, kProtect, on ? 1 : 0); }
void WriteScenProtect(RecordWriter& writer, bool on) {
    WriteValue16(writer, kScenProtect, on ? 1 : 0);
}
void WriteObjProtect(RecordWriter& writer, bool on) {
    WriteValue16(writer, kObjProtect, on ? 1 : 0);
}
void WritePassword(RecordWriter& writer, std::uint16_t hash) {
    WriteValue16(writer, kPassword, hash);
}
void WriteDefColWidth(RecordWriter& writer, std::uint16_t characters) {
    WriteValue16(writer, kDefColWidth, characters);
}

ColInfo ReadColInfo(Bytes stream, const RecordRef& record) {
    RequireSize(record, 10, "COLINFO");
    const std::size_t data = record.DataOffset();
    ColInfo info;
    info.first = GetU16(stream, data + kColInfoFirstAt);
    info.last = GetU16(stream, data + kColInfoLastAt);
    info.width = GetU16(stream, data + 4);
    info.xf = GetU16(stream, data + 6);
    info.options = GetU16(stream, data + 8);
    info.reserved = record.size >= 12 ? GetU16(stream, data + 10) : 0;
    return info;
}

void WriteColInfo(RecordWriter& writer, const ColInfo& info) {
    std::byte* body = writer.Append(kColInfo, 12);
    PutU16(body + kColInfoFirstAt, info.first);
    PutU16(body + kColInfoLastAt, info.last);
    PutU16(body + 4, info.width);
    PutU16(body + 6, info.xf);
    PutU16(body + 8, info.options);
    PutU16(body + 10, info.reserved);
}

void SetColInfoColumns(std::byte* record, std::uint16_t first, std::uint16_t last) {
    PutU16(record + kHeaderSize + kColInfoFirstAt, first);
    PutU16(record + kHeaderSize + kColInfoLastAt, last);
}

std::optional<Dimensions> ReadDimensions(Bytes stream, const RecordRef& record, Format format) {
    const std::size_t data = record.DataOffset();
    if (format == Format::Biff8 && record.size >= 12) {
        return Dimensions{GetU32(stream, data), GetU32(stream, data + 4), GetU16(stream, data + 8),
                          GetU16(stream, data + 10)};
    }
    if (format == Format::Biff5 && record.size >= 8) {
        return Dimensions{GetU16(stream, data), GetU16(stream, data + 2), GetU16(stream, data + 4),
                          GetU16(stream, data + 6)};
    }
    return std::nullopt;
}

void WriteDimensions(RecordWriter& writer, const Dimensions& range) {
    const bool biff8 = writer.FileFormat() == Format::Biff8;
    std::byte* body = writer.Append(kDimensions, biff8 ? 14 : 10);
    std::size_t at = 0;
    if (biff8) {
        PutU32(body, range.firstRow);
        PutU32(body + 4, range.rowEnd);
        at = 8;
    } else {
        PutU16(body, static_cast<std::uint16_t>(range.firstRow));
        PutU16(body + 2, static_cast<std::uint16_t>(range.rowEnd));
        at = 4;
    }
    PutU16(body + at, range.firstColumn);
    PutU16(body + at + 2, range.columnEnd);
    PutU16(body + at + 4, 0);
}

RowBody ReadRow(Bytes stream, const RecordRef& record) {
    RequireSize(record, 16, "ROW");
    RowBody body;
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = GetU8(stream, record.DataOffset() + i);
    return body;
}

RowBody DefaultRowBody(int xf) {
    RowBody body{};
    body[6] = 0xFF;   // default height, 12.75 points
    body[13] = 0x01;  // option bit that is always set
    body[14] = static_cast<std::uint8_t>(xf);
    return body;
}

void WriteRow(RecordWriter& writer, RowBody body, int row, int firstColumn, int columnEnd) {
    auto put = [&](std::size_t at, int value) {
        body[at] = static_cast<std::uint8_t>(value & 0xFF);
        body[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    put(kRowNumberAt, row);
    put(kRowFirstColumnAt, firstColumn);
    put(kRowColumnEndAt, columnEnd);
    std::memcpy(writer.Append(kRow, body.size()), body.data(), body.size());
}

IndexPlaceholder WriteIndexPlaceholder(RecordWriter& writer, std::size_t blocks) {
    const std::size_t fixed = IndexPositionsAt(writer.FileFormat()) + 4;
    writer.Append(kIndex, fixed + 4 * blocks);
    return {writer.BufferPosition() - fixed - 4 * blocks, blocks};
}

void FillIndex(std::vector<std::byte>& buffer, const IndexPlaceholder& index, Format format,
               std::uint32_t firstRow, std::uint32_t rowEnd, std::uint32_t defColWidthAt,
               std::span<const std::uint32_t> dbCells) {
    std::byte* body = buffer.data() + index.bodyAt;
    constexpr std::size_t kRowsAt = 4;  // after 4 reserved bytes
    if (format == Format::Biff8) {
        PutU32(body + kRowsAt, firstRow);
        PutU32(body + kRowsAt + 4, rowEnd);
    } else {
        PutU16(body + kRowsAt, static_cast<std::uint16_t>(firstRow));
        PutU16(body + kRowsAt + 2, static_cast<std::uint16_t>(rowEnd));
    }
    const std::size_t at = IndexPositionsAt(format);
    PutU32(body + at, defColWidthAt);
    for (std::size_t i = 0; i < dbCells.size() && i < index.blocks; ++i) {
        PutU32(body + at + 4 + 4 * i, dbCells[i]);
    }
}

std::uint32_t WriteDbCell(RecordWriter& writer, std::size_t blockStart, std::size_t firstRowEnd,
                          std::span<const std::size_t> rowStarts) {
    // Back to the block's first ROW record, then from the end of that record to the first row's
    // cells and from row to row.
    const std::size_t dbCellAt = writer.Position();
    std::byte* body = writer.Append(kDbCell, 4 + 2 * rowStarts.size());
    PutU32(body, static_cast<std::uint32_t>(dbCellAt - blockStart));
    for (std::size_t k = 0; k < rowStarts.size(); ++k) {
        const std::size_t from = k == 0 ? firstRowEnd : rowStarts[k - 1];
        PutU16(body + 4 + 2 * k, static_cast<std::uint16_t>(rowStarts[k] - from));
    }
    return static_cast<std::uint32_t>(dbCellAt);
}

}  // namespace workbook::biff
