#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/records/byte_io.h"
#include "workbook/records/record_ids.h"

namespace workbook::biff {

// Writes records of at most `limit` body bytes whose contents are added piece by piece, filling
// in each header's size when the record is closed. For tables that decide themselves where a
// record ends and a CONTINUE record begins.
class RecordBuilder {
  public:
    RecordBuilder(std::vector<std::byte>& out, std::size_t limit) : out_(out), limit_(limit) {}

    void Begin(std::uint16_t id) {
        header_ = out_.size();
        ByteSink sink(out_);
        sink.U16(id);
        sink.U16(0);
        open_ = true;
    }
    void End() {
        if (!open_) return;
        PutU16(out_.data() + header_ + 2, static_cast<std::uint16_t>(Used()));
        open_ = false;
    }
    std::size_t Used() const { return out_.size() - header_ - kHeaderSize; }
    std::size_t Room() const { return open_ ? limit_ - Used() : 0; }
    std::size_t HeaderStart() const { return header_; }
    ByteSink Sink() { return ByteSink(out_); }
    std::size_t Position() const { return out_.size(); }

  private:
    std::vector<std::byte>& out_;
    std::size_t limit_;
    std::size_t header_ = 0;
    bool open_ = false;
};

}  // namespace workbook::biff
