// The run lock: one byte far beyond the file's end, exclusive between open file descriptions.
#include <gtest/gtest.h>

#include "holding_child.h"
#include "platform/file.h"
#include "temporary_folder.h"

namespace {

using platform::File;
using platform::OpenMode;
using platform::Truncation;
using testing_support::HoldingChild;
using testing_support::TemporaryFolder;
using testing_support::WriteTextFile;

#ifndef _WIN32
// The other process is a forked child, which Windows has not.
TEST(RunLock, RefusedWhileAnotherProcessHoldsItAndGrantedOnceItCloses) {
    TemporaryFolder folder;
    const std::string path = folder / "results.xls";
    WriteTextFile(path, "journal");

    HoldingChild holder([&path](const auto& hold) {
        File file(path, OpenMode::ClaimCreate, Truncation::Deferred);
        if (!file.TryTakeRunLock()) throw std::runtime_error("the first run lock was refused");
        hold();
    });
    ASSERT_TRUE(holder.Holding()) << holder.Error();

    // The claim-create open itself is shared; only the run lock is exclusive.
    File mine(path, OpenMode::ClaimCreate, Truncation::Deferred);
    EXPECT_FALSE(mine.TryTakeRunLock());

    holder.Release();
    EXPECT_TRUE(mine.TryTakeRunLock());
}
#endif

TEST(RunLock, TwoHandlesOfOneProcessExcludeEachOther) {
    TemporaryFolder folder;
    const std::string path = folder / "results.xls";
    File first(path, OpenMode::ClaimCreate);
    File second(path, OpenMode::ClaimCreate);

    EXPECT_TRUE(first.TryTakeRunLock());
    EXPECT_FALSE(second.TryTakeRunLock());
    first.Close();
    EXPECT_TRUE(second.TryTakeRunLock());
}

TEST(RunLock, LeavesTheFileSizeAlone) {
    TemporaryFolder folder;
    const std::string path = folder / "results.xls";
    WriteTextFile(path, "journal");
    File file(path, OpenMode::ClaimCreate, Truncation::Deferred);
    ASSERT_TRUE(file.TryTakeRunLock());
    EXPECT_EQ(file.Size(), 7);
}

}  // namespace
