#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/byte_io.h"
#include "workbook/stream_output.h"
#include "workbook/workbook.h"

namespace workbook::biff {

// Record identifiers this engine reads or writes.
enum RecordId : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kProtect = 0x0012,
    kPassword = 0x0013,
    kFilePass = 0x002F,
    kFont = 0x0031,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kDefColWidth = 0x0055,
    kObjProtect = 0x0063,
    kColInfo = 0x007D,
    kBoundSheet = 0x0085,
    kStandardWidth = 0x0099,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kDbCell = 0x00D7,
    kScenProtect = 0x00DD,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kExtSst = 0x00FF,
    kDimensions = 0x0200,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRow = 0x0208,
    kIndex = 0x020B,
    kArray = 0x0221,
    kTable = 0x0236,
    kWindow2 = 0x023E,
    kRk = 0x027E,
    kStyle = 0x0293,
    kFormat = 0x041E,
    kShrFmla = 0x04BC,
    kBof = 0x0809,
};

constexpr std::size_t kHeaderSize = 4;

// Largest record body before the rest goes into CONTINUE records.
constexpr std::size_t MaxRecordData(Format format) { return format == Format::Biff5 ? 2080 : 8224; }

// One physical record of a workbook stream: where its header starts and how long its body is.
struct RecordRef {
    std::uint16_t id = 0;
    std::uint16_t size = 0;
    std::uint32_t offset = 0;

    std::size_t DataOffset() const { return offset + kHeaderSize; }
    std::size_t End() const { return offset + kHeaderSize + size; }
    Bytes Data(Bytes stream) const { return stream.subspan(DataOffset(), size); }
};

[[noreturn]] void FailIncompleteHeader(std::size_t offset);
[[noreturn]] void FailRecordPastLimit(const RecordRef& record);

// The record whose header starts at `offset`; FormatError when the header or its body would
// run past `limit`. Always inline: reading a sheet calls it for every record.
[[gnu::always_inline]] inline RecordRef ReadRecordAt(Bytes stream, std::size_t offset,
                                                     std::size_t limit) {
    limit = std::min(limit, stream.size());
    if (offset > limit || limit - offset < kHeaderSize) [[unlikely]] {
        FailIncompleteHeader(offset);
    }
    RecordRef record;
    record.id = GetU16(stream, offset);
    record.size = GetU16(stream, offset + 2);
    record.offset = static_cast<std::uint32_t>(offset);
    if (record.End() > limit) [[unlikely]] {
        FailRecordPastLimit(record);
    }
    return record;
}

// The end of the record at `first` together with the CONTINUE records that follow it.
[[gnu::always_inline]] inline std::size_t GroupEnd(Bytes stream, const RecordRef& first,
                                                   std::size_t limit) {
    std::size_t end = first.End();
    limit = std::min(limit, stream.size());
    while (limit - end >= kHeaderSize && GetU16(stream, end) == kContinue) {
        end = ReadRecordAt(stream, end, limit).End();
    }
    return end;
}

// Every record of the group starting at `offset` and ending at `end` (a record and its
// CONTINUE records, or a cell with its trailing records).
std::vector<RecordRef> RecordsIn(Bytes stream, std::size_t offset, std::size_t end);

[[noreturn]] void FailTooShort(const RecordRef& record, std::size_t size, const char* what);

// Throws FormatError unless `record` has a body of at least `size` bytes.
inline void RequireSize(const RecordRef& record, std::size_t size, const char* what) {
    if (record.size < size) [[unlikely]] {
        FailTooShort(record, size, what);
    }
}

// Appends records to a stream, splitting long bodies into CONTINUE records. Written into a
// StreamOutput, runs of the source stream can be taken by reference instead of being copied.
class RecordWriter {
  public:
    RecordWriter(std::vector<std::byte>& out, Format format) : out_(out), format_(format) {}
    RecordWriter(StreamOutput& output, Format format)
        : out_(output.Owned()), output_(&output), format_(format) {}

    void Write(std::uint16_t id, Bytes data);
    void WriteRaw(Bytes bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    // Appends `bytes` of the source stream: by reference when writing into a StreamOutput (they
    // must outlive it), otherwise copied.
    void WriteSource(Bytes bytes) {
        if (output_ != nullptr) {
            output_->AppendSource(bytes);
        } else {
            WriteRaw(bytes);
        }
    }
    // The position in the stream reached so far.
    std::size_t Position() const { return output_ != nullptr ? output_->Position() : out_.size(); }
    // Where the next byte written by Write or WriteRaw goes in Buffer(): the place to change it
    // later.
    std::size_t BufferPosition() const { return out_.size(); }
    std::vector<std::byte>& Buffer() { return out_; }
    Format FileFormat() const { return format_; }

  private:
    std::vector<std::byte>& out_;
    StreamOutput* output_ = nullptr;
    Format format_;
};

}  // namespace workbook::biff
