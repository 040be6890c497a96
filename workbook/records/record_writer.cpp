#include "workbook/records/record_writer.h"

#include <algorithm>
#include <cstring>

#include "workbook/records/record_ids.h"

namespace workbook::biff {

void RecordWriter::Write(std::uint16_t id, Bytes data) {
    const std::size_t limit = MaxRecordData(format_);
    const std::size_t parts = data.empty() ? 1 : (data.size() + limit - 1) / limit;
    std::size_t at = out_.size();
    out_.resize(at + parts * kHeaderSize + data.size());
    std::size_t taken = 0;
    std::uint16_t currentId = id;
    do {
        const std::size_t part = std::min(limit, data.size() - taken);
        PutU16(out_.data() + at, currentId);
        PutU16(out_.data() + at + 2, static_cast<std::uint16_t>(part));
        if (part > 0) std::memcpy(out_.data() + at + kHeaderSize, data.data() + taken, part);
        at += kHeaderSize + part;
        taken += part;
        currentId = kContinue;
    } while (taken < data.size());
}

std::byte* RecordWriter::Append(std::uint16_t id, std::size_t size) {
    const std::size_t at = out_.size();
    out_.resize(at + kHeaderSize + size);
    PutU16(out_.data() + at, id);
    PutU16(out_.data() + at + 2, static_cast<std::uint16_t>(size));
    return out_.data() + at + kHeaderSize;
}

}  // namespace workbook::biff
