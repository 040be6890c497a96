// The writer's output read back by the reader, and its structures checked against MS-CFB by an
// independent parse: FAT and DIFAT sectors marked, the DIFAT boundary at 109 FAT sectors, the
// directory tree a valid red-black binary search tree in the CFB name order.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "tests/workbook_container/cfb_test_util.h"
#include "workbook/container/compound_file.h"
#include "workbook/error.h"

namespace {

using namespace cfbtest;
using workbook::CompoundEntry;
using workbook::CompoundFile;
using workbook::ReadCompoundFile;
using workbook::WriteCompoundFile;

// prefix + number, built by appending ("literal" + std::string trips GCC 12's -Wrestrict at -O3).
std::string Numbered(const char* prefix, long long n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

// Leaves isStorage and the class id at their defaults. The data is taken by value and moved in, so
// large test streams passed as temporaries are not copied here.
CompoundEntry Stream(const std::string& path, Bytes data) {
    CompoundEntry e;
    e.path = path;
    e.data = std::move(data);
    return e;
}
CompoundEntry Storage(const std::string& path) {
    CompoundEntry e;
    e.path = path;
    e.isStorage = true;
    return e;
}

// Compares by position, so the order of the entries has to survive as well. The ASSERT on the size
// returns from this function alone, which keeps the loop within b; the caller carries on.
void ExpectSameEntries(const CompoundFile& a, const CompoundFile& b) {
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        SCOPED_TRACE(a.entries[i].path);
        EXPECT_EQ(a.entries[i].path, b.entries[i].path);
        EXPECT_EQ(a.entries[i].isStorage, b.entries[i].isStorage);
        // EXPECT_TRUE on the comparison keeps the stream's bytes out of the failure message.
        EXPECT_TRUE(a.entries[i].data == b.entries[i].data) << "data differs";
        EXPECT_EQ(a.entries[i].classId, b.entries[i].classId);
    }
    EXPECT_EQ(a.rootClassId, b.rootClassId);
}

// Upper case of the code units the tests use (ASCII, Cyrillic).
char16_t Up(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    return c;
}
// A shorter name always comes first, so "z" is less than "Book". Names of equal length are
// compared by upper-cased code unit. Names differing only in case are less in neither direction,
// so the strict checks in CheckStructure would reject them as siblings.
bool CfbLess(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Up(a[i]) != Up(b[i])) return Up(a[i]) < Up(b[i]);
    }
    return false;
}

// Checks every structure of a written file that MS-CFB prescribes.
void CheckStructure(const Bytes& bytes) {
    ASSERT_EQ(bytes.size() % 512, 0u);
    // The header takes the first 512 bytes and is not counted as a sector.
    const std::size_t sectors = bytes.size() / 512 - 1;
    EXPECT_EQ(U16(bytes, 26), 3) << "always version 3";
    EXPECT_EQ(U16(bytes, 30), 9);
    EXPECT_EQ(U32(bytes, 40), 0u) << "directory sector count is 0 in version 3";
    const Parsed p = ParseV3(bytes);

    // FAT: minimal, covering every sector; its own sectors FATSECT, the DIFAT's DIFSECT.
    ASSERT_EQ(p.fatSectorIds.size(), p.fatSectors);
    EXPECT_GE(p.fat.size(), sectors);
    // One FAT sector has 128 slots, so taking one away must leave too few. The empty file has 2
    // sectors and 128 slots: 0 is less than 2, so its single FAT sector is needed.
    EXPECT_LT(p.fat.size() - 128, sectors) << "no FAT sector more than needed";
    for (std::uint32_t s : p.fatSectorIds) EXPECT_EQ(p.fat.at(s), kFatSect);
    // The header lists 109 FAT sectors and each DIFAT sector another 127, rounded up: 236 gives
    // (127 + 126) / 127 = 1 and 237 gives 2. The test for 109 comes first because the unsigned
    // subtraction would wrap below it.
    const std::uint32_t expectedDifat = p.fatSectors <= 109 ? 0 : (p.fatSectors - 109 + 126) / 127;
    EXPECT_EQ(p.difatSectors, expectedDifat);
    EXPECT_EQ(p.difatSectorIds.size(), expectedDifat);
    if (expectedDifat == 0) {
        EXPECT_EQ(p.firstDifat, kEnd);
    } else {
        for (std::uint32_t s : p.difatSectorIds) EXPECT_EQ(p.fat.at(s), kDifSect);
        const std::size_t last = (static_cast<std::size_t>(p.difatSectorIds.back()) + 1) * 512;
        EXPECT_EQ(U32(bytes, last + 4 * 127), kEnd) << "the last DIFAT sector ends the chain";
        // Number of slots used in the last DIFAT sector, with the sectors before it full. For 237
        // FAT sectors it is 237 - 109 - 127 = 1, and slots 1 to 126 must be free.
        const std::size_t used = p.fatSectors - 109 - 127 * (expectedDifat - 1);
        for (std::size_t i = used; i < 127; ++i) EXPECT_EQ(U32(bytes, last + 4 * i), kFree);
    }
    for (std::size_t i = p.fatSectors; i < 109; ++i) EXPECT_EQ(U32(bytes, 76 + 4 * i), kFree);
    // The last FAT sector usually has more slots than there are sectors left, and the surplus must
    // be marked free.
    for (std::size_t s = sectors; s < p.fat.size(); ++s) EXPECT_EQ(p.fat[s], kFree);
    // Every sector is in use: no chain points outside the file, none loops.
    for (std::size_t s = 0; s < sectors; ++s) {
        const std::uint32_t next = p.fat[s];
        // A free slot fails here too, since kFree is none of the three markers and is larger than
        // any sector number. The writer may therefore leave no unused sector in the file.
        EXPECT_TRUE(next == kEnd || next == kFatSect || next == kDifSect || next < sectors)
            << "sector " << s;
    }

    // Directory: root first, free entries as MS-CFB wants them.
    ASSERT_FALSE(p.dir.empty());
    EXPECT_EQ(p.dir[0].type, 5);
    EXPECT_EQ(p.dir[0].name, u"Root Entry");
    for (const DirEntry& e : p.dir) {
        if (e.type != 0) continue;
        EXPECT_TRUE(e.name.empty());
        EXPECT_EQ(e.left, kNone);
        EXPECT_EQ(e.right, kNone);
        EXPECT_EQ(e.child, kNone);
        EXPECT_EQ(e.size, 0u);
    }
    // Each storage's children: a binary search tree in the CFB order, red-black valid.
    std::set<std::uint32_t> reached;
    // Returns the black height of a subtree, counting an empty one as 1. The names low and high
    // are exclusive bounds, null where a side is open. It is a std::function because the lambda
    // has to call itself.
    std::function<int(std::uint32_t, const std::u16string*, const std::u16string*)> check =
        [&](std::uint32_t id, const std::u16string* low, const std::u16string* high) -> int {
        if (id == kNone) return 1;
        // Only records the failure; the at() below then throws for an id out of range, which stops
        // the walk.
        EXPECT_LT(id, p.dir.size());
        EXPECT_TRUE(reached.insert(id).second) << "entry " << id << " reached twice";
        const DirEntry& e = p.dir.at(id);
        EXPECT_TRUE(e.type == 1 || e.type == 2);
        if (low != nullptr) {
            EXPECT_TRUE(CfbLess(*low, e.name));
        }
        if (high != nullptr) {
            EXPECT_TRUE(CfbLess(e.name, *high));
        }
        // Colour 0 is red and 1 is black. Two reds in a row would let one path grow to more than
        // twice the length of another.
        if (e.color == 0) {  // red: children black
            if (e.left != kNone) {
                EXPECT_EQ(p.dir.at(e.left).color, 1);
            }
            if (e.right != kNone) {
                EXPECT_EQ(p.dir.at(e.right).color, 1);
            }
        }
        // The node's own name becomes the upper bound on its left and the lower bound on its
        // right, while the other bound is passed down. That checks each name against all its
        // ancestors in the tree, not just its parent.
        const int lh = check(e.left, low, &e.name);
        const int rh = check(e.right, &e.name, high);
        EXPECT_EQ(lh, rh) << "black heights differ under entry " << id;
        if (e.type == 1 && e.child != kNone) {
            EXPECT_EQ(p.dir.at(e.child).color, 1) << "a tree's root is black";
            // A storage's children form a tree of their own, so the bounds start open again and
            // the black height is not added to this one.
            check(e.child, nullptr, nullptr);
        }
        if (e.type == 2) {
            EXPECT_EQ(e.child, kNone);
        }
        // Only a black node adds to the height: a black leaf returns 2 and a red leaf 1.
        return lh + (e.color == 1 ? 1 : 0);
    };
    if (p.dir[0].child != kNone) {
        EXPECT_EQ(p.dir.at(p.dir[0].child).color, 1);
        check(p.dir[0].child, nullptr, nullptr);
    }
    std::size_t used = 0;
    // Adds 1 for each entry in use, leaving out the root, which is in no tree. Equality with the
    // set's size below means that no entry was left unlinked.
    for (std::size_t i = 1; i < p.dir.size(); ++i) used += p.dir[i].type != 0;
    EXPECT_EQ(reached.size(), used) << "every entry in the tree";
}

// Writes, checks the structure, reads back and compares. The input must list every storage it
// uses, because the reader also returns those that were only implied by a path, and the entry
// counts would then differ.
CompoundFile RoundTrip(const CompoundFile& file) {
    const Bytes bytes = WriteCompoundFile(file);
    CheckStructure(bytes);
    CompoundFile back = ReadCompoundFile(bytes);
    EXPECT_EQ(back.sectorShift, 9);
    ExpectSameEntries(file, back);
    return back;
}

TEST(CompoundRoundTrip, EmptyFile) {
    CompoundFile file;
    const Bytes bytes = WriteCompoundFile(file);
    EXPECT_EQ(bytes.size(), 3u * 512) << "header, one FAT sector, one directory sector";
    RoundTrip(file);
}

TEST(CompoundRoundTrip, SmallStreamsLiveInTheMiniStream) {
    CompoundFile file;
    // The sizes sit on both sides of the limits: 64 is one full mini sector, and 4095 is the last
    // size kept in the mini stream while 4096 goes to whole sectors.
    const std::size_t sizes[] = {1, 63, 64, 65, 100, 4095, 0, 4096, 4097, 20000};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        file.entries.push_back(
            Stream(Numbered("s", static_cast<long long>(i)), Pattern(sizes[i], unsigned(i))));
    }
    const Bytes bytes = WriteCompoundFile(file);
    const Parsed p = ParseV3(bytes);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        // Entry 0 is the root, so the stream at index i of the list is directory entry i + 1.
        EXPECT_EQ(p.dir.at(i + 1).size, sizes[i]);
    }
    // Mini stream: 1+1+1+2+2+64 mini sectors, held by the root entry.
    EXPECT_EQ(p.dir[0].size, 71u * 64);
    EXPECT_NE(U32(bytes, 60), kEnd) << "a mini FAT";
    // 71 mini sectors need 71 slots, which fit in the 128 of one sector.
    EXPECT_EQ(U32(bytes, 64), 1u) << "one mini FAT sector";
    // Entry 7 is index 6 of the list, the stream of size 0.
    EXPECT_EQ(p.dir.at(7).start, kEnd) << "an empty stream has no sectors";
    RoundTrip(file);
}

TEST(CompoundRoundTrip, OnlyLargeStreamsNeedNoMiniStream) {
    CompoundFile file;
    // 4096 is the smallest size that stays out of the mini stream, so the root entry and the mini
    // FAT fields must both be empty.
    file.entries.push_back(Stream("Workbook", Pattern(4096, 1)));
    const Bytes bytes = WriteCompoundFile(file);
    const Parsed p = ParseV3(bytes);
    EXPECT_EQ(p.dir[0].size, 0u);
    EXPECT_EQ(p.dir[0].start, kEnd);
    EXPECT_EQ(U32(bytes, 60), kEnd);
    EXPECT_EQ(U32(bytes, 64), 0u);
    RoundTrip(file);
}

TEST(CompoundRoundTrip, NestedStoragesAndClassIds) {
    CompoundFile file;
    file.rootClassId = {0x20, 0x08, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    file.entries.push_back(Stream("Workbook", Pattern(5000, 1)));
    file.entries.push_back(Storage("_VBA_PROJECT_CUR"));
    // Sets a class id on a storage other than the root, so the comparison covers both places where
    // one can be kept.
    file.entries.back().classId[0] = 7;
    file.entries.push_back(Storage("_VBA_PROJECT_CUR/VBA"));
    file.entries.push_back(Stream("_VBA_PROJECT_CUR/VBA/dir", Pattern(300, 2)));
    file.entries.push_back(Stream("_VBA_PROJECT_CUR/VBA/Module1", Pattern(9000, 3)));
    file.entries.push_back(Stream("_VBA_PROJECT_CUR/PROJECT", Pattern(10, 4)));
    file.entries.push_back(Storage("Empty"));
    file.entries.push_back(Stream("\x05SummaryInformation", Pattern(200, 5)));
    RoundTrip(file);
}

// Two entries go in and four come out. Each missing storage is placed just before the first entry
// that needs it, so A and A/B precede A/B/c. RoundTrip cannot be used because the counts differ.
TEST(CompoundRoundTrip, StoragesImpliedByPathsAreWritten) {
    CompoundFile file;
    file.entries.push_back(Stream("A/B/c", Pattern(10, 1)));
    file.entries.push_back(Stream("A/d", Pattern(10, 2)));
    const CompoundFile back = ReadCompoundFile(WriteCompoundFile(file));
    ASSERT_EQ(back.entries.size(), 4u);
    EXPECT_EQ(back.entries[0].path, "A");
    EXPECT_TRUE(back.entries[0].isStorage);
    EXPECT_EQ(back.entries[1].path, "A/B");
    EXPECT_TRUE(back.entries[1].isStorage);
    EXPECT_EQ(back.entries[2].path, "A/B/c");
    EXPECT_EQ(back.entries[3].path, "A/d");
}

// The child gets a lower directory id than its parent, so the reader cannot count on meeting a
// storage before its contents when it builds paths.
TEST(CompoundRoundTrip, StorageListedAfterItsChildrenKeepsItsPlace) {
    CompoundFile file;
    file.entries.push_back(Stream("S/x", Pattern(10, 1)));
    file.entries.push_back(Storage("S"));
    RoundTrip(file);
}

TEST(CompoundRoundTrip, ManyEntriesFormValidTrees) {
    // The small counts go through the first tree shapes one by one, 7 and 15 would fill a balanced
    // tree exactly, and 700 spreads the directory over many sectors.
    for (int count : {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 100, 700}) {
        SCOPED_TRACE(count);
        CompoundFile file;
        for (int i = 0; i < count; ++i) {
            // Names of varying length and case, so both halves of the name order matter.
            const std::string name = Numbered(i % 3 == 0   ? "Stream"
                                              : i % 3 == 1 ? "b"
                                                           : "LONGERNAMEx",
                                              i * 7919 % 1000);
            // Sizes run from 0 to 49 * 97 = 4753, so the larger counts mix empty, mini and
            // whole-sector streams: index 42 gives 4074 bytes and 43 gives 4171.
            file.entries.push_back(
                Stream(name, Pattern(static_cast<std::size_t>(i % 50) * 97, unsigned(i))));
            // Every tenth stream is followed by a storage with i % 7 children: two for i = 9, five
            // for i = 19 and none for i = 49.
            if (i % 10 == 9) {
                file.entries.push_back(Storage(Numbered("dir", i)));
                for (int k = 0; k < i % 7; ++k) {
                    file.entries.push_back(
                        Stream(Numbered("dir", i) + Numbered("/k", k), Pattern(5, unsigned(k))));
                }
            }
        }
        RoundTrip(file);
    }
}

TEST(CompoundRoundTrip, NonAsciiNamesAreOrderedCaseInsensitively) {
    CompoundFile file;
    // "Журнал", "журнаЛ2"-like names in Cyrillic, mixed case.
    file.entries.push_back(
        Stream("\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB", Pattern(10, 1)));
    // This is U+0430 and the next is U+0411. By raw value U+0411 would come first, but upper-cased
    // they are U+0410 and U+0411, so the order turns round. A writer that skipped the case mapping
    // would fail here.
    file.entries.push_back(Stream("\xD0\xB0", Pattern(10, 2)));
    file.entries.push_back(Stream("\xD0\x91", Pattern(10, 3)));
    file.entries.push_back(Stream("z", Pattern(10, 4)));
    RoundTrip(file);
}

TEST(CompoundRoundTrip, ThreeMegabyteStream) {
    CompoundFile file;
    // The 17 extra bytes leave the last sector partly filled. The stream takes 6145 sectors and so
    // about 49 FAT sectors, well within the header's 109.
    file.entries.push_back(Stream("Workbook", Pattern(3 * 1024 * 1024 + 17, 9)));
    file.entries.push_back(Stream("\x05SummaryInformation", Pattern(400, 1)));
    const Bytes bytes = WriteCompoundFile(file);
    EXPECT_LE(U32(bytes, 44), 109u);
    RoundTrip(file);
}

TEST(CompoundRoundTrip, TenMegabyteStreamNeedsTheDifat) {
    CompoundFile file;
    file.entries.push_back(Stream("Workbook", Pattern(10 * 1024 * 1024, 10)));
    // The literal is split because C is a hex digit, and "\x01C" would be the single character
    // 0x1C.
    file.entries.push_back(
        Stream("\x01"
               "CompObj",
               Pattern(100, 1)));
    const Bytes bytes = WriteCompoundFile(file);
    EXPECT_GT(U32(bytes, 44), 109u);
    // 10 MB is 20480 sectors, which need more than 160 FAT sectors. One DIFAT sector is enough up
    // to 236.
    EXPECT_EQ(U32(bytes, 72), 1u);
    RoundTrip(file);
}

// One stream of `sectors` 512-byte sectors: with the directory sector, the FAT covers
// sectors + 1 + FAT + DIFAT sectors.
void CheckBoundary(std::uint32_t sectors, std::uint32_t fat, std::uint32_t difat) {
    SCOPED_TRACE(sectors);
    CompoundFile file;
    file.entries.push_back(
        Stream("Workbook", Pattern(static_cast<std::size_t>(sectors) * 512, sectors)));
    const Bytes bytes = WriteCompoundFile(file);
    EXPECT_EQ(U32(bytes, 44), fat);
    EXPECT_EQ(U32(bytes, 72), difat);
    EXPECT_EQ(bytes.size(), (static_cast<std::size_t>(sectors) + 1 + fat + difat + 1) * 512);
    CheckStructure(bytes);
    const CompoundFile back = ReadCompoundFile(bytes);
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_TRUE(back.entries[0].data == file.entries[0].data);
}

// Across this boundary a single extra data sector makes the file three sectors longer: the data, a
// FAT sector and a DIFAT sector.
TEST(CompoundRoundTrip, DifatBoundaryAt109FatSectors) {
    // 109 FAT sectors cover 13952 sectors: 13842 + 1 + 109 fit exactly, without a DIFAT sector.
    CheckBoundary(13842, 109, 0);
    // One more sector needs a 110th FAT sector, and so a DIFAT sector.
    CheckBoundary(13843, 110, 1);
}

TEST(CompoundRoundTrip, DifatBoundaryAtASecondDifatSector) {
    // 109 + 127 = 236 FAT sectors fit in the header and one DIFAT sector: 236 * 128 = 30208
    // sectors = 29970 data + 1 directory + 236 FAT + 1 DIFAT.
    CheckBoundary(29970, 236, 1);
    // 29971 + 1 + 236 + 1 = 30209 is one more than 236 FAT sectors cover. The 237th does not fit
    // in the 127 slots of the first DIFAT sector, so a second one is added.
    CheckBoundary(29971, 237, 2);
}

TEST(CompoundFind, ExactThenCaseInsensitive) {
    CompoundFile file;
    file.entries.push_back(Stream("WORKBOOK", Pattern(1, 1)));
    file.entries.push_back(Stream("Book", Pattern(1, 2)));
    // ASSERT, because the next line dereferences the result. Find returns null when no name
    // matches, even without regard to case.
    ASSERT_NE(file.Find("Workbook"), nullptr);
    EXPECT_EQ(file.Find("Workbook")->path, "WORKBOOK");
    EXPECT_EQ(file.Find("Book")->path, "Book");
    EXPECT_EQ(file.Find("Nope"), nullptr);
    const CompoundFile& constFile = file;
    EXPECT_NE(constFile.Find("book"), nullptr);
}

TEST(CompoundWrite, RefusesWhatCannotBeAContainer) {
    // Each call wraps one list of entries in a fresh file, so every refusal stands on its own.
    auto refused = [](std::vector<CompoundEntry> entries) {
        CompoundFile file;
        file.entries = std::move(entries);
        EXPECT_THROW(WriteCompoundFile(file), workbook::FormatError);
    };
    refused({Stream("a", {}), Stream("a", {})});
    refused({Stream("a", {}), Stream("A", {})});    // names are case-insensitive
    refused({Stream("a", {}), Stream("a/b", {})});  // a stream has no children
    refused({Stream("", {})});
    // Two slashes in a row, like the trailing slash in the next case, leave a path component with
    // no name.
    refused({Stream("a//b", {})});
    refused({Stream("a/", {})});
    // The name field of a directory entry is 64 bytes, 32 code units including the terminating
    // zero. A name of 32 characters would need 66 bytes.
    refused({Stream(std::string(32, 'x'), {})});
    refused({Stream("bad:name", {})});
    // The byte 0xFF never occurs in UTF-8, so this path cannot be converted to the UTF-16 of the
    // directory.
    refused({Stream("bad\xFFutf8", {})});
    CompoundEntry storageWithData = Storage("s");
    storageWithData.data = Pattern(3, 1);
    refused({storageWithData});
    // 31 UTF-16 code units are the limit.
    CompoundFile ok;
    // The longest name that fits, so the refusal of 32 characters above is tested right at its
    // limit.
    ok.entries.push_back(Stream(std::string(31, 'x'), Pattern(1, 1)));
    EXPECT_NO_THROW(WriteCompoundFile(ok));
}

}  // namespace
