// Ferrin's move cut by a power failure after each of its changes to the disk in turn, with the
// disk as the cut leaves it in each version (see cut_disk.h: writes lost or torn, each folder's
// name changes undone or kept): the file is whole under its old name or its new one (or both),
// and an old destination it has not replaced is unchanged. Then the same move runs again on what
// is left, is itself cut after each of its changes, and a third runs: in the end the file is
// whole at its destination, the source is gone and no temporary copy is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/argument_list.h"
#include "common/launch_marker.h"
#include "cut_disk.h"
#include "mover/unit_ferrin.h"
#include "platform/application.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CutVersion;
using testing_support::DiskImage;
using testing_support::DiskRecording;

// Bytes that tell their positions apart, over several 4 KiB blocks and a part of one.
std::string SourceContents() {
    std::string contents;
    for (int i = 0; contents.size() < 3 * 4096 + 100; ++i) contents += std::to_string(i) + ',';
    return contents;
}

class FerrinPowerCuts : public ::testing::TestWithParam<bool> {
  protected:
    // The mover takes its source relative to the current folder.
    void SetUp() override {
        fs::create_directory(destinationFolder_);
        fs::current_path(folder_);
    }
    void TearDown() override { fs::current_path(startFolder_); }

    bool DestinationExists() const { return GetParam(); }

    void Move() const {
        platform::Application application("Ferrin");
        const common::ArgumentList arguments(
            "Ferrin", {std::string(common::LaunchMarker), "data.bin", destinationFolder_.string()});
        mover::TForm1 form(application, arguments);  // moves the file as it is created
    }

    // The disk a cut left: the file whole under one of its names at least, and the old
    // destination unchanged unless the file replaced it.
    void ExpectWholeSomewhere(const DiskImage& disk) const {
        const auto source = disk.find(source_.string());
        const auto destination = disk.find(destination_.string());
        const bool atSource = source != disk.end();
        const bool moved = destination != disk.end() && destination->second == contents_;
        if (atSource) {
            EXPECT_TRUE(source->second == contents_) << "the source changed";
        }
        if (moved) return;
        EXPECT_TRUE(atSource) << "the file is whole under neither name";
        if (DestinationExists()) {
            ASSERT_NE(destination, disk.end()) << "the old destination is gone";
            EXPECT_TRUE(destination->second == oldDestination_) << "the old destination changed";
        } else {
            EXPECT_EQ(destination, disk.end()) << "a partial destination was left";
        }
    }

    // After a move that ran to its end: the file at its destination only, nothing else left.
    void ExpectMoved() const {
        EXPECT_FALSE(fs::exists(source_)) << "the source is still there";
        ASSERT_TRUE(fs::exists(destination_)) << "the file was not moved";
        EXPECT_TRUE(testing_support::ReadTextFile(destination_) == contents_)
            << "the destination is not the file";
        for (const fs::path& folder : {folder_, destinationFolder_}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path() == destination_ || entry.path() == destinationFolder_) continue;
                ADD_FAILURE() << "left behind: " << entry.path().filename();
            }
        }
    }

    std::string Trace(const DiskRecording& recording, std::int64_t cut,
                      const CutVersion& version) const {
        return version.Name() + ", cut after " + std::to_string(cut) + " of " +
               std::to_string(recording.Changes()) + " changes, before: " + recording.Describe(cut);
    }

    const fs::path startFolder_ = fs::current_path();
    const testing_support::TemporaryFolder temporary_{"ferrin-power-cuts"};
    const fs::path folder_ = temporary_.Path();
    const fs::path destinationFolder_ = folder_ / "into";
    const fs::path source_ = folder_ / "data.bin";
    const fs::path destination_ = destinationFolder_ / "data.bin";
    const std::string contents_ = SourceContents();
    const std::string oldDestination_ = "the destination's old contents";
};

TEST_P(FerrinPowerCuts, TheFileIsWholeUnderOneNameWhereverThePowerFails) {
    testing_support::WriteTextFile(source_, contents_);
    if (DestinationExists()) testing_support::WriteTextFile(destination_, oldDestination_);
    DiskRecording first({folder_, destinationFolder_});
    Move();
    first.Stop();
    ExpectMoved();
    ASSERT_FALSE(HasFailure());

    std::set<DiskImage> triedFirst;
    std::set<DiskImage> triedSecond;
    for (std::int64_t cut = 0; cut <= first.Changes(); ++cut) {
        for (const CutVersion& version : first.Versions()) {
            const DiskImage disk = first.AfterCut(cut, version);
            if (!triedFirst.insert(disk).second) continue;
            SCOPED_TRACE("first move, " + Trace(first, cut, version));
            ExpectWholeSomewhere(disk);
            first.LayDown(disk);

            DiskRecording second({folder_, destinationFolder_});
            Move();
            second.Stop();
            ExpectMoved();
            if (HasFailure()) return;
            for (std::int64_t cut2 = 0; cut2 <= second.Changes(); ++cut2) {
                for (const CutVersion& version2 : second.Versions()) {
                    const DiskImage disk2 = second.AfterCut(cut2, version2);
                    if (!triedSecond.insert(disk2).second) continue;
                    SCOPED_TRACE("second move, " + Trace(second, cut2, version2));
                    ExpectWholeSomewhere(disk2);
                    second.LayDown(disk2);
                    Move();
                    ExpectMoved();
                    if (HasFailure()) return;
                }
            }
        }
    }
    RecordProperty("Changes", std::to_string(first.Changes()));
    RecordProperty("DisksAfterFirstCut", std::to_string(triedFirst.size()));
    RecordProperty("DisksAfterSecondCut", std::to_string(triedSecond.size()));
}

INSTANTIATE_TEST_SUITE_P(Destination, FerrinPowerCuts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Existing") : std::string("Absent");
                         });

}  // namespace
