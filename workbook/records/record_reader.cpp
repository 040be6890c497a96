/*
 * Lists the records in a stretch of the stream and builds the error messages for malformed ones.
 * The throwing functions live here, out of line, so that the inline header checks which call them
 * stay small.
 */
#include "workbook/records/record_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace workbook::biff {

namespace {

std::string Hex(unsigned value) {
    // Room for the prefix, eight hex digits and the terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

void FailIncompleteHeader(std::size_t offset) {
    throw FormatError("workbook stream truncated: record header at offset " +
                      std::to_string(offset) + " is incomplete");
}

void FailRecordPastLimit(const RecordRef& record) {
    throw FormatError("workbook stream truncated: record " + Hex(record.id) + " at offset " +
                      std::to_string(record.offset) + " claims " + std::to_string(record.size) +
                      " bytes beyond the end of its data");
}

std::vector<RecordRef> RecordsIn(Bytes stream, std::size_t offset, std::size_t end) {
    std::vector<RecordRef> records;
    while (offset < end) {
        // The end serves as the limit, so a record crossing it throws. Each step advances by at
        // least the 4 header bytes, so the loop finishes even with empty bodies.
        records.push_back(ReadRecordAt(stream, offset, end));
        offset = records.back().End();
    }
    return records;
}

void FailTooShort(const RecordRef& record, std::size_t size, const char* what) {
    throw FormatError(std::string(what) + " record " + Hex(record.id) + " at offset " +
                      std::to_string(record.offset) + " is too short (" +
                      std::to_string(record.size) + " bytes, needs " + std::to_string(size) + ")");
}

}  // namespace workbook::biff
