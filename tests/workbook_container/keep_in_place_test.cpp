// Reading with one stream left in the input: a stream lying in one piece is viewed where it is,
// anything else (scattered sectors, the mini stream) is copied as ReadCompoundFile copies it, and
// a stream running past the end of the file is still refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/workbook_container/cfb_test_util.h"
#include "workbook/container/compound_file.h"
#include "workbook/error.h"

namespace {

using namespace cfbtest;
using workbook::CompoundEntry;
using workbook::CompoundFile;
using workbook::CompoundFileRead;
using workbook::FormatError;
using workbook::ReadCompoundFile;
using workbook::ReadCompoundFileGathering;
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

// A version 3 file: sector 0 FAT, 1 directory, 2 mini FAT, 7 the mini stream with "Small"
// (100 bytes), and "Workbook" (4600 bytes) in the sectors `chain` gives, out of 3-6 and 8-13.
Bytes WithMiniStreamBetween(const std::vector<std::uint32_t>& chain, const Bytes& stream,
                            const Bytes& small) {
    RawCfb raw(9, 14);
    raw.SingleFat(0);
    raw.Directory(1);
    raw.Chain(1, 1);
    raw.MiniFat(2, 1);
    raw.Chain(2, 1);
    raw.Chain(7, 1);
    const std::size_t miniFat = raw.SectorOffset(2);
    for (int i = 0; i < 128; ++i) Put32(raw.bytes, miniFat + 4 * i, kFree);
    Put32(raw.bytes, miniFat + 0, 1);
    Put32(raw.bytes, miniFat + 4, kEnd);
    raw.Data(raw.SectorOffset(7), small);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        raw.Fat(chain[i], i + 1 < chain.size() ? chain[i + 1] : kEnd);
        const std::size_t from = i * 512;
        const std::size_t n = std::min<std::size_t>(512, stream.size() - from);
        raw.Data(raw.SectorOffset(chain[i]),
                 Bytes(stream.begin() + from, stream.begin() + from + n));
    }
    raw.Entry(1, 0, u"Root Entry", 5, kNone, kNone, 1, 7, 128);
    raw.Entry(1, 1, u"Workbook", 2, 2, kNone, kNone, chain.front(), stream.size());
    raw.Entry(1, 2, u"Small", 2, kNone, kNone, kNone, 0, small.size());
    raw.FreeEntries(1, 3, 4);
    return raw.bytes;
}

TEST(CompoundReadGathering, IncreasingSectorsAreGatheredAfterEverythingElseIsRead) {
    const Bytes stream = Pattern(4600, 7);
    const Bytes small = Pattern(100, 8);
    struct Case {
        const char* what;
        std::vector<std::uint32_t> chain;
        bool gathered;
    };
    const Case cases[] = {
        {"around the mini stream", {3, 4, 5, 6, 8, 9, 10, 11, 12}, true},
        {"with gaps", {3, 5, 6, 8, 9, 10, 11, 12, 13}, true},
        {"two sectors swapped", {4, 3, 5, 6, 8, 9, 10, 11, 12}, false},
    };
    const std::vector<std::string> names = {"Workbook"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = WithMiniStreamBetween(c.chain, stream, small);
        // Read as a constant input first: copied, never gathered.
        const CompoundFileRead kept = ReadCompoundFileKeeping(bytes, names);
        EXPECT_TRUE(Equal(kept.keptBytes, stream));
        EXPECT_FALSE(Within(kept.keptBytes, bytes));

        const CompoundFileRead read = ReadCompoundFileGathering(bytes, names);
        ASSERT_EQ(read.kept, 0u);
        EXPECT_TRUE(Equal(read.keptBytes, stream));
        EXPECT_EQ(Within(read.keptBytes, bytes), c.gathered);
        EXPECT_EQ(read.file.entries[0].data.empty(), c.gathered);
        ASSERT_EQ(read.file.entries.size(), 2u);
        EXPECT_TRUE(read.file.entries[1].data == small);
    }
}

TEST(CompoundReadGathering, StreamRunningPastTheEndIsRefused) {
    // Sector 13 holds the stream's last 504 bytes; the file keeps only 412 of them.
    Bytes bytes =
        WithMiniStreamBetween({3, 5, 6, 8, 9, 10, 11, 12, 13}, Pattern(4600, 7), Pattern(100, 8));
    bytes.resize(bytes.size() - 100);
    const std::vector<std::string> names = {"Workbook"};
    EXPECT_THROW(ReadCompoundFileGathering(bytes, names), FormatError);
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
    sample.entries.push_back({"Workbook", false, Pattern(6000, 1), {}, {}});
    sample.entries.push_back({"Small", false, Pattern(100, 2), {}, {}});
    sample.entries.push_back({"Dir", true, {}, {}, {}});
    sample.entries.push_back({"Dir/Inner", false, Pattern(5000, 3), {}, {}});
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
