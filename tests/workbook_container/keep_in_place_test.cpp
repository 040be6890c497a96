// Reading with one stream left in the input: a stream lying in one piece is viewed where it is,
// anything else (scattered sectors, the mini stream) is copied as ReadCompoundFile copies it, and
// a stream running past the end of the file is still refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/workbook_container/cfb_test_util.h"
#include "workbook/compound_file.h"
#include "workbook/format_error.h"

namespace {

using namespace cfbtest;
using workbook::CompoundEntry;
using workbook::CompoundFile;
using workbook::CompoundFileRead;
using workbook::FormatError;
using workbook::ReadCompoundFile;
using workbook::ReadCompoundFileKeeping;
using workbook::WriteCompoundFile;

bool Within(std::span<const std::byte> inner, const Bytes& outer) {
    return !inner.empty() && inner.data() >= outer.data() &&
           inner.data() + inner.size() <= outer.data() + outer.size();
}

bool Equal(std::span<const std::byte> a, const Bytes& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// A version 3 file: sector 0 FAT, 1 directory, then "Workbook" (4600 bytes, 9 sectors) in
// sectors 2-10 taken in the order `chain` gives, and a spare sector 11 (so that a view of 4600
// bytes from sector 2 or 3 would still lie within the file).
Bytes LaidOut(const std::vector<std::uint32_t>& chain, const Bytes& stream) {
    RawCfb raw(9, 12);
    raw.SingleFat(0);
    raw.Directory(1);
    raw.Chain(1, 1);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        raw.Fat(chain[i], i + 1 < chain.size() ? chain[i + 1] : kEnd);
        const std::size_t from = i * 512;
        const std::size_t n = std::min<std::size_t>(512, stream.size() - from);
        raw.Data(raw.SectorOffset(chain[i]),
                 Bytes(stream.begin() + from, stream.begin() + from + n));
    }
    raw.Entry(1, 0, u"Root Entry", 5, kNone, kNone, 1, kEnd, 0);
    raw.Entry(1, 1, u"Workbook", 2, kNone, kNone, kNone, chain.front(), stream.size());
    raw.FreeEntries(1, 2, 4);
    return raw.bytes;
}

TEST(CompoundReadKeeping, StreamInOnePieceIsViewedScatteredOneIsCopied) {
    const Bytes stream = Pattern(4600, 7);
    struct Case {
        const char* what;
        std::vector<std::uint32_t> chain;
        bool inPlace;
    };
    const Case cases[] = {
        {"in order", {2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
        {"two sectors swapped", {3, 2, 4, 5, 6, 7, 8, 9, 10}, false},
        {"last two swapped", {2, 3, 4, 5, 6, 7, 8, 10, 9}, false},
        {"backwards", {10, 9, 8, 7, 6, 5, 4, 3, 2}, false},
    };
    const std::vector<std::string> names = {"Workbook"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = LaidOut(c.chain, stream);
        const CompoundFileRead read = ReadCompoundFileKeeping(bytes, names);
        ASSERT_EQ(read.kept, 0u);
        EXPECT_TRUE(Equal(read.keptBytes, stream));
        EXPECT_EQ(Within(read.keptBytes, bytes), c.inPlace);
        const CompoundEntry& entry = read.file.entries[0];
        EXPECT_EQ(entry.data.empty(), c.inPlace);
        if (!c.inPlace) {
            EXPECT_EQ(read.keptBytes.data(), entry.data.data());
        }
    }
}

TEST(CompoundReadKeeping, StreamRunningPastTheEndIsRefused) {
    // The stream's last sector holds 504 bytes; without the spare sector the file keeps only
    // 412 of them.
    Bytes bytes = LaidOut({2, 3, 4, 5, 6, 7, 8, 9, 10}, Pattern(4600, 7));
    bytes.resize(bytes.size() - 512 - 100);
    const std::vector<std::string> names = {"Workbook"};
    EXPECT_THROW(ReadCompoundFile(bytes), FormatError);
    EXPECT_THROW(ReadCompoundFileKeeping(bytes, names), FormatError);
}

TEST(CompoundReadKeeping, FirstNameFoundAsAStreamIsKeptTheRestReadAsUsual) {
    CompoundFile sample;
    sample.entries.push_back({"Workbook", false, Pattern(6000, 1), {}});
    sample.entries.push_back({"Small", false, Pattern(100, 2), {}});
    sample.entries.push_back({"Dir", true, {}, {}});
    sample.entries.push_back({"Dir/Inner", false, Pattern(5000, 3), {}});
    const Bytes bytes = WriteCompoundFile(sample);
    struct Case {
        std::vector<std::string> names;
        std::size_t kept;
        bool inPlace;
    };
    const Case cases[] = {
        {{"Missing", "WORKBOOK"}, 0, true},  // found ignoring case
        {{"Dir/Inner", "Workbook"}, 3, true},
        {{"Small"}, 1, false},                      // in the mini stream: copied
        {{"Dir"}, CompoundFileRead::kNone, false},  // a storage is no stream
        {{}, CompoundFileRead::kNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.empty() ? std::string("no names") : c.names.front());
        const CompoundFileRead read = ReadCompoundFileKeeping(bytes, c.names);
        ASSERT_EQ(read.kept, c.kept);
        ASSERT_EQ(read.file.entries.size(), sample.entries.size());
        for (std::size_t i = 0; i < sample.entries.size(); ++i) {
            EXPECT_EQ(read.file.entries[i].path, sample.entries[i].path);
            if (i == c.kept) {
                EXPECT_TRUE(Equal(read.keptBytes, sample.entries[i].data));
                EXPECT_EQ(Within(read.keptBytes, bytes), c.inPlace);
                EXPECT_EQ(read.file.entries[i].data.empty(), c.inPlace);
            } else {
                EXPECT_TRUE(read.file.entries[i].data == sample.entries[i].data) << i;
            }
        }
        if (c.kept == CompoundFileRead::kNone) {
            EXPECT_TRUE(read.keptBytes.empty());
        }
    }
}

}  // namespace
