/*
 * Lays out the bodies of individual workbook records field by field and hands them to a
 * RecordWriter. Records of known size are appended first and filled in place; fonts and the string
 * index are gathered in a temporary body and then written. Row and column widths, and the form of
 * names, follow the writer's format. INDEX is written in two steps, because the positions it holds
 * are known only after the records behind it.
 */
#include "workbook/records/record_writers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/text.h"
#include "workbook/records/cell_records.h"
#include "workbook/records/record_ids.h"

namespace workbook::biff {

namespace {

void WriteFlag(RecordWriter& writer, std::uint16_t id, bool on) {
    // Append returns the body of the new record, so the value goes straight into the buffer.
    PutU16(writer.Append(id, 2), on ? 1 : 0);
}

// Row, column and XF, with which every single-cell record begins.
void PutCellHead(std::byte* body, std::uint16_t row, std::uint16_t column, std::uint16_t xf) {
    PutU16(body + kCellRowAt, row);
    PutU16(body + kCellColumnAt, column);
    PutU16(body + kCellXfAt, xf);
}

}  // namespace

void WriteProtect(RecordWriter& writer, bool on) { WriteFlag(writer, kProtect, on); }
void WriteScenProtect(RecordWriter& writer, bool on) { WriteFlag(writer, kScenProtect, on); }
void WriteObjProtect(RecordWriter& writer, bool on) { WriteFlag(writer, kObjProtect, on); }

void WritePassword(RecordWriter& writer, std::uint16_t hash) {
    PutU16(writer.Append(kPassword, 2), hash);
}

void WriteColInfo(RecordWriter& writer, const ColInfo& info) {
    // Six 16-bit fields make up the 12 bytes.
    std::byte* body = writer.Append(kColInfo, 12);
    PutU16(body, info.first);
    PutU16(body + 2, info.last);
    PutU16(body + 4, info.width);
    PutU16(body + 6, info.xf);
    PutU16(body + 8, info.options);
    PutU16(body + 10, info.reserved);
}

void WriteDimensions(RecordWriter& writer, std::uint32_t firstRow, std::uint32_t rowEnd,
                     std::uint16_t firstColumn, std::uint16_t columnEnd) {
    const bool biff8 = writer.FileFormat() == Format::Biff8;
    // BIFF8 has 32-bit row numbers, giving 4 + 4 + 2 + 2 + 2 bytes; BIFF5 has five 16-bit fields.
    std::byte* body = writer.Append(kDimensions, biff8 ? 14 : 10);
    std::size_t at = 0;
    if (biff8) {
        PutU32(body, firstRow);
        PutU32(body + 4, rowEnd);
        at = 8;
    } else {
        PutU16(body, static_cast<std::uint16_t>(firstRow));
        PutU16(body + 2, static_cast<std::uint16_t>(rowEnd));
        at = 4;
    }
    PutU16(body + at, firstColumn);
    PutU16(body + at + 2, columnEnd);
    PutU16(body + at + 4, 0);
}

// Reserves an INDEX record with room for one 32-bit position per block, to be completed by
// FillIndex. The fixed part is 4 reserved bytes, two row numbers and a 32-bit position: 16 bytes
// in BIFF8, 12 in BIFF5. With 3 blocks in BIFF8 the body takes 28 bytes.
IndexPlaceholder WriteIndexPlaceholder(RecordWriter& writer, std::size_t blocks) {
    const std::size_t fixed = writer.FileFormat() == Format::Biff8 ? 16 : 12;
    writer.Append(kIndex, fixed + 4 * blocks);
    // The body is remembered as an offset, since a pointer would go stale when the buffer grows.
    // It counts in the buffer, not in the stream, because bytes taken by reference can make the
    // two differ.
    return {writer.BufferPosition() - fixed - 4 * blocks, blocks};
}

// Completes the record reserved by WriteIndexPlaceholder. The format must be the one the
// placeholder was written in, or the fields would land at the wrong offsets.
void FillIndex(std::vector<std::byte>& buffer, const IndexPlaceholder& index, Format format,
               std::uint32_t firstRow, std::uint32_t rowEnd, std::uint32_t defColWidthAt,
               std::span<const std::uint32_t> dbCells) {
    std::byte* body = buffer.data() + index.bodyAt;
    std::size_t at = 4;  // after 4 reserved bytes
    if (format == Format::Biff8) {
        PutU32(body + at, firstRow);
        PutU32(body + at + 4, rowEnd);
        at += 8;
    } else {
        PutU16(body + at, static_cast<std::uint16_t>(firstRow));
        PutU16(body + at + 2, static_cast<std::uint16_t>(rowEnd));
        at += 4;
    }
    PutU32(body + at, defColWidthAt);
    at += 4;
    // Stops at the reserved number of blocks so that the next record is not overwritten. Entries
    // without a position keep the zeros they were created with.
    for (std::size_t i = 0; i < dbCells.size() && i < index.blocks; ++i) {
        PutU32(body + at + 4 * i, dbCells[i]);
    }
}

// Makes a row body for WriteRow, which later sets the first six bytes: row number and column
// range.
RowBody DefaultRowBody(int xf) {
    RowBody body{};
    // Low byte of a 16-bit height in twips: 255 / 20 = 12.75.
    body[6] = 0xFF;   // default height, 12.75 points
    body[13] = 0x01;  // option bit that is always set
    body[14] = static_cast<std::uint8_t>(xf);
    return body;
}

void WriteRow(RecordWriter& writer, RowBody body, int row, int firstColumn, int columnEnd) {
    // The body was passed by value, so the caller's copy stays as it was. Numbers go low byte
    // first: row 300 is stored as 2C 01.
    body[0] = static_cast<std::uint8_t>(row & 0xFF);
    body[1] = static_cast<std::uint8_t>(row >> 8);
    body[2] = static_cast<std::uint8_t>(firstColumn & 0xFF);
    body[3] = static_cast<std::uint8_t>(firstColumn >> 8);
    body[4] = static_cast<std::uint8_t>(columnEnd & 0xFF);
    body[5] = static_cast<std::uint8_t>(columnEnd >> 8);
    std::memcpy(writer.Append(kRow, body.size()), body.data(), body.size());
}

std::uint32_t WriteDbCell(RecordWriter& writer, std::size_t blockStart, std::size_t firstRowEnd,
                          std::span<const std::size_t> rowStarts) {
    // Back to the block's first ROW record, then from the end of that record to the first row's
    // cells and from row to row.
    const std::size_t dbCellAt = writer.Position();
    std::byte* body = writer.Append(kDbCell, 4 + 2 * rowStarts.size());
    PutU32(body, static_cast<std::uint32_t>(dbCellAt - blockStart));
    for (std::size_t k = 0; k < rowStarts.size(); ++k) {
        // With the first ROW ending at 1020 and cells starting at 1040 and 1100, the stored
        // distances are 20 and 60.
        const std::size_t from = k == 0 ? firstRowEnd : rowStarts[k - 1];
        PutU16(body + 4 + 2 * k, static_cast<std::uint16_t>(rowStarts[k] - from));
    }
    // The record's own position, in the form FillIndex takes for its block entries.
    return static_cast<std::uint32_t>(dbCellAt);
}

void WriteBlank(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf) {
    // The body ends where a value would begin.
    PutCellHead(writer.Append(kBlank, kCellValueAt), row, column, xf);
}

void WriteRk(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf,
             std::uint32_t rk) {
    std::byte* body = writer.Append(kRk, kCellValueAt + 4);
    PutCellHead(body, row, column, xf);
    // The number arrives already in its 32-bit RK form and is stored unchanged.
    PutU32(body + kCellValueAt, rk);
}

// The text must already be in the workbook's code page; the length stored is in bytes.
void WriteLabel(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf,
                std::string_view bytes) {
    std::byte* body = writer.Append(kLabel, kByteTextAt + bytes.size());
    PutCellHead(body, row, column, xf);
    PutU16(body + kTextAt, static_cast<std::uint16_t>(bytes.size()));
    // An empty view may have a null pointer, which memcpy must not be given.
    if (!bytes.empty()) std::memcpy(body + kByteTextAt, bytes.data(), bytes.size());
}

void WriteLabelSst(RecordWriter& writer, std::uint16_t row, std::uint16_t column, std::uint16_t xf,
                   std::uint32_t index) {
    std::byte* body = writer.Append(kLabelSst, kSharedStringAt + 4);
    PutCellHead(body, row, column, xf);
    PutU32(body + kSharedStringAt, index);
}

// Needs at least one cell, as the last column is worked out from the count. The cells must be
// neighbours, since only the first and last columns are stored.
void WriteMulRk(RecordWriter& writer, std::uint16_t row, std::uint16_t firstColumn,
                std::span<const RkCell> cells) {
    // Row, first column and last column take 6 bytes, and each cell takes 6 more for its XF and RK
    // value. Three cells from column 2 make 24 bytes, with last column 4 at offset 22.
    std::byte* body = writer.Append(kMulRk, 6 + 6 * cells.size());
    PutU16(body, row);
    PutU16(body + 2, firstColumn);
    for (std::size_t k = 0; k < cells.size(); ++k) {
        PutU16(body + 4 + 6 * k, cells[k].xf);
        PutU32(body + 6 + 6 * k, cells[k].rk);
    }
    PutU16(body + 4 + 6 * cells.size(), static_cast<std::uint16_t>(firstColumn + cells.size() - 1));
}

void WriteMulBlank(RecordWriter& writer, std::uint16_t row, std::uint16_t firstColumn,
                   std::span<const std::uint16_t> xfs) {
    // Same layout as WriteMulRk with only a 2-byte XF per cell, and the same need for at least
    // one. Four cells make 14 bytes, with the last column at offset 12.
    std::byte* body = writer.Append(kMulBlank, 6 + 2 * xfs.size());
    PutU16(body, row);
    PutU16(body + 2, firstColumn);
    for (std::size_t k = 0; k < xfs.size(); ++k) PutU16(body + 4 + 2 * k, xfs[k]);
    PutU16(body + 4 + 2 * xfs.size(), static_cast<std::uint16_t>(firstColumn + xfs.size() - 1));
}

// Gathers the body first because its size depends on the encoded name. The code page matters only
// for BIFF5.
void WriteFont(RecordWriter& writer, const Font& font, const CodePage& codePage) {
    std::vector<std::byte> body;
    ByteSink sink(body);
    sink.U16(font.height);
    sink.U16(font.options);
    sink.U16(font.color);
    sink.U16(font.weight);
    sink.U16(font.escapement);
    sink.U8(font.underline);
    sink.U8(font.family);
    sink.U8(font.charset);
    sink.U8(0);
    if (writer.FileFormat() == Format::Biff5) {
        std::string bytes = codePage.FromUtf8(font.name);
        // The length is a single byte, so the name is cut to 255 bytes before it is stored.
        bytes.resize(std::min<std::size_t>(bytes.size(), 255));
        sink.U8(static_cast<std::uint8_t>(bytes.size()));
        sink.Append(bytes);
    } else {
        std::u16string units = common::Utf8ToUtf16(font.name);
        // The BIFF8 length counts UTF-16 units, not bytes, so 255 units may take 510 bytes.
        units.resize(std::min<std::size_t>(units.size(), 255));
        // One unit above 0xFF makes the whole name 16-bit. A name with é (0xE9) still fits in
        // 8-bit units.
        const bool high =
            std::any_of(units.begin(), units.end(), [](char16_t u) { return u > 0xFF; });
        sink.U8(static_cast<std::uint8_t>(units.size()));
        sink.U8(high ? 1 : 0);
        for (char16_t u : units) {
            if (high) {
                sink.U16(u);
            } else {
                sink.U8(static_cast<std::uint8_t>(u));
            }
        }
    }
    writer.Write(kFont, body);
}

// The body is stored as given, so it must already have the layout of the writer's format.
void WriteXf(RecordWriter& writer, Bytes body) { writer.Write(kXf, body); }

// Starts the shared string table with its two counts and leaves the record open. The caller adds
// the strings, decides where CONTINUE records begin and calls End. A record still open in the
// builder must be ended first, as Begin forgets its header and its size would stay 0.
void BeginSst(RecordBuilder& builder, std::uint32_t references, std::uint32_t strings) {
    builder.Begin(kSst);
    builder.Sink().U32(references);
    builder.Sink().U32(strings);
}

void WriteExtSst(RecordWriter& writer, std::uint16_t bucketSize,
                 std::span<const ExtSstBucket> buckets) {
    // Takes 2 bytes plus 8 for each bucket. The buckets describe places in the string table, so
    // that table has to be laid out before this record.
    std::vector<std::byte> body;
    ByteSink sink(body);
    sink.U16(bucketSize);
    for (const ExtSstBucket& bucket : buckets) {
        sink.U32(bucket.position);
        sink.U16(bucket.inRecord);
        sink.U16(0);
    }
    writer.Write(kExtSst, body);
}

}  // namespace workbook::biff
