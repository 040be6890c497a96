// A whole recorder run (claim, update through the workbook engine, write-back) cut by a power
// failure after each of its changes to the disk in turn, with the disk as the cut leaves it in
// each version (see cut_disk.h: writes lost or torn, name changes undone or kept); then the next
// recorder runs on what is left, and is itself cut after each change of its recovery, and a third
// one runs. Whatever the cuts, no journal is lost, every row the host heard 0 for is there exactly
// once, the last recorder records, and nothing but the journal (and the backup of an old one) is
// left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/launch_marker.h"
#include "cut_disk.h"
#include "engine_run.h"
#include "journal_cells.h"
#include "platform/power_cut.h"
#include "recorder/exceling/engine_excel.h"
#include "recorder/journal_layout.h"
#include "recorder/journal_paths.h"
#include "recorder/recorder_run.h"
#include "recorder_arguments.h"
#include "temporary_folder.h"
#include "workbook/workbook.h"

namespace recorder {
namespace {

namespace fs = std::filesystem;
using platform::DiskChange;
using testing_support::CutVersion;
using testing_support::DiskImage;
using testing_support::DiskRecording;

// A run's hooks that keep what the host heard, and how many changes to the disk had been made
// when it heard 0: a cut after those has to keep the row.
class CutRunHooks final : public RunHooks {
  public:
    std::vector<std::int32_t> notified;
    std::int64_t recordedAfterChanges = -1;
    std::vector<std::string> errors;
    bool quit = false;

    void SettleWait(std::chrono::milliseconds) override {}
    void StopTimer() override {}
    void DelayNextTick(std::chrono::milliseconds) override {}
    void NotifyHost(std::int32_t code) override {
        notified.push_back(code);
        if (code == OutcomeRecorded) recordedAfterChanges = platform::DiskChangesSoFar();
    }
    void ShowError(const std::exception& error) override { errors.push_back(error.what()); }
    void Quit() override { quit = true; }
};

struct RunEnd {
    std::vector<std::int32_t> notified;
    std::vector<std::string> errors;
    std::int64_t recordedAfterChanges = -1;

    // Whether the host had heard 0 before a cut after `changesDone` changes.
    bool HeardBefore(std::int64_t changesDone) const {
        return recordedAfterChanges >= 0 && recordedAfterChanges <= changesDone;
    }
};

// One recorder with the engine for Excel, ticking until it ends.
RunEnd RunRecorder(const std::string& path, const std::string& student) {
    CutRunHooks hooks;
    RunEngineRecorder(path, student, hooks, 0x22222222, 11);
    return {hooks.notified, hooks.errors, hooks.recordedAfterChanges};
}

// A student whose row a journal may have after the earlier rows, in this order: exactly once when
// the host heard 0 for it, at most once otherwise.
struct ExpectedRow {
    std::string student;
    bool heard;
};

std::string Trace(const DiskRecording& recording, std::int64_t cut, const CutVersion& version) {
    return version.Name() + ", cut after " + std::to_string(cut) + " of " +
           std::to_string(recording.Changes()) + " changes, before: " + recording.Describe(cut);
}

class RecorderPowerCuts : public ::testing::Test {
  protected:
    void SetUp() override { journal_ = (folder_ / "journal.xls").string(); }

    void Clear() const {
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    }

    // A journal of two rows, written by the engine as a recorder would.
    std::string TwoRowJournal() {
        Clear();
        EXPECT_EQ(RunRecorder(journal_, "Anna").notified,
                  std::vector<std::int32_t>{OutcomeRecorded});
        EXPECT_EQ(RunRecorder(journal_, "Boris").notified,
                  std::vector<std::int32_t>{OutcomeRecorded});
        return testing_support::ReadTextFile(journal_);
    }

    // A journal in an old layout: a sheet without the layout's marker, not protected.
    std::string OldLayoutJournal() {
        Clear();
        workbook::Workbook book = workbook::Workbook::New();
        book.Sheet(1).SetCellText(1, 3, "Student");
        book.Sheet(1).SetCellText(2, 3, "Anna");
        book.SaveAs(journal_);
        return testing_support::ReadTextFile(journal_);
    }

    // Runs a recorder adding Clara on `before` (nullopt: no results file) and cuts it after each
    // of its changes; the next recorder, adding Dora, runs on each disk that leaves, and is cut
    // after each change of its recovery, before it makes its own rollback copy; a third, adding
    // Eva, runs on each of those. Each disk is tried once. `setAside`: the journal is one the
    // recorder cannot append to, whose bytes have to be kept under a backup name.
    void CutEveryChange(const std::optional<std::string>& before, bool setAside) {
        Clear();
        if (before) testing_support::WriteTextFile(journal_, *before);
        const Cells previous = before && !setAside ? JournalCells(journal_) : Cells{};
        DiskRecording first({folder_});
        const RunEnd clara = RunRecorder(journal_, "Clara");
        first.Stop();
        ASSERT_EQ(clara.notified, std::vector<std::int32_t>{OutcomeRecorded});
        const Cells after = JournalCells(journal_);
        // The rows every later journal starts with: the previous journal's, or a fresh header.
        keptRows_ = previous.empty() ? Cells(1, after.front()) : previous;
        oldJournal_ = setAside ? before : std::nullopt;

        std::set<std::tuple<DiskImage, bool>> triedFirst;
        std::set<std::tuple<DiskImage, bool, bool>> triedSecond;
        for (std::int64_t cut = 0; cut <= first.Changes(); ++cut) {
            for (const CutVersion& version : first.Versions()) {
                const DiskImage disk = first.AfterCut(cut, version);
                const bool claraHeard = clara.HeardBefore(cut);
                if (!triedFirst.insert({disk, claraHeard}).second) continue;
                SCOPED_TRACE("Clara's run, " + Trace(first, cut, version));
                first.LayDown(disk);

                DiskRecording second({folder_});
                const RunEnd dora = RunRecorder(journal_, "Dora");
                second.Stop();
                ExpectRecorded(dora, {{"Clara", claraHeard}, {"Dora", true}});
                if (HasFailure()) return;

                const std::int64_t recovery = second.FirstChange(
                    DiskChange::Kind::Create, fs::path(RollbackPath(journal_)).filename());
                for (std::int64_t cut2 = 0; cut2 <= recovery; ++cut2) {
                    for (const CutVersion& version2 : second.Versions()) {
                        const DiskImage disk2 = second.AfterCut(cut2, version2);
                        const bool doraHeard = dora.HeardBefore(cut2);
                        if (!triedSecond.insert({disk2, claraHeard, doraHeard}).second) continue;
                        SCOPED_TRACE("Dora's run, " + Trace(second, cut2, version2));
                        second.LayDown(disk2);
                        // Recorded only to spare the disk its flushes.
                        DiskRecording third({folder_});
                        const RunEnd eva = RunRecorder(journal_, "Eva");
                        third.Stop();
                        ExpectRecorded(eva,
                                       {{"Clara", claraHeard}, {"Dora", doraHeard}, {"Eva", true}});
                        if (HasFailure()) return;
                    }
                }
            }
        }
        RecordProperty("Changes", std::to_string(first.Changes()));
        RecordProperty("DisksAfterFirstCut", std::to_string(triedFirst.size()));
        RecordProperty("DisksAfterSecondCut", std::to_string(triedSecond.size()));
    }

    // The last run recorded; the journal holds the kept rows and then `rows` as expected; the old
    // journal is kept; nothing else is left.
    void ExpectRecorded(const RunEnd& end, const std::vector<ExpectedRow>& rows) const {
        ASSERT_EQ(end.notified, std::vector<std::int32_t>{OutcomeRecorded})
            << "the recorder after the cut did not record: "
            << (end.errors.empty() ? std::string() : end.errors.front());
        const Cells cells = JournalCells(journal_);
        ASSERT_GE(cells.size(), keptRows_.size());
        EXPECT_TRUE(std::equal(keptRows_.begin(), keptRows_.end(), cells.begin()))
            << "the journal's earlier rows changed";
        auto expected = rows.begin();
        for (std::size_t row = keptRows_.size(); row < cells.size(); ++row) {
            const std::string& student = cells[row][2];
            while (expected != rows.end() && expected->student != student) {
                EXPECT_FALSE(expected->heard)
                    << "the host heard 0 but the row is missing: " << expected->student;
                ++expected;
            }
            ASSERT_NE(expected, rows.end()) << "a row that does not belong, or twice: " << student;
            ++expected;
        }
        for (; expected != rows.end(); ++expected) {
            EXPECT_FALSE(expected->heard)
                << "the host heard 0 but the row is missing: " << expected->student;
        }
        ExpectOnlyJournalAndBackups();
    }

    void ExpectOnlyJournalAndBackups() const {
        int backups = 0;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (entry.path() == journal_) continue;
            if (oldJournal_ && name.starts_with("journalOld")) {
                ++backups;
                EXPECT_TRUE(testing_support::ReadTextFile(entry.path()) == *oldJournal_)
                    << "a backup does not hold the old journal: " << name;
                continue;
            }
            ADD_FAILURE() << "left behind: " << name;
        }
        if (oldJournal_) {
            EXPECT_GE(backups, 1) << "the old journal was lost";
        }
    }

    const testing_support::TemporaryFolder temporary_{"recorder-power-cuts"};
    const fs::path folder_ = temporary_.Path();
    std::string journal_;
    Cells keptRows_;
    std::optional<std::string> oldJournal_;
};

TEST_F(RecorderPowerCuts, ANewJournal) { CutEveryChange(std::nullopt, false); }

TEST_F(RecorderPowerCuts, AnExistingJournal) { CutEveryChange(TwoRowJournal(), false); }

TEST_F(RecorderPowerCuts, AnOldLayoutSetAside) { CutEveryChange(OldLayoutJournal(), true); }

}  // namespace
}  // namespace recorder
