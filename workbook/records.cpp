#include "workbook/records.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace workbook::biff {

namespace {

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

RecordRef ReadRecordAt(Bytes stream, std::size_t offset, std::size_t limit) {
    limit = std::min(limit, stream.size());
    if (offset > limit || limit - offset < kHeaderSize) {
        throw FormatError("workbook stream truncated: record header at offset " +
                          std::to_string(offset) + " is incomplete");
    }
    RecordRef record;
    record.id = GetU16(stream, offset);
    record.size = GetU16(stream, offset + 2);
    record.offset = static_cast<std::uint32_t>(offset);
    if (record.End() > limit) {
        throw FormatError("workbook stream truncated: record " + Hex(record.id) + " at offset " +
                          std::to_string(offset) + " claims " + std::to_string(record.size) +
                          " bytes beyond the end of its data");
    }
    return record;
}

std::size_t GroupEnd(Bytes stream, const RecordRef& first, std::size_t limit) {
    std::size_t end = first.End();
    limit = std::min(limit, stream.size());
    while (limit - end >= kHeaderSize && GetU16(stream, end) == kContinue) {
        end = ReadRecordAt(stream, end, limit).End();
    }
    return end;
}

std::vector<RecordRef> RecordsIn(Bytes stream, std::size_t offset, std::size_t end) {
    std::vector<RecordRef> records;
    while (offset < end) {
        records.push_back(ReadRecordAt(stream, offset, end));
        offset = records.back().End();
    }
    return records;
}

void RequireSize(const RecordRef& record, std::size_t size, const char* what) {
    if (record.size < size) {
        throw FormatError(std::string(what) + " record " + Hex(record.id) + " at offset " +
                          std::to_string(record.offset) + " is too short (" +
                          std::to_string(record.size) + " bytes, needs " + std::to_string(size) +
                          ")");
    }
}

void RecordWriter::Write(std::uint16_t id, Bytes data) {
    const std::size_t limit = MaxRecordData(format_);
    std::size_t taken = 0;
    std::uint16_t currentId = id;
    do {
        const std::size_t part = std::min(limit, data.size() - taken);
        ByteSink sink(out_);
        sink.U16(currentId);
        sink.U16(static_cast<std::uint16_t>(part));
        sink.Append(data.subspan(taken, part));
        taken += part;
        currentId = kContinue;
    } while (taken < data.size());
}

}  // namespace workbook::biff
