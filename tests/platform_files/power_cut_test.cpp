// The power-cut recording of the Linux file layer and the disks built from it: what a cut after
// the last change leaves of each kind of change, flushed or not, in the worst case (writes lost,
// names undone) and at the other end (writes torn, names kept).
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <span>
#include <string>

#include "cut_disk.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/whole_file.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CutVersion;
using testing_support::DiskImage;
using testing_support::DiskRecording;

// File names to contents, relative to the test's folder.
using Files = std::map<std::string, std::string>;

std::span<const std::byte> Bytes(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// 5000 bytes: one whole 4 KiB block and a part of the next.
const std::string Long(5000, 'x');
const std::string FirstBlock(4096, 'x');

void Write(const fs::path& path, const std::string& contents, bool flush) {
    platform::File file(path.string(), platform::OpenMode::MoverDestination);
    file.WriteExactAt(0, Bytes(contents));
    if (flush) file.FlushToDisk();
}

void Replace(const fs::path& path, const std::string& contents, platform::Durability durability) {
    const std::span<const std::byte> pieces[] = {Bytes(contents)};
    platform::ReplaceFileAtomically(path.string(), pieces, durability);
}

struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> act;  // on a folder holding "a" = "old"
    Files worstCase;
    Files tornNamesKept;
};

void PrintTo(const Case& powerCutCase, std::ostream* out) { *out << powerCutCase.name; }

const Case Cases[] = {
    {"AnUnflushedWriteIsLostOrTornAtABlockBoundary",
     [](const fs::path& folder) { Write(folder / "a", Long, false); },
     {{"a", "old"}},
     {{"a", FirstBlock}}},
    {"AFlushedWriteStays",
     [](const fs::path& folder) { Write(folder / "a", Long, true); },
     {{"a", Long}},
     {{"a", Long}}},
    // The truncation of the open reached the disk, the write within one block did not.
    {"AWriteWithinOneBlockIsLostWhenTorn",
     [](const fs::path& folder) { Write(folder / "a", "new", false); },
     {{"a", "old"}},
     {{"a", ""}}},
    {"ACreatedFileNeedsAFolderFlush",
     [](const fs::path& folder) { Write(folder / "b", Long, true); },
     {{"a", "old"}},
     {{"a", "old"}, {"b", Long}}},
    {"ACreatedFileStaysAfterAFolderFlush",
     [](const fs::path& folder) {
         Write(folder / "b", Long, true);
         platform::FlushFolder(folder.string());
     },
     {{"a", "old"}, {"b", Long}},
     {{"a", "old"}, {"b", Long}}},
    {"ARenameIsUndoneWithoutAFolderFlush",
     [](const fs::path& folder) {
         platform::RenameNoReplace((folder / "a").string(), (folder / "c").string());
     },
     {{"a", "old"}},
     {{"c", "old"}}},
    {"ADeletionIsUndoneWithoutAFolderFlush",
     [](const fs::path& folder) { platform::DeleteFile((folder / "a").string()); },
     {{"a", "old"}},
     {}},
    {"ADeletionStaysAfterAFolderFlush",
     [](const fs::path& folder) {
         platform::DeleteFile((folder / "a").string());
         platform::FlushFolder(folder.string());
     },
     {},
     {}},
    {"ADurableReplacementIsWhole",
     [](const fs::path& folder) { Replace(folder / "a", Long, platform::Durability::FlushToDisk); },
     {{"a", Long}},
     {{"a", Long}}},
    // Renamed before its contents reached the disk: the name may stand over nothing.
    {"AReplacementLeftToTheSystemMayBeEmpty",
     [](const fs::path& folder) {
         Replace(folder / "a", "new", platform::Durability::LeaveToSystem);
     },
     {{"a", "old"}},
     {{"a", ""}}},
    // Writes through a handle follow the file, not the name it was opened by.
    {"WritesFollowTheFileWhenItIsRenamed",
     [](const fs::path& folder) {
         platform::File file((folder / "b").string(), platform::OpenMode::MoverDestination);
         platform::RenameNoReplace((folder / "b").string(), (folder / "c").string());
         file.WriteExactAt(0, Bytes(Long));
         file.FlushToDisk();
         platform::FlushFolder(folder.string());
     },
     {{"a", "old"}, {"c", Long}},
     {{"a", "old"}, {"c", Long}}},
};

class PowerCuts : public ::testing::TestWithParam<Case> {
  protected:
    Files Relative(const DiskImage& image) const {
        Files files;
        for (const auto& [path, contents] : image) {
            files[fs::path(path).lexically_relative(folder_).string()] = contents;
        }
        return files;
    }

    const testing_support::TemporaryFolder temporary_{"power-cut"};
    const fs::path folder_ = temporary_.Path();
};

TEST_P(PowerCuts, LeaveTheDiskAsExpected) {
    testing_support::WriteTextFile(folder_ / "a", "old");
    DiskRecording recording({folder_});
    GetParam().act(folder_);
    recording.Stop();
    const CutVersion tornNamesKept = recording.Versions().back();
    ASSERT_TRUE(tornNamesKept.torn && tornNamesKept.keptNames.size() == 1);
    EXPECT_EQ(Relative(recording.AfterCut(recording.Changes(), CutVersion::WorstCase())),
              GetParam().worstCase);
    EXPECT_EQ(Relative(recording.AfterCut(recording.Changes(), tornNamesKept)),
              GetParam().tornNamesKept);
    // Before the first change the disk is as it was, and laying a disk down makes it so.
    const DiskImage start = recording.AfterCut(0, tornNamesKept);
    EXPECT_EQ(Relative(start), (Files{{"a", "old"}}));
    recording.LayDown(start);
    EXPECT_EQ(testing_support::ReadTextFile(folder_ / "a"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(EachChange, PowerCuts, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
