// The run lock: one byte far beyond the file's end, exclusive between open file descriptions.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "file_holder_process.h"
#endif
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

// The same open handle is refused and later granted, so a failed try must leave the handle fit for
// another.
TEST(RunLock, RefusedWhileAnotherProcessHoldsItAndGrantedOnceItCloses) {
    TemporaryFolder folder;
    const std::string path = folder / "results.xls";
    WriteTextFile(path, "journal");

#ifdef _WIN32
    FileHolderProcess holder(path, OpenMode::ClaimCreate, FileHolderProcess::RunLock::Taken);
#else
    HoldingChild holder([&path](const auto& hold) {
        File file(path, OpenMode::ClaimCreate, Truncation::Deferred);
        // The lock has to be held before hold() runs, because the parent tries its own once
        // Holding() is true.
        if (!file.TryTakeRunLock()) throw std::runtime_error("the first run lock was refused");
        hold();
    });
#endif
    ASSERT_TRUE(holder.Holding()) << holder.Error();

    // The claim-create open itself is shared; only the run lock is exclusive.
    File mine(path, OpenMode::ClaimCreate, Truncation::Deferred);
    EXPECT_FALSE(mine.TryTakeRunLock());

    holder.Release();
    EXPECT_TRUE(mine.TryTakeRunLock());
}

// Record locks owned by the process would let both handles succeed here; the lock must belong to
// each open instead.
TEST(RunLock, TwoHandlesOfOneProcessExcludeEachOther) {
    TemporaryFolder folder;
    const std::string path = folder / "results.xls";
    File first(path, OpenMode::ClaimCreate);
    File second(path, OpenMode::ClaimCreate);

    EXPECT_TRUE(first.TryTakeRunLock());
    EXPECT_FALSE(second.TryTakeRunLock());
    // Closing the handle is what gives up the lock; there is no separate unlock step.
    first.Close();
    EXPECT_TRUE(second.TryTakeRunLock());
}

TEST(RunLock, LeavesTheFileSizeAlone) {
    TemporaryFolder folder;
    const std::string path = folder / "results.xls";
    WriteTextFile(path, "journal");
    // An immediate truncation would leave 0 bytes. Deferred keeps the 7 of "journal", so the size
    // check shows that locking beyond the end does not extend the file.
    File file(path, OpenMode::ClaimCreate, Truncation::Deferred);
    ASSERT_TRUE(file.TryTakeRunLock());
    EXPECT_EQ(file.Size(), 7);
}

}  // namespace
