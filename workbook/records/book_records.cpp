#include "workbook/records/book_records.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "workbook/error.h"
#include "workbook/records/continued_reader.h"
#include "workbook/records/record_ids.h"

namespace workbook::biff {

namespace {

// A name with an 8-bit length, cut to 255 characters: code-page bytes in BIFF5, in BIFF8 a
// string of 8-bit characters when all fit, otherwise of UTF-16 ones.
void AppendShortString(ByteSink& sink, Format format, const CodePage& codePage,
                       const std::string& utf8) {
    if (format == Format::Biff5) {
        std::string bytes = codePage.FromUtf8(utf8);
        bytes.resize(std::min<std::size_t>(bytes.size(), 255));
        sink.U8(static_cast<std::uint8_t>(bytes.size()));
        sink.Append(bytes);
        return;
    }
    std::u16string units = common::Utf8ToUtf16(utf8);
    units.resize(std::min<std::size_t>(units.size(), 255));
    const bool high = std::any_of(units.begin(), units.end(), [](char16_t u) { return u > 0xFF; });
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

}  // namespace

std::string ReadRecordString(Bytes stream, const RecordRef& record, std::size_t at, bool longLength,
                             Format format, const CodePage& codePage) {
    ContinuedReader reader(stream, std::span(&record, 1), at);
    std::string text;
    if (format == Format::Biff8) {
        Utf16Decoder decoder;
        auto emit = [&](char32_t c) { AppendUtf8(text, c); };
        ReadUnicodeString(reader, longLength, [&](char16_t u) { decoder.Push(u, emit); });
        decoder.Finish(emit);
        return text;
    }
    const std::size_t length = longLength ? reader.U16() : reader.U8();
    std::string bytes;
    reader.Chars(length, false, [&](char16_t u) { bytes.push_back(static_cast<char>(u)); });
    return codePage.ToUtf8(bytes);
}

Bof ReadBof(Bytes stream, const RecordRef& record) {
    Bof bof;
    bof.version = GetU16(stream, record.DataOffset() + kBofVersionAt);
    bof.type = GetU16(stream, record.DataOffset() + kBofTypeAt);
    return bof;
}

void WriteBof(RecordWriter& writer, const Bof& bof) {
    std::byte* body = writer.Append(kBof, 8);
    PutU16(body + kBofVersionAt, bof.version);
    PutU16(body + kBofTypeAt, bof.type);
    PutU16(body + 4, bof.build);
    PutU16(body + 6, bof.year);
}

void WriteCodePage(RecordWriter& writer, std::uint16_t codePage) {
    PutU16(writer.Append(kCodePage, 2), codePage);
}

BoundSheet ReadBoundSheet(Bytes stream, const RecordRef& record, Format format,
                          const CodePage& codePage) {
    RequireSize(record, 7, "BOUNDSHEET");
    BoundSheet sheet;
    sheet.position = GetU32(stream, record.DataOffset() + kBoundSheetPositionAt);
    sheet.visibility = GetU8(stream, record.DataOffset() + 4);
    sheet.type = GetU8(stream, record.DataOffset() + 5);
    const std::size_t nameAt = record.DataOffset() + 6;
    if (format == Format::Biff5) {
        const std::size_t length = GetU8(stream, nameAt);
        if (length > record.size - 7u) throw FormatError("sheet name longer than its record");
        sheet.name = codePage.ToUtf8(
            std::string_view(reinterpret_cast<const char*>(stream.data() + nameAt + 1), length));
    } else {
        sheet.name = ReadRecordString(stream, record, nameAt, false, format, codePage);
    }
    return sheet;
}

std::size_t WriteBoundSheet(RecordWriter& writer, const BoundSheet& sheet,
                            const CodePage& codePage) {
    std::vector<std::byte> body;
    ByteSink sink(body);
    sink.U32(sheet.position);
    sink.U8(sheet.visibility);
    sink.U8(sheet.type);
    AppendShortString(sink, writer.FileFormat(), codePage, sheet.name);
    const std::size_t positionAt = writer.BufferPosition() + kHeaderSize + kBoundSheetPositionAt;
    writer.Write(kBoundSheet, body);
    return positionAt;
}

Font ReadFont(Bytes stream, const RecordRef& record, Format format, const CodePage& codePage) {
    RequireSize(record, 15, "FONT");
    const Bytes body = record.Data(stream);
    Font font;
    font.height = GetU16(body, 0);
    font.options = GetU16(body, 2);
    font.color = GetU16(body, 4);
    font.weight = GetU16(body, 6);
    font.escapement = GetU16(body, 8);
    font.underline = GetU8(body, 10);
    font.family = GetU8(body, 11);
    font.charset = GetU8(body, 12);
    font.name = ReadRecordString(stream, record, record.DataOffset() + 14, false, format, codePage);
    return font;
}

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
    AppendShortString(sink, writer.FileFormat(), codePage, font.name);
    writer.Write(kFont, body);
}

Bytes ReadXf(Bytes stream, const RecordRef& record, Format format) {
    RequireSize(record, XfSize(format), "XF");
    return record.Data(stream);
}

void WriteXf(RecordWriter& writer, Bytes body) { writer.Write(kXf, body); }

SstCounts ReadSstCounts(Bytes stream, const RecordRef& record) {
    RequireSize(record, kSstFirstStringAt, "SST");
    return {GetU32(stream, record.DataOffset() + kSstReferencesAt),
            GetU32(stream, record.DataOffset() + kSstStringsAt)};
}

void BeginSst(RecordBuilder& builder, const SstCounts& counts) {
    builder.Begin(kSst);
    builder.Sink().U32(counts.references);
    builder.Sink().U32(counts.strings);
}

void WriteExtSst(RecordWriter& writer, std::uint16_t bucketSize,
                 std::span<const ExtSstBucket> buckets) {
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
