#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/records/byte_io.h"
#include "workbook/records/format.h"
#include "workbook/records/stream_output.h"

namespace workbook::biff {

// Appends records to a stream, splitting long bodies into CONTINUE records. Written into a
// StreamOutput, runs of the source stream can be taken by reference instead of being copied.
class RecordWriter {
  public:
    RecordWriter(std::vector<std::byte>& out, Format format) : out_(out), format_(format) {}
    RecordWriter(StreamOutput& output, Format format)
        : out_(output.Owned()), output_(&output), format_(format) {}

    void Write(std::uint16_t id, Bytes data);
    // Appends a record of `size` body bytes, which must fit in one record, and returns its body
    // to be filled in (valid until the next write).
    std::byte* Append(std::uint16_t id, std::size_t size);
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
