#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workbook/continued_reader.h"
#include "workbook/records.h"

namespace workbook {

// The BIFF8 shared string table. The strings read from the file stay where they are in the
// stream (only where each begins is kept); strings added by edits are appended after them, so
// saving copies the old table unchanged and adds CONTINUE records for the new ones.
class SharedStrings {
public:
    // `records` are the SST record and its CONTINUE records.
    void Read(Bytes stream, std::vector<biff::RecordRef> records);

    bool Present() const { return !records_.empty(); }
    std::uint32_t Count() const {
        return static_cast<std::uint32_t>(starts_.size() + added_.size());
    }

    // Calls `each` with every character (UTF-32) of string `index`; nothing for an index
    // beyond the table.
    template <class Each>
    void ForEachChar(Bytes stream, std::uint32_t index, Each&& each) const {
        Utf16Decoder decoder;
        auto push = [&](char16_t unit) { decoder.Push(unit, each); };
        if (index < starts_.size()) {
            StringInRecord plain;
            if (FindStringInRecord(stream, starts_[index], RecordEndOf(starts_[index]), plain)) {
                // Most strings lie inside one record: their characters are read directly.
                if (plain.high) {
                    for (std::size_t i = 0; i < plain.count; ++i) {
                        push(static_cast<char16_t>(GetU16(stream, plain.chars + 2 * i)));
                    }
                } else {
                    for (std::size_t i = 0; i < plain.count; ++i) {
                        push(static_cast<char16_t>(GetU8(stream, plain.chars + i)));
                    }
                }
            } else {
                ContinuedReader reader(stream, records_, starts_[index]);
                ReadUnicodeString(reader, true, push);
            }
        } else if (index - starts_.size() < added_.size()) {
            for (char16_t unit : added_[index - starts_.size()]) push(unit);
        }
        decoder.Finish(each);
    }

    // The index of `utf8` among the strings added so far, adding it when new.
    std::uint32_t Add(std::string_view utf8);
    // Keeps the total number of references in the table's header right.
    void CountReference(int delta) { totalDelta_ += delta; }

    // Writes the table (SST + CONTINUE) and its EXTSST index at the end of `out`.
    void Write(std::vector<std::byte>& out, Bytes stream) const;

private:
    std::size_t RecordStartOf(std::size_t position) const;
    // The end of the record of the table that holds `position`.
    std::size_t RecordEndOf(std::size_t position) const;

    std::vector<biff::RecordRef> records_;
    std::vector<std::uint32_t> starts_;
    std::uint32_t total_ = 0;
    std::int64_t totalDelta_ = 0;
    std::vector<std::u16string> added_;
    std::unordered_map<std::string, std::uint32_t> addedIndex_;
};

}  // namespace workbook
